#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace ostrel {

// The compose form's error line: the full width on the error-container colour, the text
// wrapped in the matching content colour.
class ErrorStrip : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorStrip(QWidget *parent = nullptr);

    // Shows the text, or hides the strip when there is none.
    void setError(const std::optional<QString> &text);
    [[nodiscard]] QString text() const { return m_text; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QRect _textRect(int width) const;

    QString m_text;
};

} // namespace ostrel
