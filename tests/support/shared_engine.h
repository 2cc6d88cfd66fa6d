#pragma once

#include <QQmlEngine>

#include <gtest/gtest.h>

#include <functional>

// A QML engine shared by every test of an executable (the module's types register once), made on
// first use and deleted after the last test while the application still runs. Left alive to the
// end, it would take everything it holds past the leak check.
inline QQmlEngine &sharedTestEngine(const std::function<void(QQmlEngine &)> &prepare)
{
    struct Owner : ::testing::Environment {
        void TearDown() override
        {
            delete engine;
            engine = nullptr;
        }
        QQmlEngine *engine = nullptr;
    };
    static Owner *owner = [&] {
        auto *o = new Owner;
        o->engine = new QQmlEngine;
        prepare(*o->engine);
        ::testing::AddGlobalTestEnvironment(o);
        return o;
    }();
    return *owner->engine;
}
