#pragma once

#include "core/config/program_settings.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

// One kind of traffic of the account: used and allowed, in gigabytes (2^30 bytes), and its name.
struct TvTrafficType {
    double used = 0;
    double limit = 0;
    QString name;
    friend bool operator==(const TvTrafficType &, const TvTrafficType &) = default;
};

struct TvTrafficData {
    std::optional<QString> planName;
    QList<TvTrafficType> kinds; // in the service's order
    friend bool operator==(const TvTrafficData &, const TvTrafficData &) = default;
};

enum class TvTrafficErrorKind { network, needsAuth, generic };

// "TvTrafficErrorKind.needsAuth"
QString toString(TvTrafficErrorKind kind);

class TvTrafficException : public std::runtime_error
{
public:
    explicit TvTrafficException(TvTrafficErrorKind kind);
    TvTrafficErrorKind kind() const { return m_kind; }

private:
    TvTrafficErrorKind m_kind;
};

// The account's traffic from the admin API ("/tv/traffic" with the account token). Throws
// TvTrafficException: network (no answer), needsAuth (401), generic (any other unexpected answer, a
// value of the wrong type included).
QCoro::Task<TvTrafficData> fetchTvTraffic(ProgramSettings settings, QString token, QString lang,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
