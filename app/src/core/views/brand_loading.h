#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrel {

// The brand waiting screen: the logo and an indeterminate bar, or a message with a retry button.
class BrandLoading : public QWidget
{
    Q_OBJECT
public:
    explicit BrandLoading(std::optional<QString> message = std::nullopt,
                          std::function<void()> retry = {}, QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }

private:
    std::optional<QString> m_message;
    std::function<void()> m_retry;
};

} // namespace ostrel
