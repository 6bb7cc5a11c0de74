/*
 * Builds a popup list row by row and reports the value of the entry the user picks. The caller
 * adds headers, entries, notes and dividers in the order they should appear, then calls popup,
 * which measures the filled menu, keeps it on screen and sets the focus. A chosen entry closes the
 * menu and then emits chosen, while Escape closes it without a signal. Closing also deletes the
 * menu, so each one is built, shown and used once.
 */
#include "features/accounts/presentation/views/switch_menu.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Rows take their width from the menu, and labels too long for it are elided.
constexpr int kWidth = 320;

// A row that cannot be chosen: a space's header or a note under it.
class MenuText : public QWidget
{
public:
    MenuText(const QString &label, std::optional<IconKind> icon, std::optional<QColor> color, bool header,
             QWidget *parent)
        : QWidget(parent)
        , m_label(label)
        , m_icon(icon)
        , m_color(std::move(color))
        , m_header(header)
    {
        setAccessibleName(label);
        setFixedHeight(header ? 32 : 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        int x = 12;
        const QColor color = m_color.value_or(theme.colors.onSurfaceVariant);
        if (m_icon) {
            painter.drawPixmap(QPointF(x, (height() - 18) / 2.0), Icons::tinted(*m_icon, 18, color, devicePixelRatioF()));
            // With its icon a header's text starts at 12 + 18 + 10 = 40. A note without one starts
            // at 12 + 24 + 12 = 48, in line with the labels of the entries.
            x += 18 + 10;
        } else if (!m_header) {
            x += 24 + 12;
        }
        QFont font = theme.font(m_header ? TextStyle::labelMedium : TextStyle::bodyMedium);
        if (m_header)
            font.setWeight(QFont::DemiBold);
        else
            font.setItalic(true);
        painter.setFont(font);
        painter.setPen(m_header ? color : theme.colors.onSurfaceVariant);
        painter.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(m_label, Qt::ElideRight, width() - x - 12));
    }

private:
    QString m_label;
    std::optional<IconKind> m_icon;
    std::optional<QColor> m_color;
    bool m_header;
};

class MenuDivider : public QWidget
{
public:
    // An odd height lets the 1 px line sit in the exact middle: 17 / 2 = 8, with 8 px above and 8
    // below.
    explicit MenuDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(17); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() / 2, width(), 1), Theme::of(this).colors.outlineVariant);
    }
};

class MenuEntry : public QAbstractButton
{
public:
    MenuEntry(const QString &value, const QString &label, IconKind icon, const QString &suffix, bool checked,
              QWidget *parent)
        : QAbstractButton(parent)
        , m_value(value)
        , m_icon(icon)
        , m_suffix(suffix)
        , m_checked(checked)
    {
        setText(label);
        setAccessibleName(label + suffix);
        // The button itself is not checkable, so a click cannot alter the mark. The property makes
        // it readable through plain QObject access.
        setProperty("marked", checked);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setFixedHeight(48);
    }

    QString value() const { return m_value; }
    bool isMarked() const { return m_checked; }
    QString suffix() const { return m_suffix; }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        // Hovering moves the focus too, so Enter acts on the row under the pointer and the arrow
        // keys go on from there.
        setFocus(Qt::MouseFocusReason);
        QAbstractButton::enterEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        if (hasFocus() || underMouse())
            painter.fillRect(rect(), Theme::withAlpha(theme.colors.onSurface, isDown() ? Theme::pressedOpacity
                                                                                         : Theme::hoverOpacity));
        int x = 12;
        painter.drawPixmap(QPointF(x, (height() - 24) / 2.0),
                           Icons::tinted(m_icon, 24, m_checked ? theme.colors.primary : theme.colors.onSurfaceVariant,
                                         devicePixelRatioF(), m_checked ? IconStyle::filled : IconStyle::outlined));
        x += 24 + 12;
        const QFont font = theme.font(TextStyle::labelLarge);
        const QFont small = theme.font(TextStyle::labelSmall);
        const int suffixWidth = m_suffix.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(m_suffix);
        // The suffix is reserved first and only the label is elided. In a 320 px row a 40 px
        // suffix leaves 320 - 48 - 12 - 40 = 220 for the label.
        const int room = width() - x - 12 - suffixWidth;
        const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, room);
        painter.setFont(font);
        painter.setPen(theme.colors.onSurface);
        painter.drawText(QRect(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (!m_suffix.isEmpty()) {
            // Measured on the elided text, so the suffix follows what is drawn: a 100 px label
            // puts it at 148.
            const int after = x + QFontMetrics(font).horizontalAdvance(shown);
            painter.setFont(small);
            painter.setPen(theme.colors.onSurfaceVariant);
            painter.drawText(QRect(after, 0, suffixWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_suffix);
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Space is already handled by the base class, Enter is not. The click closes the menu,
            // so nothing is done with the entry afterwards.
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QString m_value;
    IconKind m_icon;
    QString m_suffix;
    bool m_checked;
};

} // namespace

SwitchMenu::SwitchMenu(QWidget *anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_rows(new QVBoxLayout(this))
{
    // Lets the corners outside the rounded surface stay clear; paintEvent draws the shadow, which
    // is why the window's own is turned off.
    setAttribute(Qt::WA_TranslucentBackground);
    // Callers must not keep using a pointer to the menu once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    m_rows->setContentsMargins(0, 8, 0, 8);
    m_rows->setSpacing(0);
    setFixedWidth(kWidth);
}

void SwitchMenu::addHeader(const QString &label, IconKind icon, const QColor &color)
{
    m_rows->addWidget(new MenuText(label, icon, color, true, this));
}

void SwitchMenu::addEntry(const QString &value, const QString &id, const QString &label, IconKind icon,
                          const QString &suffix, bool checked)
{
    auto *entry = new MenuEntry(value, label, icon, suffix, checked, this);
    entry->setObjectName(id);
    // The value is captured by copy; id serves only as the object name.
    connect(entry, &QAbstractButton::clicked, this, [this, value] { _choose(value); });
    m_rows->addWidget(entry);
}

void SwitchMenu::addNote(const QString &label)
{
    m_rows->addWidget(new MenuText(label, std::nullopt, std::nullopt, false, this));
}

void SwitchMenu::addDivider()
{
    m_rows->addWidget(new MenuDivider(this));
}

void SwitchMenu::popup(const QPoint &globalPos)
{
    // The rows must all be in by now: the clamping below needs the final size.
    adjustSize();
    QPoint at = globalPos;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        // On a screen spanning 0 to 1919 the left edge may be at most 1919 - 320 = 1599, so a
        // request for 1800 becomes 1599. The inner qMax keeps the upper bound from falling below
        // the lower one, which pins a menu larger than the screen to its top left.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
        at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
    activateWindow();
    QList<MenuEntry *> entries;
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        // MenuEntry has no Q_OBJECT, so the type is checked by a cast.
        if (auto *entry = dynamic_cast<MenuEntry *>(button))
            entries << entry;
    }
    // The open mailbox first, so Enter right away keeps things as they are.
    for (MenuEntry *entry : entries) {
        if (entry->isMarked()) {
            entry->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    // Reached when no entry is marked. A menu of only headers and notes sets no focus.
    if (!entries.isEmpty())
        entries.first()->setFocus(Qt::PopupFocusReason);
}

void SwitchMenu::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withAlpha(theme.colors.shadow, 0.14));
    // The shadow reaches the widget's edges, while the surface on top stops 0.5 px short at the
    // sides and 1.5 px at the bottom, so the shadow shows most below.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 0), 6, 6);
    painter.setBrush(theme.colors.surfaceContainer);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), 4, 4);
}

void SwitchMenu::keyPressEvent(QKeyEvent *event)
{
    // Receives the keys that the focused entry leaves unhandled, such as Escape.
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Tab:
        _move(1);
        return;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        _move(-1);
        return;
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SwitchMenu::_move(int step)
{
    QList<MenuEntry *> entries;
    for (int i = 0; i < m_rows->count(); ++i) {
        // Walking the layout gives the entries in visual order and passes over headers, notes and
        // dividers.
        if (auto *entry = dynamic_cast<MenuEntry *>(m_rows->itemAt(i)->widget()))
            entries << entry;
    }
    if (entries.isEmpty())
        return;
    const qsizetype at = entries.indexOf(dynamic_cast<MenuEntry *>(focusWidget()));
    const qsizetype n = entries.size();
    // Wraps at both ends. With three entries, 2 + 1 + 3 gives 0 and 0 - 1 + 3 gives 2; adding n
    // avoids a negative remainder. With no entry focused, down starts at the first and up at the
    // last.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
    entries.at(next)->setFocus(Qt::TabFocusReason);
}

void SwitchMenu::_choose(const QString &value)
{
    // Closing first means the popup is gone before a receiver acts. Delete-on-close is deferred to
    // the event loop, so the menu can still emit here.
    close();
    emit chosen(value);
}

} // namespace ostrel
