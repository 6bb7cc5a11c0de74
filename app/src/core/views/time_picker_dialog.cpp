/*
 * Builds a dialog with an hour and a minute box whose texts are the only store of the chosen time.
 * Typing passes through BoundedDigits, while arrow keys are caught by the dialog's event filter
 * and write the text directly. _normalise() pads a value when editing finishes, and time()
 * converts both texts on demand. Cancel and OK map to reject and accept, so a caller reads time()
 * after acceptance.
 */
#include "core/views/time_picker_dialog.h"

#include "core/theme/theme.h"
#include "core/views/label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Digits only, never above the field's maximum (QIntValidator lets "25" through as
// intermediate input).
class BoundedDigits : public QValidator
{
public:
    BoundedDigits(int maximum, QObject *parent) : QValidator(parent), m_maximum(maximum) {}

    State validate(QString &input, int &) const override
    {
        // Lets the user clear the box before typing a new value.
        if (input.isEmpty())
            return Intermediate;
        for (const QChar ch : input) {
            if (!ch.isDigit())
                return Invalid;
        }
        // With a maximum of 23, typing 5 after 2 gives 25, which is Invalid, so the box keeps the
        // 2.
        return input.toInt() <= m_maximum ? Acceptable : Invalid;
    }

private:
    int m_maximum;
};

// One of the two number boxes: primary container when focused, highest surface otherwise.
class TimeBox : public QLineEdit
{
public:
    explicit TimeBox(QWidget *parent) : QLineEdit(parent) { setFrame(false); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before the base class opens its own, as a widget
            // allows one active painter at a time. The base then draws text and cursor over the
            // background.
            const ColorScheme &c = Theme::of(this).colors;
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(hasFocus() ? QPen(c.primary, 2) : Qt::NoPen);
            painter.setBrush(hasFocus() ? c.primaryContainer : c.surfaceContainerHighest);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        QLineEdit::paintEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // Selecting the whole value lets the next digit replace it. With two digits already in
        // place, the length limit would otherwise block typing.
        selectAll();
        _recolour();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        _recolour();
    }

public:
    // Text colour depends on focus, so both focus handlers call this; _field() calls it once for
    // the state before any focus event.
    void _recolour()
    {
        const Theme &theme = Theme::of(this);
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, hasFocus() ? theme.colors.onPrimaryContainer : theme.colors.onSurface);
        p.setColor(QPalette::Highlight, Theme::withAlpha(theme.colors.primary, 0.25));
        p.setColor(QPalette::HighlightedText, p.color(QPalette::Text));
        setPalette(p);
        QFont font = theme.font(TextStyle::displayMedium);
        setFont(font);
    }
};

} // namespace

TimePickerDialog::TimePickerDialog(const QString &heading, QTime initial, QWidget *parent)
    : Dialog(heading, parent)
{
    setObjectName(QStringLiteral("time-picker"));
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_hour = _field(QStringLiteral("time-hour"), 23);
    m_minute = _field(QStringLiteral("time-minute"), 59);
    m_hour->setAccessibleName(QStringLiteral("Hora"));
    m_minute->setAccessibleName(QStringLiteral("Minuto"));
    layout->addWidget(m_hour);
    auto *colon = new Label(QStringLiteral(":"), TextStyle::displayMedium, Label::Tone::onSurface, row);
    layout->addWidget(colon);
    layout->addWidget(m_minute);
    layout->addStretch();
    setContent(row);
    auto *captions = new QWidget(this);
    auto *captionRow = new QHBoxLayout(captions);
    captionRow->setContentsMargins(0, 0, 0, 0);
    auto *hourCaption = new Label(QStringLiteral("Hora"), TextStyle::bodySmall, Label::Tone::onSurfaceVariant, captions);
    // Matches the width of the hour box, so the second caption starts beyond it.
    hourCaption->setFixedWidth(96);
    captionRow->addWidget(hourCaption);
    captionRow->addSpacing(20);
    captionRow->addWidget(new Label(QStringLiteral("Minuto"), TextStyle::bodySmall, Label::Tone::onSurfaceVariant, captions));
    captionRow->addStretch();
    setContent(captions);

    auto *cancel = addAction(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("time-cancel"));
    auto *ok = addAction(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("time-ok"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    // An invalid QTime reports -1 for its hour and minute, so midnight is used instead.
    setTime(initial.isValid() ? initial : QTime(0, 0));
    setTabOrder(m_hour, m_minute);
    m_hour->setFocus();
}

QLineEdit *TimePickerDialog::_field(const QString &name, int maximum)
{
    auto *box = new TimeBox(this);
    box->setObjectName(name);
    // The validator is a child of the box and is deleted with it.
    box->setValidator(new BoundedDigits(maximum, box));
    box->setMaxLength(2);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedSize(96, 80);
    box->_recolour();
    box->installEventFilter(this);
    connect(box, &QLineEdit::editingFinished, this, [this, box, maximum] { _normalise(box, maximum); });
    return box;
}

// Clamps and pads to two digits, so 7 becomes 07.
void TimePickerDialog::_normalise(QLineEdit *field, int maximum)
{
    const int value = qBound(0, field->text().toInt(), maximum);
    field->setText(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
}

QTime TimePickerDialog::time() const
{
    // Empty text converts to 0, and the bounds keep the result a valid time even in the middle of
    // an edit.
    return QTime(qBound(0, m_hour->text().toInt(), 23), qBound(0, m_minute->text().toInt(), 59));
}

void TimePickerDialog::setTime(QTime time)
{
    m_hour->setText(QStringLiteral("%1").arg(time.hour(), 2, 10, QLatin1Char('0')));
    m_minute->setText(QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')));
}

bool TimePickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const int modulo = field == m_hour ? 24 : 60;
            const int step = key == Qt::Key_Up ? 1 : -1;
            // Adding the modulo keeps the sum from going negative: Down at hour 0 gives (0 - 1 +
            // 24) % 24 = 23. Up at minute 59 gives 120 % 60 = 0 and leaves the hour as it is.
            const int value = (field->text().toInt() + step + modulo) % modulo;
            field->setText(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
            field->selectAll();
            // Consumes the key so that the line edit does not act on it too.
            return true;
        }
    }
    return Dialog::eventFilter(watched, event);
}

} // namespace ostrel
