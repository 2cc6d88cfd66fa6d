#pragma once

#include "core/utils/json.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The devkit service back end as a real child process on loopback, with its HTTP addresses sharing one
// free port and its HTTPS addresses another. Control calls block (they are quick and local).
class DevkitService
{
public:
    struct Options {
        QStringList http{QStringLiteral("127.0.0.2")};
        QStringList https;
        QString secret = QStringLiteral("TestSecret0123456789abcdefghijklmnopqrst");
    };

    explicit DevkitService(Options options);
    DevkitService()
        : DevkitService(Options{})
    {
    }
    ~DevkitService();

    bool isRunning() const { return m_controlPort > 0; }
    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    const QString &secret() const { return m_options.secret; }

    // "http://127.0.0.2:<port>" + path
    QString httpUrl(const QString &address, const QString &path = {}) const;
    QString httpsUrl(const QString &address, const QString &path = {}) const;

    // The test CA that signed the service's certificate.
    static QString caFile();

    // Control API (see devkit/service/service.cpp for the shapes).
    void addRule(const Json &rule);
    void clearRules();
    Json requests();
    void clearRequests();
    void patchState(const Json &patch);
    void setListener(const QString &scheme, const QString &address, bool up);
    void reset();
    // The service's data as it is now (e-mail codes, Telegram sign-ins, QR transfers included).
    Json state();
    // Confirms a Telegram sign-in as the user would in the bot (the newest pending one by default).
    void confirmTelegram(const QString &startParam = {}, const QString &token = {});

private:
    Json call(const char *method, const std::string &path, const Json &body = nullptr);

    Options m_options;
    QProcess m_process;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_controlPort = 0;
};
