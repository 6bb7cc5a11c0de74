#pragma once

#include <QObject>

#include <utility>

namespace ostrel {

// Non-template half of every state holder, so that views can connect to `changed` without
// knowing the state type.
class CubitBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] bool isClosed() const { return m_closed; }

    // After close nothing is published; subclasses cancel their subscriptions here.
    virtual void close() { m_closed = true; }

signals:
    void changed();

private:
    bool m_closed = false;
};

// A state holder: one immutable state value, replaced as a whole. Publishing a value equal
// to the current one, or publishing after close, does nothing.
template<typename State>
class Cubit : public CubitBase
{
public:
    explicit Cubit(State initial, QObject *parent = nullptr)
        : CubitBase(parent)
        , m_state(std::move(initial))
    {
    }

    [[nodiscard]] const State &state() const { return m_state; }

protected:
    void publish(State next)
    {
        if (isClosed() || next == m_state)
            return;
        m_state = std::move(next);
        emit changed();
    }

private:
    State m_state;
};

} // namespace ostrel
