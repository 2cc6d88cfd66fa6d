#pragma once

#include <QObject>

#include <utility>

// Signals live in a non-template base because moc does not handle templates.
class StateNotifierBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Emitted after every replacement of the state record.
    void stateChanged();
};

// A state holder owns one immutable record and replaces it whole; watchers re-read state().
template <class State> class StateNotifier : public StateNotifierBase
{
public:
    explicit StateNotifier(State initial, QObject *parent = nullptr)
        : StateNotifierBase(parent)
        , m_state(std::move(initial))
    {
    }

    const State &state() const { return m_state; }

protected:
    void setState(State next)
    {
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    State m_state;
};
