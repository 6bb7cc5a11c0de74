#pragma once

#include "core/failure.h"

#include <QString>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace ostrel::test {

// The result of a fake call that gives nothing.
struct Done
{
};

// The calls a fake repository received, each waiting until the test answers it, in any order.
// Answering resumes the caller at once, inside `answer`, so a test decides exactly when and in
// which order answers arrive. Calls still open when the fake goes away end with a Failure, so
// that no waiting coroutine is left behind.
template<typename T>
class PendingCalls
{
public:
    // A value, a Failure, or any other error (e.g. a ProtocolError) to throw.
    using Result = std::variant<T, Failure, std::exception_ptr>;

    struct Slot
    {
        std::optional<Result> result;
        std::coroutine_handle<> waiter;
    };

    struct Awaiter
    {
        std::shared_ptr<Slot> slot;
        bool await_ready() const noexcept { return slot->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { slot->waiter = waiter; }
        T await_resume()
        {
            if (const auto *failure = std::get_if<Failure>(&*slot->result))
                throw *failure;
            if (const auto *error = std::get_if<std::exception_ptr>(&*slot->result))
                std::rethrow_exception(*error);
            return std::get<T>(std::move(*slot->result));
        }
    };

    PendingCalls() = default;
    PendingCalls(const PendingCalls &) = delete;
    PendingCalls &operator=(const PendingCalls &) = delete;
    ~PendingCalls()
    {
        while (!m_open.empty())
            answer(Failure(QStringLiteral("fake gone")));
    }

    // What a fake's method awaits; `label` records the call's arguments.
    Awaiter call(const QString &label = {})
    {
        labels << label;
        auto slot = std::make_shared<Slot>();
        if (!m_preset.empty()) {
            slot->result = std::move(m_preset.front());
            m_preset.pop_front();
        } else {
            m_open.push_back(slot);
        }
        return Awaiter{slot};
    }

    // The next call answers at once with this.
    void preset(Result result) { m_preset.push_back(std::move(result)); }

    [[nodiscard]] int open() const { return int(m_open.size()); }

    // Answers the index-th call still open (0 = the oldest).
    void answer(Result result, int index = 0)
    {
        std::shared_ptr<Slot> slot = m_open.at(index);
        m_open.erase(m_open.begin() + index);
        slot->result = std::move(result);
        if (slot->waiter)
            slot->waiter.resume();
    }

    QStringList labels; // every call, in order

private:
    std::deque<std::shared_ptr<Slot>> m_open;
    std::deque<Result> m_preset;
};

} // namespace ostrel::test
