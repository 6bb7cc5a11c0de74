#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// Shows snack bars at the bottom of a window. A snack bar without action goes away after 4
// seconds; one with an action stays until the action is used or it is dismissed. A new snack
// bar replaces the one shown.
class SnackBarHost : public QWidget
{
    Q_OBJECT
public:
    // The clock the host waits on; tests put in one they fire themselves.
    class Timer
    {
    public:
        virtual ~Timer() = default;
        virtual void start(int milliseconds, std::function<void()> fire) = 0;
        virtual void stop() = 0;
    };

    struct Action
    {
        QString label;
        std::function<void()> run;
    };

    static constexpr int duration = 4000;

    explicit SnackBarHost(QWidget *window, std::unique_ptr<Timer> timer = {});
    ~SnackBarHost() override;

    void show(const QString &message, std::optional<Action> action = std::nullopt);
    void dismiss();
    [[nodiscard]] bool isShowing() const { return m_message.has_value(); }
    [[nodiscard]] std::optional<QString> message() const { return m_message; }
    // Runs the action of the snack bar shown, as a click on it does.
    void triggerAction();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    [[nodiscard]] QRect _actionRect() const;
    [[nodiscard]] QRect _closeRect() const;

    std::unique_ptr<Timer> m_timer;
    std::optional<QString> m_message;
    std::optional<Action> m_action;
};

} // namespace ostrel
