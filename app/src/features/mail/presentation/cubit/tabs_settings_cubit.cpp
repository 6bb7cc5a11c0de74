/*
 * Runs the changes of the tab settings page one at a time and publishes the configuration the
 * service answers with. Each public operation wraps its request in a function for `_run`, which
 * waits for its turn, calls the function, publishes the result and hands the turn on. `m_busy`
 * marks a taken turn and `m_waiting` holds the suspended requests in order of arrival. Sender
 * rules take the same path, so they do not overlap with tab changes.
 */
#include "features/mail/presentation/cubit/tabs_settings_cubit.h"

#include "core/async/guard.h"
#include "core/failure.h"

namespace ostrel {

QList<SenderRule> TabsSettingsState::rulesOf(const QString &tabId) const
{
    QList<SenderRule> rules;
    if (!config)
        return rules;
    for (const SenderRule &rule : config->rules) {
        if (rule.category == tabId)
            rules.append(rule);
    }
    return rules;
}

TabsSettingsCubit::TabsSettingsCubit(MailRepository &repository, QObject *parent)
    : Cubit<TabsSettingsState>(TabsSettingsState {}, parent)
    , m_repository(repository)
{ }

// Closing happens here, while `m_waiting` still exists; a base destructor would run after the
// queue is destroyed and would not reach this class's `close`.
TabsSettingsCubit::~TabsSettingsCubit()
{
    if (!isClosed())
        close();
}

void TabsSettingsCubit::close()
{
    Cubit<TabsSettingsState>::close();
    // Requests still waiting for their turn end now, without a request and without a result.
    std::deque<std::coroutine_handle<>> waiting;
    // The queue is emptied before anything resumes, so a resumed request cannot alter the list
    // being walked.
    waiting.swap(m_waiting);
    for (std::coroutine_handle<> handle : waiting)
        handle.resume();
}

// A free turn is taken at once, without suspending; otherwise `await_suspend` puts the request at
// the end of the queue.
bool TabsSettingsCubit::Turn::await_ready() const noexcept
{
    if (self->m_busy)
        return false;
    self->m_busy = true;
    return true;
}

void TabsSettingsCubit::Turn::await_suspend(std::coroutine_handle<> waiting)
{
    self->m_waiting.push_back(waiting);
}

// With A running and B and C waiting, the end of A resumes B and leaves C queued. Keeping `m_busy`
// set makes a request that arrives in between queue behind C.
void TabsSettingsCubit::_release()
{
    if (isClosed() || m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes straight to the next request; `m_busy` stays set.
    std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    next.resume();
}

QList<MailCategory> TabsSettingsCubit::_tabs() const
{
    return state().config ? state().config->tabs : MailCategory::builtins();
}

QCoro::Task<std::optional<QString>> TabsSettingsCubit::_run(Request request)
{
    auto guard = guardOf(this);
    if (!guard)
        co_return std::nullopt;
    co_await Turn { this };
    if (!guard)
        co_return std::nullopt;
    // Hands the turn on however this request ends, unless the holder is gone.
    struct Releaser
    {
        // A destructor does this because it also runs on an early return and on the rethrow below;
        // a missed release would leave every later request waiting.
        Guard<TabsSettingsCubit> guard;
        TabsSettingsCubit *self;
        ~Releaser()
        {
            if (guard)
                self->_release();
        }
    } releaser { guard, this };

    // The flag is set only while no configuration is held, so a page that already has its tabs
    // keeps them during a change.
    publish(TabsSettingsState { state().config, !state().config.has_value(), std::nullopt });
    try {
        TabsConfig config = co_await request();
        if (!guard)
            co_return std::nullopt;
        publish(TabsSettingsState { std::move(config), false, std::nullopt });
        co_return std::nullopt;
    } catch (const Failure &failure) {
        if (guard)
            publish(TabsSettingsState { state().config, false, failure.message() });
        co_return failure.message();
    } catch (const ProtocolError &) {
        // Not a service failure, but the page must not keep waiting for the answer.
        if (guard)
            publish(TabsSettingsState { state().config, false, texts::badAnswer });
        throw;
    }
}

// The operations below are plain functions handing their request to `_run`: the list of a
// change is built when its turn comes, from the configuration the earlier changes left.
QCoro::Task<std::optional<QString>> TabsSettingsCubit::_save(
    std::function<QList<MailCategory>()> build)
{
    MailRepository *repository = &m_repository;
    return _run([repository, build = std::move(build)]() { return repository->saveTabs(build()); });
}

QCoro::Task<std::optional<QString>> TabsSettingsCubit::load()
{
    MailRepository *repository = &m_repository;
    return _run([repository]() { return repository->tabs(); });
}

QCoro::Task<std::optional<QString>> TabsSettingsCubit::saveTab(MailCategory tab)
{
    // A tab without an id is new. It gets its id right away, not at its turn, so two new tabs
    // saved in a row differ.
    if (tab.id.isEmpty()) {
        tab.id = MailCategory::newIdPrefix + QString::number(m_newIds);
        m_newIds += 1;
        tab.hidden = false;
        return _save([this, tab]() {
            QList<MailCategory> tabs = _tabs();
            tabs.append(tab);
            return tabs;
        });
    }
    return _save([this, tab]() {
        QList<MailCategory> tabs = _tabs();
        // When an earlier change has removed this id, nothing matches and the list is saved as it
        // stands.
        for (MailCategory &existing : tabs) {
            if (existing.id == tab.id)
                existing = tab;
        }
        return tabs;
    });
}

QCoro::Task<std::optional<QString>> TabsSettingsCubit::deleteTab(MailCategory tab)
{
    return _save([this, id = tab.id]() {
        QList<MailCategory> tabs = _tabs();
        tabs.removeIf([&](const MailCategory &existing) { return existing.id == id; });
        return tabs;
    });
}

QCoro::Task<std::optional<QString>> TabsSettingsCubit::setHidden(MailCategory tab, bool hidden)
{
    // Only the id and the flag are captured, so other edits made to the tab by earlier changes
    // survive.
    return _save([this, id = tab.id, hidden]() {
        QList<MailCategory> tabs = _tabs();
        for (MailCategory &existing : tabs) {
            if (existing.id == id)
                existing.hidden = hidden;
        }
        return tabs;
    });
}

// The answer to a rule change is not used as a configuration, so the tabs are read again
// afterwards. Without a tab the sender's rule is forgotten.
QCoro::Task<TabsConfig> TabsSettingsCubit::_changeRule(
    QString sender, std::optional<MailCategory> tab)
{
    auto guard = guardOf(this);
    if (tab)
        co_await m_repository.moveSenderToCategory(sender, *tab);
    else
        co_await m_repository.forgetSender(sender);
    // The repository may be gone with the page; `_run` drops the empty answer.
    if (!guard)
        co_return TabsConfig {};
    co_return co_await m_repository.tabs();
}

QCoro::Task<std::optional<QString>> TabsSettingsCubit::addSender(QString sender, MailCategory tab)
{
    return _run([this, sender, tab]() { return _changeRule(sender, tab); });
}

QCoro::Task<std::optional<QString>> TabsSettingsCubit::removeSender(QString sender)
{
    return _run([this, sender]() { return _changeRule(sender, std::nullopt); });
}

} // namespace ostrel
