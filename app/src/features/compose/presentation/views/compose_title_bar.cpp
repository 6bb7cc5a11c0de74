/*
 * Draws the bar on top of the floating compose window and turns mouse input into signals, leaving
 * it to the owner to act on them. The owner reports the resulting state back through
 * `setWindowState`, which swaps icons, tooltips and cursor. That call also stores whether the
 * window is enlarged, and the release handler reads this to decide if a click on the bar counts.
 */
#include "features/compose/presentation/views/compose_title_bar.h"

#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

ComposeTitleBar::ComposeTitleBar(ComposeMode mode, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("compose-title-bar"));
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 4, 0);
    row->setSpacing(0);
    m_title = new Label(titleFor(mode), TextStyle::titleSmall, Label::Tone::onSurface, this);
    m_title->setObjectName(QStringLiteral("compose-title"));
    // The stretch of 1 gives the title all spare width, which pushes the buttons to the right
    // edge.
    row->addWidget(m_title, 1);
    m_minimize = new IconButton(IconKind::minimize, QStringLiteral("Minimizar"), this);
    m_minimize->setObjectName(QStringLiteral("compose-minimize"));
    m_minimize->setIconSize(20);
    m_maximize = new IconButton(IconKind::openInFull, QStringLiteral("Tela cheia"), this);
    m_maximize->setObjectName(QStringLiteral("compose-maximize"));
    m_maximize->setIconSize(20);
    m_close = new IconButton(IconKind::close, QStringLiteral("Fechar"), this);
    m_close->setObjectName(QStringLiteral("compose-close"));
    m_close->setIconSize(20);
    for (IconButton *button : {m_minimize, m_maximize, m_close}) {
        // Out of the Tab order of the form; the mouse and the window's keys reach them.
        button->setFocusPolicy(Qt::ClickFocus);
        row->addWidget(button);
    }
    connect(m_minimize, &QAbstractButton::clicked, this, &ComposeTitleBar::minimizeClicked);
    connect(m_maximize, &QAbstractButton::clicked, this, &ComposeTitleBar::maximizeClicked);
    connect(m_close, &QAbstractButton::clicked, this, &ComposeTitleBar::closeClicked);
}

QString ComposeTitleBar::titleFor(ComposeMode mode)
{
    switch (mode) {
    case ComposeMode::reply:
        return QStringLiteral("Responder");
    case ComposeMode::replyAll:
        return QStringLiteral("Responder a todos");
    case ComposeMode::forward:
        return QStringLiteral("Encaminhar");
    // A new message shares the final return, which also gives a title for a value outside the
    // enum.
    case ComposeMode::newMessage:
        break;
    }
    return QStringLiteral("Nova mensagem");
}

// Changes appearance only and emits nothing, so the owner can call it on each render without
// starting a loop. The hand cursor goes away when enlarged because the bar then ignores clicks.
void ComposeTitleBar::setWindowState(bool minimized, bool maximized)
{
    m_maximized = maximized;
    m_minimize->setIconKind(minimized ? IconKind::expandLess : IconKind::minimize);
    m_minimize->setTooltipText(minimized ? QStringLiteral("Abrir") : QStringLiteral("Minimizar"));
    m_maximize->setIconKind(maximized ? IconKind::closeFullscreen : IconKind::openInFull);
    m_maximize->setTooltipText(maximized ? QStringLiteral("Sair da tela cheia") : QStringLiteral("Tela cheia"));
    setCursor(maximized ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void ComposeTitleBar::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the top corners are round, like the window's.
    QPainterPath path;
    const QRectF r = rect();
    // All four corners are rounded first, then a rectangle from 12 pixels down squares off the
    // bottom two. At a height of 48 it covers 12 to 48. The winding rule keeps the overlap filled,
    // where the default odd-even rule would cut it out, so it must be set before `simplified`.
    path.addRoundedRect(r, 12, 12);
    path.addRect(QRectF(r.left(), r.top() + 12, r.width(), r.height() - 12));
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path.simplified(), theme.colors.surfaceContainerHigh);
}

void ComposeTitleBar::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes back here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ComposeTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is checked because the release arrives here even when the pointer has left the
    // bar; dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_maximized)
        emit barClicked();
}

} // namespace ostrel
