#pragma once

#include "features/preferences/domain/preferences_repository.h"

#include <QSettings>

#include <functional>
#include <memory>

namespace ostrel {

// The preferences over QSettings. Every operation opens the store afresh, so a value that
// could not be written is not seen by later reads.
class PreferencesRepositoryImpl : public PreferencesRepository
{
public:
    using StoreFactory = std::function<std::unique_ptr<QSettings>()>;

    // Without a factory: the platform's native per-user store of this application.
    explicit PreferencesRepositoryImpl(StoreFactory openStore = {});

    QCoro::Task<bool> readingPane() override;
    QCoro::Task<void> setReadingPane(bool value) override;
    QCoro::Task<bool> inboxTabs() override;
    QCoro::Task<void> setInboxTabs(bool value) override;
    QCoro::Task<bool> menuPinned() override;
    QCoro::Task<void> setMenuPinned(bool value) override;
    QCoro::Task<std::optional<QString>> lastMailbox() override;
    QCoro::Task<void> setLastMailbox(QString email) override;

private:
    [[nodiscard]] bool _readFlag(const QString &key, bool fallback) const;
    void _write(const QString &key, const QVariant &value) const;

    StoreFactory m_openStore;
};

} // namespace ostrel
