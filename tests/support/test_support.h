#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <type_traits>

// Lets GoogleTest print Qt strings in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace testing_support {

// How long await() lets a task run before the test fails: far above any task of ours, far below
// CTest's own time-out.
inline constexpr std::chrono::seconds awaitBound{15};

template <class T> struct AwaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template <class T> QCoro::Task<> awaitRunner(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result = true;
        } else {
            state->result = co_await std::move(task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

// Runs a coroutine to completion on a local event loop and hands back its value or rethrows its
// exception (test code only; QCoro::waitFor never returns when the task throws). A task still running
// after `bound` fails the test and throws, so a hang costs seconds, not the whole suite.
template <class T> T await(QCoro::Task<T> &&task, std::chrono::milliseconds bound = awaitBound)
{
    auto state = std::make_shared<AwaitState<T>>();
    QEventLoop loop;
    // The runner holds the state, not this frame: it may finish after a bound has given up on it.
    auto runner = awaitRunner<T>(std::move(task), state);
    if (!state->done) {
        state->loop = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(bound);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        ADD_FAILURE() << "await: the task did not finish within " << bound.count() << " ms";
        throw std::runtime_error("await: the task did not finish in time");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

// Folder of the built devkit programs and libraries.
inline QString devkitDir() { return QStringLiteral(KELVO_BINARY_DIR "/devkit"); }

} // namespace testing_support

using namespace testing_support;
