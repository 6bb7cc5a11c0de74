#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ostrel {

// The settings kept on this machine. Reads fall back to the defaults and writes fail silently:
// the store never reports an error.
class PreferencesRepository
{
public:
    virtual ~PreferencesRepository() = default;

    virtual QCoro::Task<bool> readingPane() = 0;
    virtual QCoro::Task<void> setReadingPane(bool value) = 0;
    virtual QCoro::Task<bool> inboxTabs() = 0;
    virtual QCoro::Task<void> setInboxTabs(bool value) = 0;
    virtual QCoro::Task<bool> menuPinned() = 0;
    virtual QCoro::Task<void> setMenuPinned(bool value) = 0;
    virtual QCoro::Task<std::optional<QString>> lastMailbox() = 0;
    virtual QCoro::Task<void> setLastMailbox(QString email) = 0;
};

} // namespace ostrel
