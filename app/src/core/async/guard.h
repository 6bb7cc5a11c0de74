#pragma once

#include "core/async/cubit.h"

#include <QPointer>

#include <type_traits>

namespace ostrel {

// Taken by a coroutine member before its first co_await and checked after every one: the
// object may have been deleted (or, for a state holder, closed) while the coroutine waited.
template<typename T>
class Guard
{
public:
    explicit Guard(T *object) : m_object(object) {}

    [[nodiscard]] bool alive() const
    {
        if (!m_object)
            return false;
        if constexpr (std::is_base_of_v<CubitBase, T>)
            return !m_object->isClosed();
        return true;
    }
    explicit operator bool() const { return alive(); }

private:
    QPointer<T> m_object;
};

template<typename T>
[[nodiscard]] Guard<T> guardOf(T *object)
{
    return Guard<T>(object);
}

} // namespace ostrel
