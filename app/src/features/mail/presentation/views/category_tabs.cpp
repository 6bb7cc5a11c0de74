/*
 * Keeps a row of tab widgets in step with the mailbox state and scrolls it sideways when the tabs
 * do not fit. Each change of the mailbox runs _render, which matches widgets to categories by id;
 * _layoutTabs then sets the widths and decides between fitting and scrolling, and _updateFades
 * works out which ends fade. A click goes to the mailbox's selectCategory, and the bar shows the
 * new selection once the state comes back through _render. _reveal centres the selected tab and is
 * always queued, so it runs after the layout.
 */
#include "features/mail/presentation/views/category_tabs.h"

#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/popup_menu.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/views/category_tab.h"
#include "features/mail/presentation/views/tab_style.h"
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace ostrel {

namespace {

// Paints the faded ends over the scrolling row: the outer 8 % on each side blends into the
// bar's background while there is more to see that way.
class TabFades : public QWidget
{
public:
    TabFades(const CategoryTabs *bar, QWidget *parent)
        : QWidget(parent)
        , m_bar(bar)
    {
        // The overlay covers the whole row, so clicks and hovering must pass through it to the
        // tabs.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_bar->isScrolling())
            return;
        const QColor background = Theme::of(this).colors.surface;
        QColor clear = background;
        // The same colour with zero alpha, so the gradient changes in opacity alone and takes on
        // no darker tint midway.
        clear.setAlphaF(0);
        const qreal edge = width() * 0.08;
        QPainter painter(this);
        if (m_bar->fadeLeft()) {
            QLinearGradient gradient(0, 0, edge, 0);
            gradient.setColorAt(0, background);
            gradient.setColorAt(1, clear);
            painter.fillRect(QRectF(0, 0, edge, height() - 1), gradient);
        }
        if (m_bar->fadeRight()) {
            QLinearGradient gradient(width() - edge, 0, width(), 0);
            gradient.setColorAt(0, clear);
            gradient.setColorAt(1, background);
            painter.fillRect(QRectF(width() - edge, 0, edge, height() - 1), gradient);
        }
    }

private:
    const CategoryTabs *m_bar;
};

} // namespace

CategoryTabs::CategoryTabs(const MailboxScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_area(new QScrollArea(this))
    , m_strip(new QWidget)
    , m_menu(new IconButton(IconKind::moreVert, QStringLiteral("Opções das abas"), this))
    , m_scroll(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("category-tabs"));
    setFixedHeight(barHeight);
    m_area->setObjectName(QStringLiteral("tabs-row"));
    m_area->setFrameShape(QFrame::NoFrame);
    // _layoutTabs sizes the strip itself; a resizable widget would be fitted to the viewport by
    // the scroll area.
    m_area->setWidgetResizable(false);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->viewport()->setAutoFillBackground(false);
    m_area->viewport()->installEventFilter(this);
    m_area->setFocusPolicy(Qt::NoFocus);
    m_strip->setAutoFillBackground(false);
    // The strip was created without a parent; the scroll area takes ownership of it here.
    m_area->setWidget(m_strip);
    // A child of the area and not of the strip, so the fades stay in place while the tabs move. It
    // must exist before the first _render, whose layout step uses it.
    m_fades = new TabFades(this, m_area);
    m_menu->setObjectName(QStringLiteral("tabs-menu"));
    m_menu->setIconSize(20);

    auto *row = new QHBoxLayout(this);
    // The 1 px bottom margin leaves the separator line from paintEvent uncovered.
    row->setContentsMargins(0, 0, 4, 1);
    row->setSpacing(0);
    row->addWidget(m_area, 1);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);

    m_scroll->setDuration(250);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setScrollOffset(value.toInt()); });
    connect(m_area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CategoryTabs::_updateFades);
    connect(m_area->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &CategoryTabs::_updateFades);
    connect(m_menu, &QAbstractButton::clicked, this, &CategoryTabs::_openMenu);
    if (scope.mailbox)
        connect(scope.mailbox, &CubitBase::changed, this, &CategoryTabs::_render);
    _render();
}

int CategoryTabs::scrollOffset() const
{
    return m_area->horizontalScrollBar()->value();
}

void CategoryTabs::setScrollOffset(int offset)
{
    // The scroll bar limits the value to its range, so callers may pass an offset beyond either
    // end.
    m_area->horizontalScrollBar()->setValue(offset);
}

int CategoryTabs::maxScrollOffset() const
{
    return m_area->horizontalScrollBar()->maximum();
}

qint64 CategoryTabs::_count(const QString &id) const
{
    return m_counts.value(id).unseen;
}

// Measures in DemiBold even for a tab drawn in normal weight, so turning bold does not change the
// width. A 60 px name needs 60 + 40 + 8 = 108, or 148 with unseen mail.
int CategoryTabs::naturalWidth(const MailCategory &category, qint64 count) const
{
    QFont font = Theme::of(this).font(TextStyle::bodyMedium);
    font.setWeight(QFont::DemiBold);
    return QFontMetrics(font).horizontalAdvance(category.name) + 40 + (count >= 1 ? 40 : 0) + 8;
}

void CategoryTabs::_render()
{
    if (!m_scope.mailbox)
        return;
    const MailboxState &state = m_scope.mailbox->state();
    const QList<MailCategory> tabs = state.visibleTabs();
    const std::optional<QString> selectedId = state.category ? std::optional(state.category->id) : std::nullopt;
    // The mailbox also reports changes that do not concern the bar; these stop here before any
    // widget is touched.
    if (tabs == m_shownTabs && state.categories == m_counts && selectedId == m_selectedId && !m_tabs.isEmpty())
        return;
    // Must be worked out before m_selectedId is overwritten. Until the first show it stays false,
    // since showEvent does the first reveal itself, without animation.
    const bool selectionMoved = m_revealedOnce && selectedId != m_selectedId;
    m_shownTabs = tabs;
    m_counts = state.categories;
    m_selectedId = selectedId;

    // Tabs keep their widget (and focus) while their id stays; gone ids leave after the
    // current event, since the clicked tab may be among them.
    QSet<QString> ids;
    for (const MailCategory &category : tabs)
        ids.insert(category.id);
    for (auto it = m_tabs.begin(); it != m_tabs.end();) {
        if (!ids.contains(it.key())) {
            // Deletion comes later, so the tab is hidden now to leave the row at once.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_tabs.erase(it);
        } else {
            ++it;
        }
    }
    const QColor primary = Theme::of(this).colors.primary;
    QWidget *previous = nullptr;
    for (const MailCategory &category : tabs) {
        CategoryTab *tab = m_tabs.value(category.id);
        if (!tab) {
            tab = new CategoryTab(m_strip);
            // The category is read at the time of the click, so a widget reused with newer data
            // selects what it currently shows.
            connect(tab, &QAbstractButton::clicked, this, [this, tab] {
                if (m_scope.mailbox)
                    detach(m_scope.mailbox->selectCategory(tab->category()), "MailboxCubit.selectCategory");
            });
            connect(tab, &CategoryTab::focused, this, [this, tab] {
                if (m_scrolling)
                    m_area->ensureWidgetVisible(tab, 0, 0);
            });
            m_tabs.insert(category.id, tab);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            tab->show();
        }
        tab->setData(category, _count(category.id), selectedId == category.id, tabColor(category).value_or(primary));
        // New widgets join the end of the focus chain, so the whole order is linked again from
        // left to right, with the menu button last.
        if (previous)
            setTabOrder(previous, tab);
        previous = tab;
    }
    if (previous)
        setTabOrder(previous, m_menu);
    _layoutTabs();
    // Waits for the current event to finish, so the target is worked out from the new tab
    // positions.
    if (selectionMoved)
        QTimer::singleShot(0, this, [this] { _reveal(true); });
}

// Gives each tab its place and chooses the mode: equal shares of the room if the natural widths
// fit, otherwise natural widths in a scrolling strip. It runs again after data, size and
// visibility changes, and relies on m_shownTabs, m_counts and m_selectedId being up to date.
void CategoryTabs::_layoutTabs()
{
    const int available = m_area->width();
    QList<int> natural;
    int sum = 0;
    for (const MailCategory &category : m_shownTabs) {
        natural << naturalWidth(category, _count(category.id));
        sum += natural.last();
    }
    const bool scrolling = sum > available && !m_shownTabs.isEmpty();
    QList<int> widths;
    if (!scrolling) {
        const int n = int(m_shownTabs.size());
        // Subtracting rounded-down edges spreads the remainder, so the widths add up to exactly
        // the room available: 100 px for three tabs gives 33, 33 and 34.
        for (int i = 0; i < n; ++i)
            widths << (available * (i + 1)) / qMax(1, n) - (available * i) / qMax(1, n);
    } else {
        for (int i = 0; i < m_shownTabs.size(); ++i) {
            const bool selected = m_selectedId == m_shownTabs.at(i).id;
            // Other tabs are capped and elide their names, while the selected one keeps its full
            // width.
            widths << (selected ? natural.at(i) : qMin(natural.at(i), int(scrolledTabCap)));
        }
    }
    int x = 0;
    for (int i = 0; i < m_shownTabs.size(); ++i) {
        if (CategoryTab *tab = m_tabs.value(m_shownTabs.at(i).id))
            tab->setGeometry(x, 0, widths.at(i), m_area->height());
        x += widths.at(i);
    }
    m_strip->resize(qMax(x, available), m_area->height());
    if (scrolling != m_scrolling) {
        m_scrolling = scrolling;
        m_area->setObjectName(scrolling ? QStringLiteral("tabs-scroll") : QStringLiteral("tabs-row"));
        // An offset left from scrolling would have no meaning once all tabs fit.
        if (!scrolling)
            setScrollOffset(0);
    }
    m_fades->setGeometry(m_area->rect());
    // Tabs and fades share the area, and the fades have to lie on top.
    m_fades->raise();
    _updateFades();
}

void CategoryTabs::_updateFades()
{
    bool left = false;
    bool right = false;
    if (m_scrolling && isVisible()) {
        const int offset = scrollOffset();
        left = offset > 1;
        // The 1 px tolerance drops a fade that would hide next to nothing. With a maximum of 300,
        // offset 0 fades only the right end, 150 both, and 299 only the left.
        right = offset < maxScrollOffset() - 1;
    }
    if (left == m_fadeLeft && right == m_fadeRight)
        return;
    m_fadeLeft = left;
    m_fadeRight = right;
    m_fades->update();
}

void CategoryTabs::_reveal(bool animate)
{
    if (!m_selectedId)
        return;
    CategoryTab *tab = m_tabs.value(*m_selectedId);
    // Without scrolling all tabs are in view already, so there is nothing to move.
    if (!tab || !tab->isVisible() || !m_scrolling) {
        _updateFades();
        return;
    }
    // Puts the tab's centre in the middle of the viewport as far as the range allows: a centre at
    // 400 in a 300 px viewport asks for 250, which a maximum of 220 cuts to 220.
    const int target = qBound(0, tab->geometry().center().x() - m_area->viewport()->width() / 2, maxScrollOffset());
    // A running animation would go on setting its own offsets over the new target.
    m_scroll->stop();
    if (animate && target != scrollOffset()) {
        m_scroll->setStartValue(scrollOffset());
        m_scroll->setEndValue(target);
        m_scroll->start();
    } else {
        setScrollOffset(target);
    }
    _updateFades();
}

void CategoryTabs::_openMenu()
{
    auto *menu = new PopupMenu(this);
    menu->setObjectName(QStringLiteral("tabs-options"));
    menu->setRowHeight(48);
    menu->addEntry(QStringLiteral("customize"), QStringLiteral("Personalizar abas"));
    menu->addEntry(QStringLiteral("off"), QStringLiteral("Desligar abas"));
    connect(menu, &PopupMenu::chosen, this, [this](const QString &value) {
        if (value == u"customize")
            emit customizeRequested();
        else if (value == u"off" && m_scope.app.inboxTabs)
            m_scope.app.inboxTabs->set(false);
    });
    const QPoint below = m_menu->mapToGlobal(QPoint(m_menu->width(), m_menu->height()));
    // Lines up the menu's right edge with the button's: a button ending at (800, 100) and a 200 px
    // wide menu put its top left corner at (600, 100).
    menu->popup(below - QPoint(menu->sizeHint().width(), 0));
}

void CategoryTabs::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = Theme::of(this).colors;
    QPainter painter(this);
    // The viewport and the strip do not fill their background, so this surface colour shows
    // through behind the tabs.
    painter.fillRect(rect(), c.surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), c.outlineVariant);
}

void CategoryTabs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutTabs();
}

void CategoryTabs::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fades are held off while the bar is hidden, so they are worked out again on each show.
    _layoutTabs();
    if (!m_revealedOnce) {
        m_revealedOnce = true;
        // After the first frame, so the row has its real width.
        QTimer::singleShot(0, this, [this] { _reveal(false); });
    }
}

bool CategoryTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area->viewport()) {
        // Queued, so the strip is not resized while the scroll area is still handling its own
        // resize.
        if (event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, &CategoryTabs::_layoutTabs);
        if (event->type() == QEvent::Wheel && m_scrolling) {
            // A mouse wheel scrolls the row sideways.
            auto *wheel = static_cast<QWheelEvent *>(event);
            const QPoint delta = wheel->angleDelta();
            // Horizontal movement wins if there is some. One usual notch down is -120 and moves
            // the row 60 px to the right end.
            const int step = delta.x() != 0 ? delta.x() : delta.y();
            m_scroll->stop();
            setScrollOffset(scrollOffset() - step / 2);
            // Consumes the event, so the wheel does not also scroll the area or something around
            // it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
