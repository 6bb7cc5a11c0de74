/*
 * Shows one tab with its controls and an expandable list of sender rules, and turns user input
 * into signals. The constructor builds the widgets once, and setTab fills them, both at the end of
 * construction and on later updates. Clicks and typed senders do not alter the stored tab or
 * rules: they are emitted, and the display follows when the owner calls setTab with new data. Rule
 * chips are rebuilt only when the rules differ, while the sender field is left alone.
 */
#include "features/mail/presentation/views/tab_card.h"

#include "core/theme/theme.h"
#include "core/views/chip.h"
#include "core/views/icon_button.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"
#include "core/views/switch_button.h"
#include "core/views/text_field.h"
#include "features/mail/presentation/views/tab_style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

const QRegularExpression &TabCard::senderPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(@[^\\s@]+\\.[^\\s@]+|[^\\s@]+@[^\\s@]+\\.[^\\s@]+)$"));
    return pattern;
}

// Joins the parts that apply. A hidden built-in tab with 3 rules gives "Padrão · escondida · 3
// remetentes"; a built-in one without rules says nothing about senders, while a custom one says
// "nenhum remetente ainda".
QString TabCard::subtitle(const MailCategory &tab, qsizetype rules)
{
    QStringList parts;
    if (tab.builtin())
        parts << QStringLiteral("Padrão");
    if (tab.hidden)
        parts << QStringLiteral("escondida");
    if (rules == 1)
        parts << QStringLiteral("1 remetente");
    else if (rules > 1)
        parts << QString::number(rules) + QStringLiteral(" remetentes");
    else if (!tab.builtin())
        parts << QStringLiteral("nenhum remetente ainda");
    return parts.join(QStringLiteral(" · "));
}

TabCard::TabCard(const MailCategory &tab, const QList<SenderRule> &rules, QWidget *parent)
    : QWidget(parent)
    , m_tab(tab)
{
    setObjectName(QStringLiteral("tab-card-") + tab.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 4, 8);
    header->setSpacing(16);
    m_icon = new IconView(categoryIcon(tab), 24, Label::Tone::primary, this);
    header->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_name = new Label(tab.name, TextStyle::bodyLarge, Label::Tone::onSurface, this);
    m_name->setObjectName(QStringLiteral("tab-title"));
    texts->addWidget(m_name);
    m_subtitle = new Label(QString(), TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, this);
    m_subtitle->setObjectName(QStringLiteral("tab-subtitle"));
    texts->addWidget(m_subtitle);
    header->addLayout(texts, 1);

    // Built-in tabs can be hidden but get no edit or delete button; custom tabs get those two and
    // no switch. m_show therefore stays null for custom tabs, and setTab has to check it.
    if (tab.builtin()) {
        m_show = new SwitchButton(QString(), this);
        m_show->setObjectName(QStringLiteral("show-") + tab.id);
        header->addWidget(m_show);
        // Uses clicked, which setChecked does not emit, so setTab can update the switch without
        // sending a new request. The switch means "shown", hence the negation.
        connect(m_show, &QAbstractButton::clicked, this, [this](bool on) { emit hiddenRequested(m_tab, !on); });
    } else {
        auto *edit = new IconButton(IconKind::edit, QStringLiteral("Editar aba"), this);
        edit->setObjectName(QStringLiteral("edit-") + tab.id);
        header->addWidget(edit);
        auto *remove = new IconButton(IconKind::delete_, QStringLiteral("Apagar aba"), this);
        remove->setObjectName(QStringLiteral("delete-") + tab.id);
        header->addWidget(remove);
        // The tab is read from m_tab at the click, so the signal carries the data of the latest
        // setTab and not that of construction.
        connect(edit, &QAbstractButton::clicked, this, [this] { emit editRequested(m_tab); });
        connect(remove, &QAbstractButton::clicked, this, [this] { emit deleteRequested(m_tab); });
    }
    m_expand = new IconButton(IconKind::expandMore, QStringLiteral("Mostrar remetentes"), this);
    m_expand->setObjectName(QStringLiteral("expand-") + tab.id);
    header->addWidget(m_expand);
    connect(m_expand, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addLayout(header);

    m_details = new QWidget(this);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(16 + 24 + 16, 0, 16, 16);
    details->setSpacing(8);
    details->addWidget(new Label(QStringLiteral("Sempre vão para esta aba:"), TextStyle::titleSmall,
                                 Label::Tone::onSurface, m_details));
    m_empty = new Label(QStringLiteral("Ninguém ainda. Adicione um e-mail (") + exampleAddress
                            + QStringLiteral(") ou um domínio inteiro (@") + exampleDomain + QStringLiteral(")."),
                        TextStyle::bodySmall, Label::Tone::onSurfaceVariant, m_details);
    m_empty->setObjectName(QStringLiteral("rules-empty"));
    m_empty->setWordWrap(true);
    details->addWidget(m_empty);
    m_rulesBox = new QWidget(m_details);
    new QHBoxLayout(m_rulesBox);
    m_rulesBox->layout()->setContentsMargins(0, 0, 0, 0);
    m_rulesBox->layout()->setSpacing(8);
    details->addWidget(m_rulesBox);

    m_sender = new TextField(TextField::Variant::outlined, m_details);
    m_sender->setObjectName(QStringLiteral("add-sender-") + tab.id);
    m_sender->setDense(true);
    m_sender->setHint(QStringLiteral("E-mail ou @domínio"));
    m_sender->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    auto *add = new IconButton(IconKind::add, QStringLiteral("Adicionar"));
    add->setObjectName(QStringLiteral("add-sender-ok-") + tab.id);
    m_sender->setTrailing(add);
    m_sender->setMaximumWidth(420);
    details->addWidget(m_sender);
    // The button and the field's submitted signal share one handler, so both go through the same
    // check.
    connect(add, &QAbstractButton::clicked, this, &TabCard::_addSender);
    connect(m_sender, &TextField::submitted, this, &TabCard::_addSender);
    column->addWidget(m_details);
    m_details->hide();

    // Comes last because setTab writes to nearly all the widgets built above.
    setTab(tab, rules);
}

void TabCard::setTab(const MailCategory &tab, const QList<SenderRule> &rules)
{
    // Must be worked out before m_rules is overwritten. The count test forces the first build: a
    // new card without rules equals the default empty list, yet its layout is still empty. After
    // that the trailing stretch keeps the count at 1 or more.
    const bool rulesChanged = rules != m_rules || !m_rulesBox->layout()->count();
    m_tab = tab;
    m_rules = rules;
    setAccessibleName(tab.name);
    const Theme &theme = Theme::of(this);
    // Hidden tabs are greyed whatever their colour; a visible tab without a colour of its own
    // takes the theme's primary.
    const QColor color = tab.hidden ? theme.disabledContent() : tabColor(tab).value_or(theme.colors.primary);
    auto *icon = static_cast<IconView *>(m_icon);
    icon->setIcon(categoryIcon(tab));
    icon->setColor(color);
    m_name->setText(tab.name);
    if (tab.hidden)
        m_name->setTone(Label::Tone::outline);
    else
        m_name->setTone(Label::Tone::onSurface);
    const QString sub = subtitle(tab, rules.size());
    m_subtitle->setText(sub);
    m_subtitle->setVisible(!sub.isEmpty());
    if (m_show) {
        m_show->setChecked(!tab.hidden);
        // The tab with the id "primary" has its switch disabled, and the tooltip tells the user
        // why.
        const bool primary = tab.id == QLatin1String("primary");
        m_show->setEnabled(!primary);
        const QString tip = primary ? QStringLiteral("A Principal sempre aparece")
                                    : (tab.hidden ? QStringLiteral("Mostrar aba") : QStringLiteral("Esconder aba"));
        m_show->setToolTip(tip);
        m_show->setAccessibleName(tip);
    }
    if (rulesChanged)
        _rebuildRules();
}

void TabCard::_rebuildRules()
{
    QLayout *layout = m_rulesBox->layout();
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The chip goes through deleteLater because this can run inside that chip's own
    // removeRequested signal, when the owner answers senderRemoved with setTab at once.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const SenderRule &rule : m_rules) {
        auto *chip = new Chip(Chip::Kind::input, rule.sender, m_rulesBox);
        chip->setObjectName(QStringLiteral("rule-") + rule.sender);
        chip->setRemovable(true);
        chip->setToolTip(QStringLiteral("Tirar desta aba"));
        chip->setAccessibleDescription(QStringLiteral("Tirar desta aba"));
        // Copied into the handler, since the rule it comes from lives in m_rules, which setTab
        // replaces.
        const QString sender = rule.sender;
        connect(chip, &Chip::removeRequested, this, [this, sender] { emit senderRemoved(sender); });
        layout->addWidget(chip);
    }
    // Pushes the chips to the left, and is added even with no rules, which is what setTab's count
    // test relies on.
    static_cast<QHBoxLayout *>(layout)->addStretch();
    m_empty->setVisible(m_rules.isEmpty());
    m_rulesBox->setVisible(!m_rules.isEmpty());
}

// Details are hidden, not destroyed, so text typed in the sender field survives collapsing the
// card.
void TabCard::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_details->setVisible(expanded);
    m_expand->setIconKind(expanded ? IconKind::expandLess : IconKind::expandMore);
    m_expand->setTooltipText(expanded ? QStringLiteral("Esconder remetentes") : QStringLiteral("Mostrar remetentes"));
}

void TabCard::_addSender()
{
    const QString sender = m_sender->text().trimmed().toLower();
    if (!senderPattern().match(sender).hasMatch()) {
        // A rejected entry stays in the field for the user to correct, and nothing is emitted.
        m_sender->setErrorText(QStringLiteral("Use um e-mail (") + exampleAddress + QStringLiteral(") ou @domínio (@")
                               + exampleDomain + QStringLiteral(")."));
        return;
    }
    m_sender->setErrorText(std::nullopt);
    m_sender->setText(QString());
    // No chip is added here; it appears when setTab brings a rule list that includes the sender.
    emit senderAdded(sender, m_tab);
}

void TabCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = Theme::of(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.outlineVariant, 1));
    painter.setBrush(c.surfaceContainerLow);
    // The half-pixel inset centres the 1-wide pen inside the edge pixels; drawn on the bare
    // rectangle, half of the border would fall outside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace ostrel
