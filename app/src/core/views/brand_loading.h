#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ostrel {

// The brand waiting screen: a centred column with the logo at 120 px, a 32 px gap and a 160 px
// indeterminate bar; or, with a message, the message, 12 px and "Tentar de novo" running the
// retry action.
class BrandLoading : public QWidget
{
    Q_OBJECT
public:
    explicit BrandLoading(std::optional<QString> message = std::nullopt,
                          std::function<void()> retry = {}, QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_message;
    std::function<void()> m_retry;
};

} // namespace ostrel
