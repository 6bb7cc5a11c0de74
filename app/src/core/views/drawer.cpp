/*
 * Slides a panel over a dimmed window, driven by one number, m_progress, from 0 (shut) to 1
 * (open). Each animation step stores it and calls _layout(), which moves the panel and repaints
 * the scrim to match. open() and close() flip m_open at once and then retarget the animation, so
 * the flag tells the direction while the progress lags behind.
 */
#include "core/views/drawer.h"

#include "core/theme/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ostrel {

namespace {

class DrawerPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::of(this).colors.surfaceContainerLow);
        // Square on the window's edge, rounded (16 px) on the open side.
        painter.drawRoundedRect(QRectF(-16, 0, width() + 16, height()), 16, 16);
    }
};

} // namespace

Drawer::Drawer(QWidget *window, int panelWidth)
    : QWidget(window)
    , m_panel(new DrawerPanel(this))
    , m_panelWidth(panelWidth)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("drawer"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 12, 0, 12);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        _layout();
    });
    // This fires at the end of either direction; m_open tells a finished close from a finished
    // open.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_open)
            hide();
    });
    window->installEventFilter(this);
    hide();
}

void Drawer::setContent(QWidget *content)
{
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    content->setParent(m_panel);
    m_panel->layout()->addWidget(content);
}

void Drawer::open()
{
    if (m_open)
        return;
    m_open = true;
    // Resizes are ignored while hidden, so the geometry may be stale and is renewed before
    // showing.
    _layout();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    m_animation->stop();
    // Starting from the current progress lets a drawer reopened mid-close turn round where it is,
    // without a jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(1.0);
    m_animation->start();
}

void Drawer::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(0.0);
    m_animation->start();
    // Emitted as the slide out starts, while the drawer is still visible.
    emit closed();
}

void Drawer::_layout()
{
    if (QWidget *window = parentWidget())
        setGeometry(window->rect());
    // Progress 0 puts the panel just past the left edge; with 256 px, 0.25 gives x = -192.
    const int x = static_cast<int>((m_progress - 1.0) * m_panelWidth);
    m_panel->setGeometry(x, 0, m_panelWidth, height());
    update();
}

void Drawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withAlpha(Theme::of(this).colors.scrim, 0.32 * m_progress));
}

void Drawer::mousePressEvent(QMouseEvent *event)
{
    // Presses the panel leaves unhandled propagate up to here too, hence the position test.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void Drawer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Drawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        _layout();
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
