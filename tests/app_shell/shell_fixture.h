#pragma once

#include "core/config/app_config.h"
#include "core/utils/logger.h"
#include "core/utils/win_paths.h"
#include "platform/kelvo_dll.h"

#include "test_support.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

// Gives each test its own home (so its own app.log and key-value store) and restores the
// process-wide state afterwards: CTest runs test cases in parallel processes.
class ShellFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        AppConfig::resetForTests();
        AppLogger::resetForTests();
        KelvoDll::resetForTests();
    }

    void TearDown() override
    {
        AppLogger::resetForTests();
        AppConfig::resetForTests();
        KelvoDll::resetForTests();
        qputenv("HOME", savedHome);
    }

    // (level, message) of every line the bootstrap logged, in order.
    QList<std::pair<QString, QString>> logged(const QString &tag = QStringLiteral("Bootstrap")) const
    {
        static const QRegularExpression line(QStringLiteral(R"(^\S+ \[(\w+)\] \[(\w+)\] (.*)$)"));
        QList<std::pair<QString, QString>> result;
        const QString text = QString::fromUtf8(readFile(AppLogger::logFilePath()));
        for (const QString &l : text.split(QLatin1Char('\n'))) {
            const auto m = line.match(l);
            if (m.hasMatch() && m.captured(2) == tag)
                result.append({m.captured(1), m.captured(3)});
        }
        return result;
    }

    QTemporaryDir home;
    QByteArray savedHome;
};
