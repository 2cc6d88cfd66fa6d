#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The service's description of one client version. Each field carries the name of its JSON key.
struct AppVersion {
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version)
    Q_PROPERTY(QString os MEMBER os)
    Q_PROPERTY(QStringList downloadUrls MEMBER downloadUrls)
    Q_PROPERTY(bool isStable MEMBER isStable)
    Q_PROPERTY(bool hasBeta MEMBER hasBeta)
    Q_PROPERTY(bool isBeta MEMBER isBeta)
    Q_PROPERTY(bool isForbidden MEMBER isForbidden)
    Q_PROPERTY(bool isUndesired MEMBER isUndesired)
    Q_PROPERTY(bool isDeprecated MEMBER isDeprecated)
    Q_PROPERTY(QString userMessage READ userMessageText)

public:
    QString version;          // version
    QString os;               // os
    QStringList downloadUrls; // download_urls
    bool isStable = false;    // is_stable
    bool hasBeta = false;     // has_beta
    bool isBeta = false;      // is_beta
    bool isForbidden = false; // is_forbidden
    bool isUndesired = false; // is_undesired
    bool isDeprecated = false;
    std::optional<QString> userMessage; // user_message (text or null)

    QString userMessageText() const { return userMessage.value_or(QString()); }
    // The first download address, or nothing when the list is empty.
    std::optional<QString> firstDownloadUrl() const
    {
        return downloadUrls.isEmpty() ? std::nullopt : std::optional<QString>(downloadUrls.constFirst());
    }

    // Nothing for anything but an object, and for an object with any key missing or of the wrong type
    // (a `download_urls` element that is not a text included).
    static std::optional<AppVersion> fromJson(const Json &map);

    friend bool operator==(const AppVersion &, const AppVersion &) = default;
};
