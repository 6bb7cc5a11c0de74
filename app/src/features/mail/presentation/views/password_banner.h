#pragma once

#include <QWidget>

namespace ostrel {

class Button;
class Label;

// Laid along the top of a loaded mailbox whose password changed on the provider.
class PasswordBanner : public QWidget
{
    Q_OBJECT
public:
    explicit PasswordBanner(const QString &mailbox, QWidget *parent = nullptr);

signals:
    void updateRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ostrel
