/*
 * Keeps each preference under a fixed key in a QSettings store. Flags are read through _readFlag,
 * every setter goes through _write, and lastMailbox does its own reading because it has no default
 * text. Each call gets its own store from the factory and drops it on return. The coroutines never
 * suspend, so the disk work is done on the calling thread before the task is handed back.
 */
#include "features/preferences/data/repositories/preferences_repository_impl.h"

namespace ostrel {

namespace {

// These texts are the stored format: changing one leaves the saved value behind, and reads give
// the default again.
const QString kReadingPane = QStringLiteral("reading_pane");
const QString kInboxTabs = QStringLiteral("inbox_tabs");
const QString kMenuPinned = QStringLiteral("menu_pinned");
const QString kLastMailbox = QStringLiteral("last_mailbox");

} // namespace

PreferencesRepositoryImpl::PreferencesRepositoryImpl(StoreFactory openStore)
    : m_openStore(std::move(openStore))
{
    // Calling an empty std::function throws std::bad_function_call, which the catch blocks below
    // would swallow, turning every read into its default.
    if (!m_openStore)
        m_openStore = [] { return std::make_unique<QSettings>(); };
}

bool PreferencesRepositoryImpl::_readFlag(const QString &key, bool fallback) const
{
    try {
        const std::unique_ptr<QSettings> store = m_openStore();
        if (!store || store->status() != QSettings::NoError)
            return fallback;
        // A key never written gives an invalid QVariant, which matches neither type below and ends
        // in the fallback.
        const QVariant value = store->value(key);
        // Text stores keep flags as "true"/"false"; anything else is unreadable.
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        // QVariant::toBool would take a text such as "off" for true; the exact comparison sends it
        // to the fallback instead.
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString();
            if (text == QLatin1String("true"))
                return true;
            if (text == QLatin1String("false"))
                return false;
        }
    } catch (const std::exception &) {
    }
    return fallback;
}

void PreferencesRepositoryImpl::_write(const QString &key, const QVariant &value) const
{
    try {
        const std::unique_ptr<QSettings> store = m_openStore();
        if (!store || store->status() != QSettings::NoError)
            return;
        store->setValue(key, value);
        store->sync();
    } catch (const std::exception &) {
    }
}

QCoro::Task<bool> PreferencesRepositoryImpl::readingPane()
{
    co_return _readFlag(kReadingPane, false);
}

QCoro::Task<void> PreferencesRepositoryImpl::setReadingPane(bool value)
{
    _write(kReadingPane, value);
    co_return;
}

QCoro::Task<bool> PreferencesRepositoryImpl::inboxTabs()
{
    co_return _readFlag(kInboxTabs, true);
}

QCoro::Task<void> PreferencesRepositoryImpl::setInboxTabs(bool value)
{
    _write(kInboxTabs, value);
    co_return;
}

QCoro::Task<bool> PreferencesRepositoryImpl::menuPinned()
{
    co_return _readFlag(kMenuPinned, true);
}

QCoro::Task<void> PreferencesRepositoryImpl::setMenuPinned(bool value)
{
    _write(kMenuPinned, value);
    co_return;
}

QCoro::Task<std::optional<QString>> PreferencesRepositoryImpl::lastMailbox()
{
    try {
        const std::unique_ptr<QSettings> store = m_openStore();
        if (store && store->status() == QSettings::NoError) {
            const QVariant value = store->value(kLastMailbox);
            // An empty text counts as no mailbox, so setLastMailbox with an empty string has the
            // effect of clearing it.
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                co_return value.toString();
        }
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> PreferencesRepositoryImpl::setLastMailbox(QString email)
{
    _write(kLastMailbox, email);
    co_return;
}

} // namespace ostrel
