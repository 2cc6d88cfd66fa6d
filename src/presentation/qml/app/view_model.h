#pragma once

#include "core/utils/state_notifier.h"

#include <QObject>
#include <QPointer>

// The base of every screen's view model. A screen creates its view model and hands it, as required
// properties, the holders it reads (Providers.*), the shared actions (Providers.keyActions), the dialogs
// (AppDialogs) and the router (Router); the view model never reaches for anything else. Each setter is
// one call of setHolder(). Texts the view model makes are made again after a change of language
// (retranslate()), as the screen's own qsTr() texts are.
class ViewModel : public QObject
{
    Q_OBJECT
public:
    explicit ViewModel(QObject *parent = nullptr);

Q_SIGNALS:
    // Something the screen handed over was replaced.
    void holdersChanged();

protected:
    // Points `slot` at `holder` and follows it: `onChange` runs now and on each of its state changes.
    template <class Holder, class Self> void setHolder(QPointer<Holder> &slot, Holder *holder, void (Self::*onChange)())
    {
        Self *self = static_cast<Self *>(this);
        if (!followHolder(self, slot, holder, onChange))
            return;
        (self->*onChange)();
        Q_EMIT holdersChanged();
    }

    // Keeps `object` (dialogs, router, shared actions): nothing to follow.
    template <class T> void setHolder(QPointer<T> &slot, T *object)
    {
        if (slot == object)
            return;
        slot = object;
        Q_EMIT holdersChanged();
    }

    // The language changed: emit the signals of the texts made here.
    virtual void retranslate() {}
};
