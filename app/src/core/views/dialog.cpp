/*
 * Draws a frameless modal dialog with its own rounded surface and dims the window behind it. The
 * constructor lays out a title, a content area and a row of actions, which callers fill through
 * setContent() and addAction(). Showing creates the scrim and centres the dialog on its owner;
 * done(), where accept() and reject() also end, removes the scrim.
 */
#include "core/views/dialog.h"

#include "core/theme/theme.h"
#include "core/views/label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Dims the window under a modal dialog.
class Scrim : public QWidget
{
public:
    explicit Scrim(QWidget *window) : QWidget(window)
    {
        setGeometry(window->rect());
        // The scrim only paints; keeping input from the window is left to the dialog's modality.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::withAlpha(Theme::of(parentWidget()).colors.scrim, 0.32));
    }
};

} // namespace

Dialog::Dialog(const QString &title, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    // A dialog is a window of its own, and windows do not take their parent's palette and font
    // without this.
    setAttribute(Qt::WA_WindowPropagation);
    // Lets the corners outside the rounded surface show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    m_title = new Label(title, TextStyle::headlineSmall, Label::Tone::onSurface, this);
    m_title->setObjectName(QStringLiteral("dialog-title"));
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    column->addLayout(m_content, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    // The stretch comes first, so the buttons gather at the row's far end.
    m_actions->addStretch();
    column->addSpacing(8);
    column->addLayout(m_actions);
    setMinimumWidth(280);
    setMaximumWidth(560);
}

void Dialog::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

void Dialog::setContent(QWidget *content)
{
    // Appends, so a second call puts its widget below the first.
    m_content->addWidget(content);
}

Button *Dialog::addAction(const QString &text, Button::Variant variant)
{
    auto *button = new Button(variant, text, this);
    m_actions->addWidget(button);
    return button;
}

void Dialog::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = Theme::of(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(rect()), 28, 28);
}

void Dialog::showEvent(QShowEvent *event)
{
    // Without a parent, or embedded as a plain child, the dialog gets no scrim and keeps its
    // position.
    QWidget *owner = isWindow() && parentWidget() ? parentWidget()->window() : nullptr;
    if (owner) {
        if (!m_scrim) {
            m_scrim = new Scrim(owner);
            m_scrim->show();
            m_scrim->raise();
        }
        // The size has to be settled first, since centring subtracts half of it.
        adjustSize();
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    }
    QDialog::showEvent(event);
}

void Dialog::done(int result)
{
    // The scrim is a child of the owner's window, not of the dialog, so closing the dialog would
    // otherwise leave the window dimmed.
    if (m_scrim)
        m_scrim->deleteLater();
    QDialog::done(result);
}

} // namespace ostrel
