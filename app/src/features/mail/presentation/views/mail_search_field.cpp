/*
 * Links one text field to the mailbox cubit in both directions. Submitting the field hands its
 * text to the cubit's search, and each change of the cubit comes back through _follow, which
 * compares the state's query with the last one seen in m_query. The filters menu only edits the
 * text, so a chosen filter has no effect until the next submit.
 */
#include "features/mail/presentation/views/mail_search_field.h"

#include "core/async/detach.h"
#include "core/views/icon_button.h"
#include "core/views/popup_menu.h"
#include "core/views/text_field.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <array>

namespace ostrel {

namespace {

struct Filter
{
    const char16_t *text;
    const char16_t *title;
    IconKind icon;
};

// A text ending in a colon expects a value typed right after it, while the others are complete as
// they stand. _addFilter tells the two kinds apart by that colon alone.
const std::array<Filter, 7> kFilters{{
    {u"de:", u"De (remetente)", IconKind::personOutline},
    {u"para:", u"Para (destinatário)", IconKind::forwardToInbox},
    {u"assunto:", u"Assunto", IconKind::subject},
    {u"não lidos", u"Não lidos", IconKind::markEmailUnread},
    {u"com anexo", u"Com anexo", IconKind::attachFile},
    {u"depois:", u"Depois de (dd/mm/aaaa)", IconKind::event},
    {u"antes:", u"Antes de (dd/mm/aaaa)", IconKind::eventBusy},
}};

} // namespace

MailSearchField::MailSearchField(MailboxCubit &cubit, QWidget *parent)
    : QWidget(parent)
    , m_cubit(&cubit)
    , m_field(new TextField(TextField::Variant::search, this))
    , m_filters(new IconButton(IconKind::tune, QStringLiteral("Filtros da busca")))
    , m_query(cubit.state().query)
{
    setObjectName(QStringLiteral("search-box"));
    m_field->setObjectName(QStringLiteral("search"));
    m_field->setAccessibleName(QStringLiteral("Pesquisar e-mail"));
    m_field->lineEdit()->setObjectName(QStringLiteral("search-input"));
    m_field->lineEdit()->setAccessibleName(QStringLiteral("Pesquisar e-mail"));
    m_field->setHint(QStringLiteral("Pesquisar e-mail"));
    m_field->setDense(true);
    m_field->setLeadingIcon(IconKind::search);
    // The box may be built while a search is open, so it starts with that query. m_query holds the
    // same value, which keeps the first _follow from taking it for a change.
    m_field->setText(m_query.value_or(QString()));
    m_filters->setObjectName(QStringLiteral("search-filters"));
    m_field->setTrailing(m_filters);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);

    connect(m_field, &TextField::submitted, this, &MailSearchField::_submit);
    connect(m_filters, &QAbstractButton::clicked, this, &MailSearchField::openFilters);
    connect(&cubit, &CubitBase::changed, this, &MailSearchField::_follow);
}

QSize MailSearchField::sizeHint() const
{
    return {680, m_field->sizeHint().height()};
}

void MailSearchField::focusSearch()
{
    m_field->lineEdit()->setFocus(Qt::ShortcutFocusReason);
    m_field->lineEdit()->selectAll();
}

void MailSearchField::_submit()
{
    if (m_cubit)
        detach(m_cubit->search(m_field->text()), "MailboxCubit.search");
}

void MailSearchField::_follow()
{
    if (!m_cubit)
        return;
    const std::optional<QString> query = m_cubit->state().query;
    // The cubit also signals changes that have nothing to do with the search, and those must not
    // disturb what is being typed.
    if (query == m_query)
        return;
    m_query = query;
    // Only the end of a search touches the box; a new search leaves what was typed alone.
    if (!query && !m_field->text().isEmpty())
        m_field->setText(QString());
}

void MailSearchField::_addFilter(const QString &text)
{
    QString value = m_field->text();
    // Trailing spaces go first so that exactly one separates the filter from the text. "ana  "
    // with "de:" becomes "ana de:", the cursor right after the colon; with "não lidos" it becomes
    // "ana não lidos ", ready for the next word.
    while (!value.isEmpty() && value.back().isSpace())
        value.chop(1);
    if (!value.isEmpty())
        value += u' ';
    value += text;
    if (!text.endsWith(u':'))
        value += u' ';
    QLineEdit *edit = m_field->lineEdit();
    edit->setText(value);
    edit->deselect();
    edit->setCursorPosition(int(value.size()));
    edit->setFocus(Qt::OtherFocusReason);
}

void MailSearchField::openFilters()
{
    auto *menu = new PopupMenu(this);
    menu->setObjectName(QStringLiteral("search-filters-menu"));
    menu->setRowHeight(48);
    for (const Filter &filter : kFilters)
        menu->addEntry(QString::fromUtf16(filter.text), QString::fromUtf16(filter.title), filter.icon);
    connect(menu, &PopupMenu::chosen, this, &MailSearchField::_addFilter);
    // Opens at the button's lower left corner, in screen coordinates.
    menu->popup(m_filters->mapToGlobal(QPoint(0, m_filters->height())));
}

} // namespace ostrel
