#pragma once

#include "core/theme/theme.h"

#include <QHash>
#include <QLabel>

namespace ostrel {

// Text in one of the theme's type styles and content colours. Optionally shrinks its font
// so that one line fits the width.
class Label : public QLabel
{
    Q_OBJECT
public:
    enum class Tone { onSurface, onSurfaceVariant, primary, error, outline, inverseOnSurface, onPrimaryContainer };

    Label(const QString &text, TextStyle style, Tone tone = Tone::onSurface, QWidget *parent = nullptr);

    void setTone(Tone tone);
    void setTextStyle(TextStyle style);
    void setWeight(QFont::Weight weight);
    void setShrinkToFit(bool shrink);

    [[nodiscard]] QSize minimumSizeHint() const override;
    // Remembered per width while the text, font and margins stay: a word-wrapped label is asked
    // this several times a layout pass, and each answer lays the whole text out again.
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _apply();

    TextStyle m_style;
    Tone m_tone;
    std::optional<QFont::Weight> m_weight;
    bool m_shrink = false;
    bool m_applying = false;
    struct HeightCache
    {
        QString text;
        QFont font;
        QMargins margins;
        int indent = -1;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::AutoText;
        QHash<int, int> heights;
    };
    mutable HeightCache m_heights;
};

} // namespace ostrel
