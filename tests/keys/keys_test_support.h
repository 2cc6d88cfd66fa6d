#pragma once

#include "core/config/app_config.h"
#include "core/config/program_settings.h"
#include "core/utils/logger.h"

#include "devkit_service.h"
#include "test_support.h"

#include <QTemporaryDir>

// A devkit service on three HTTP addresses and two HTTPS ones, program settings that point at it,
// and the log written to a temporary file the test can read.
class ServiceTest : public ::testing::Test
{
protected:
    static inline const QString a2 = QStringLiteral("127.0.0.2");
    static inline const QString a3 = QStringLiteral("127.0.0.3");
    static inline const QString a4 = QStringLiteral("127.0.0.4");

    ServiceTest()
        : service(DevkitService::Options{{a2, a3, a4}, {a2, a3, a4}})
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(service.isRunning());
        ASSERT_TRUE(dir.isValid());
        AppConfig::resetForTests();
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
        ProgramSettings s = ProgramSettings::load(dir.filePath(QStringLiteral("none.json")));
        s.apiDomains = {service.httpUrl(a2, QStringLiteral("/api/")), service.httpUrl(a3, QStringLiteral("/api/")),
                        service.httpUrl(a4, QStringLiteral("/api/"))};
        s.adminApiUrl = service.httpUrl(a2, QStringLiteral("/api"));
        s.appSecret = service.secret();
        s.extraCaFile = DevkitService::caFile();
        s.trustedSubscriptionHosts = {a2, a3};
        ProgramSettings::setInstance(s);
        settings = s;
    }

    void TearDown() override
    {
        AppLogger::resetForTests();
        AppConfig::resetForTests();
        ProgramSettings::setInstance(ProgramSettings::load(dir.filePath(QStringLiteral("none.json"))));
    }

    QStringList logLines() const
    {
        return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("app.log"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Log lines that contain `part`, with their time stamp cut off ("[INFO] [API] ...").
    QStringList logged(const QString &part) const
    {
        QStringList out;
        for (const QString &line : logLines())
            if (line.contains(part))
                out << line.mid(line.indexOf(QLatin1Char('[')));
        return out;
    }
    // Addresses the service saw requests on, for one collapsed path, in order.
    QStringList hits(const std::string &path)
    {
        QStringList out;
        for (const Json &r : service.requests())
            if (r["path"] == path)
                out << r["scheme"].get<QString>() + QStringLiteral("://") + r["address"].get<QString>();
        return out;
    }

    DevkitService service;
    QTemporaryDir dir;
    ProgramSettings settings;
};
