#pragma once

#include <QJSEngine>
#include <QPointer>

class QQmlEngine;

// Base of the QML singletons whose one instance the bootstrap creates and owns: the bootstrap calls
// setInstance() before the root view loads, and the engine's create() hands that instance out.
template <class T> class BootstrapSingleton
{
public:
    static void setInstance(T *instance) { slot() = instance; }

    static T *create(QQmlEngine *, QJSEngine *)
    {
        T *instance = slot();
        Q_ASSERT_X(instance, "BootstrapSingleton", "the instance is set before the root view loads");
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }

private:
    static QPointer<T> &slot()
    {
        static QPointer<T> instance;
        return instance;
    }
};
