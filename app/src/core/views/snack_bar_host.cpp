/*
 * Paints one message bar near the bottom of its parent window and removes it by timer, click or
 * call. show() stores the message and action first, because sizeHint(), the hit rectangles and the
 * painting all read them; dismiss() clears both and hides the widget. An event filter on the
 * window moves the bar when the window is resized.
 */
#include "core/views/snack_bar_host.h"

#include "core/theme/theme.h"
#include "core/views/icons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace ostrel {

namespace {

class QtTimer : public SnackBarHost::Timer
{
public:
    QtTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void start(int milliseconds, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(milliseconds);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

// A null `timer` selects QtTimer. `window` must not be null, as the event filter is installed on
// it at once.
SnackBarHost::SnackBarHost(QWidget *window, std::unique_ptr<Timer> timer)
    : QWidget(window)
    , m_timer(timer ? std::move(timer) : std::make_unique<QtTimer>())
{
    setObjectName(QStringLiteral("snack-bar"));
    setCursor(Qt::ArrowCursor);
    window->installEventFilter(this);
    // Without an explicit hide, Qt would show this child together with its window.
    hide();
}

SnackBarHost::~SnackBarHost()
{
    m_timer->stop();
}

void SnackBarHost::show(const QString &message, std::optional<Action> action)
{
    // A countdown left from the replaced bar would otherwise dismiss the new one early, even one
    // with an action.
    m_timer->stop();
    m_message = message;
    m_action = std::move(action);
    setAccessibleName(message);
    if (!m_action)
        m_timer->start(duration, [this] { dismiss(); });
    _place();
    QWidget::show();
    raise();
    update();
}

void SnackBarHost::dismiss()
{
    m_timer->stop();
    m_message.reset();
    m_action.reset();
    hide();
}

void SnackBarHost::triggerAction()
{
    if (!m_action)
        return;
    // Copied because dismiss() clears m_action. Dismissing before the call lets run() show a new
    // snack bar that stays up.
    const Action action = *m_action;
    dismiss();
    if (action.run)
        action.run();
}

QSize SnackBarHost::sizeHint() const
{
    const Theme &theme = Theme::of(this);
    const QFontMetrics body(theme.font(TextStyle::bodyMedium));
    const QFontMetrics label(theme.font(TextStyle::labelLarge));
    // For a 200 px message and a 50 px action label this gives 232 + 50 + 24 + 8 + 40 = 354.
    // Without the action, 232 is raised to the minimum of 288.
    int width = 16 + body.horizontalAdvance(m_message.value_or(QString())) + 16;
    if (m_action)
        width += label.horizontalAdvance(m_action->label) + 24 + 8 + 40;
    return {qBound(288, width, 600), 48};
}

void SnackBarHost::_place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    // Keeps at least 16 px free at both sides in a narrow window; paintEvent() then elides the
    // message.
    const QSize size = sizeHint().boundedTo(QSize(window->width() - 32, 48));
    setGeometry((window->width() - size.width()) / 2, window->height() - size.height() - 16, size.width(), size.height());
}

QRect SnackBarHost::_closeRect() const
{
    return m_action ? QRect(width() - 44, 4, 40, 40) : QRect();
}

QRect SnackBarHost::_actionRect() const
{
    if (!m_action)
        return {};
    const QFontMetrics label(Theme::of(this).font(TextStyle::labelLarge));
    const int w = label.horizontalAdvance(m_action->label) + 24;
    return {_closeRect().left() - w, 4, w, 40};
}

void SnackBarHost::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.inverseSurface);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setFont(theme.font(TextStyle::bodyMedium));
    painter.setPen(c.inverseOnSurface);
    const int textRight = m_action ? _actionRect().left() - 8 : width() - 16;
    painter.drawText(QRect(16, 0, textRight - 16, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(painter.font()).elidedText(m_message.value_or(QString()), Qt::ElideRight, textRight - 16));
    if (m_action) {
        painter.setFont(theme.font(TextStyle::labelLarge));
        painter.setPen(c.inversePrimary);
        painter.drawText(_actionRect(), Qt::AlignCenter, m_action->label);
        const QRect close = _closeRect();
        painter.drawPixmap(close.center() - QPoint(11, 11), Icons::tinted(IconKind::close, 22, c.inverseOnSurface, devicePixelRatioF()));
    }
}

void SnackBarHost::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // Without an action both rectangles are empty and contain no point, so a click leaves the bar
    // to its timer.
    if (_actionRect().contains(at))
        triggerAction();
    else if (_closeRect().contains(at))
        dismiss();
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        _place();
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
