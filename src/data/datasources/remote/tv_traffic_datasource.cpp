/*
 * Fetches an account's traffic figures and converts the JSON answer into TvTrafficData. The
 * request goes through postAccountCall; the status then decides between parsing and an error.
 * Unlike the calls of TvAuthApi, failures leave as TvTrafficException, whose kind separates
 * transport trouble, a rejected token and an unusable answer. Missing fields get defaults, while a
 * figure of the wrong type rejects the whole answer.
 */
#include "data/datasources/remote/tv_traffic_datasource.h"

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/tv_auth_api.h"

namespace {

const QString kTag = QStringLiteral("TvTraffic");
// 1024 * 1024 * 1024, so 2684354560 bytes come out as 2.5.
constexpr double bytesPerGigabyte = 1073741824.0;

// Bytes when they are a number, else gigabytes when they are, else 0. Another type is an answer we
// cannot read.
double gb(const Json &item, const char *bytesKey, const char *gbKey)
{
    auto number = [&](const char *key) -> std::optional<double> {
        const auto it = item.find(key);
        if (it == item.end() || it->is_null())
            return std::nullopt;
        // The exception is caught in fetchTvTraffic, which reports it as the generic kind; showing
        // 0 instead would pass off an unreadable figure as a real one.
        if (!it->is_number())
            throw std::invalid_argument(std::string(key) + " is not a number");
        return it->get<double>();
    };
    // Tests for presence, not for a value above zero: a byte count of 0 still wins over the
    // gigabyte field.
    if (const std::optional<double> bytes = number(bytesKey))
        return *bytes / bytesPerGigabyte;
    return number(gbKey).value_or(0);
}

QString textOr(const Json &item, const char *key)
{
    const auto it = item.find(key);
    if (it == item.end() || it->is_null())
        return {};
    return it->is_string() ? it->get<QString>() : QString::fromStdString(it->dump());
}

const Json &memberOrNull(const Json &object, const char *key)
{
    // Static so that the returned reference stays valid after the call. Otherwise the result
    // points into `object`, which has to outlive it and must be a JSON object.
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

} // namespace

QString toString(TvTrafficErrorKind kind)
{
    // Indexed by the enum's value, so the order here must follow the declaration of
    // TvTrafficErrorKind.
    static const char *names[] = {"network", "needsAuth", "generic"};
    return QStringLiteral("TvTrafficErrorKind.") + QLatin1String(names[int(kind)]);
}

TvTrafficException::TvTrafficException(TvTrafficErrorKind kind)
    : std::runtime_error(::toString(kind).toStdString())
    , m_kind(kind)
{
}

QCoro::Task<TvTrafficData> fetchTvTraffic(ProgramSettings settings, QString token, QString lang,
                                          std::chrono::milliseconds timeout)
{
    // Declared outside the try so that this block covers the transport alone; the kinds thrown
    // further down aren't turned into network errors.
    HttpResponse response;
    try {
        response = co_await postAccountCall(std::move(settings), QStringLiteral("/tv/traffic"), QByteArrayLiteral("{}"),
                                            token, timeout);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("fetchTvTraffic failed"), kTag, errorText(e));
        throw TvTrafficException(TvTrafficErrorKind::network);
    }
    if (response.statusCode == 401)
        throw TvTrafficException(TvTrafficErrorKind::needsAuth);
    const std::optional<Json> body = response.json();
    if (response.statusCode == 200 && body && body->is_object()) {
        try {
            TvTrafficData data;
            const Json &tariff = memberOrNull(*body, "tariff");
            if (tariff.is_object()) {
                const QString name = pickTranslation(memberOrNull(tariff, "translations"), lang, QString());
                // The fallback was empty, so an empty name means no usable translation, and
                // planName keeps its default.
                if (!name.isEmpty())
                    data.planName = name;
            }
            const Json &kinds = memberOrNull(*body, "traffic_types");
            if (kinds.is_array()) {
                for (const Json &item : kinds) {
                    if (!item.is_object())
                        continue;
                    TvTrafficType kind;
                    kind.used = gb(item, "used_bytes", "used_gb");
                    kind.limit = gb(item, "limit_bytes", "limit_gb");
                    // Without a fitting translation the type's key becomes the name, so the entry
                    // is kept even when it has no readable title.
                    kind.name = pickTranslation(memberOrNull(item, "translations"), lang, textOr(item, "type_key"));
                    data.kinds.append(std::move(kind));
                }
            }
            co_return data;
        } catch (const std::invalid_argument &e) {
            AppLogger::error(QStringLiteral("fetchTvTraffic failed"), kTag, QString::fromUtf8(e.what()));
            throw TvTrafficException(TvTrafficErrorKind::generic);
        }
    }
    // Reached by statuses other than 200 and 401, and by a 200 whose body isn't a JSON object.
    AppLogger::warning(QStringLiteral("fetchTvTraffic unexpected status: ") + QString::number(response.statusCode)
                           + QStringLiteral(", body: ") + maskedBody(response.body),
                       kTag);
    throw TvTrafficException(TvTrafficErrorKind::generic);
}
