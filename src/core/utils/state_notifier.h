#pragma once

#include <QObject>
#include <QPointer>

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

// Points a watcher's `followed` at `holder`: the watcher stops hearing the holder it followed before and
// calls `onChange` on each state change of the new one. False when `holder` is already the one followed;
// the caller then has nothing to refresh.
template <class Holder, class Watcher>
bool followHolder(Watcher *watcher, QPointer<Holder> &followed, Holder *holder, void (Watcher::*onChange)())
{
    if (followed == holder)
        return false;
    if (followed)
        QObject::disconnect(followed, nullptr, watcher, nullptr);
    followed = holder;
    if (holder)
        QObject::connect(holder, &StateNotifierBase::stateChanged, watcher, onChange);
    return true;
}
