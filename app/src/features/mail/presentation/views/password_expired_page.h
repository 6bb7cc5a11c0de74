#pragma once

#include <QWidget>

namespace ostrel {

// Shown in place of a mailbox whose password changed before it could be loaded at all.
class PasswordExpiredPage : public QWidget
{
    Q_OBJECT
public:
    explicit PasswordExpiredPage(const QString &mailbox, QWidget *parent = nullptr);

signals:
    void updateRequested();
    void retryRequested();
};

} // namespace ostrel
