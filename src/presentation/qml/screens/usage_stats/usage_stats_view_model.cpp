/*
 * Fetches the account's traffic and turns it into ready texts for the cards. fetch() clears the
 * old result, takes a new generation number and starts doFetch(), which stores the answer only if
 * its number is still the newest. A change of status or data is followed by rebuildStats() and
 * then changed(), so the view reads cards that match the status. A refused sign-in can lead on to
 * a dialog and the sign-in page.
 */
#include "usage_stats_view_model.h"

#include "core/router/routes.h"
#include "link_opener.h"

#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// One decimal, without a final ".0".
QString oneDecimal(double value)
{
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

QString wholeNumber(double value) { return QString::number(std::round(value), 'f', 0); }

} // namespace

UsageStatsViewModel::UsageStatsViewModel(QObject *parent)
    : ViewModel(parent)
{
}

QString UsageStatsViewModel::formatUsed(double gigabytes)
{
    // 12.5 gives "13" and 9.94 gives "9.9"; 9.96 still takes the decimal branch, but rounds to
    // 10.0 and shows as "10".
    return gigabytes >= 10 ? wholeNumber(gigabytes) : oneDecimal(gigabytes);
}

QString UsageStatsViewModel::formatLimit(double gigabytes)
{
    // The unit is chosen before rounding: 1023.6 gives "1024GB", 1024 gives "1TB" and 1536 gives
    // "1.5TB".
    if (gigabytes < 1024)
        return wholeNumber(gigabytes) + QStringLiteral("GB");
    return oneDecimal(gigabytes / 1024) + QStringLiteral("TB");
}

QVariantList UsageStatsViewModel::stats() const
{
    QVariantList list;
    for (const UsageStat &s : m_stats)
        list.append(QVariant::fromValue(s));
    return list;
}

QString UsageStatsViewModel::planName() const
{
    if (m_status == Status::Loaded && m_data && m_data->planName)
        return *m_data->planName;
    return QStringLiteral("—");
}

void UsageStatsViewModel::rebuildStats()
{
    m_stats.clear();
    if (m_status == Status::Loaded && m_data) {
        for (const TvTrafficType &kind : m_data->kinds)
            m_stats.append({formatUsed(kind.used),
                            QStringLiteral("/ ") + formatLimit(kind.limit) + QLatin1Char(' ') + kind.name,
                            tr("traffic bandwidth")});
    }
}

void UsageStatsViewModel::retranslate()
{
    // The card labels were translated when the cards were built, so a new language needs them
    // built again.
    rebuildStats();
    Q_EMIT changed();
}

// A fetch already started in the current language stops another one here; generation 0 means that
// none was started yet.
void UsageStatsViewModel::fetchWhenReady()
{
    // Once both are handed over, and again when the language changes.
    if (!m_account || !m_settings || (m_generation > 0 && m_settings->state().locale == m_lang))
        return;
    fetch();
}

void UsageStatsViewModel::fetch()
{
    if (!m_account || !m_settings)
        return;
    m_lang = m_settings->state().locale;
    // The loading state is set before doFetch(), which runs at once up to its first wait and may
    // even end there; set later, it would overwrite the result.
    m_status = Status::Loading;
    m_data.reset();
    rebuildStats();
    Q_EMIT changed();
    doFetch(++m_generation, m_lang);
}

void UsageStatsViewModel::retry() { fetch(); }

QCoro::Task<> UsageStatsViewModel::doFetch(int generation, QString lang)
{
    QPointer<UsageStatsViewModel> self(this);
    QPointer<AccountNotifier> account = m_account;
    std::optional<TvTrafficData> data;
    std::optional<TvTrafficErrorKind> failure;
    try {
        data = co_await account->fetchTraffic(lang);
    } catch (const TvTrafficException &e) {
        failure = e.kind();
    } catch (const std::exception &) {
        failure = TvTrafficErrorKind::generic;
    }
    // A newer fetch started during the wait makes this answer void. self is tested first, as
    // m_generation can be read only while the object lives.
    if (!self || generation != m_generation)
        co_return;
    m_data = std::move(data);
    m_status = !failure                                    ? Status::Loaded
               : *failure == TvTrafficErrorKind::needsAuth ? Status::NeedsAuth
                                                           : Status::Failed;
    rebuildStats();
    Q_EMIT changed();
    Q_EMIT fetched();
    // Told on the next turn: without a token the fetch ends at once, while the screen may still be
    // handing over its holders (the dialogs among them).
    if (m_status == Status::NeedsAuth && m_account && (m_account->state().expired || m_account->state().unreadable))
        QTimer::singleShot(0, this, [this] { tellSignedOut(); });
}

QCoro::Task<> UsageStatsViewModel::tellSignedOut()
{
    QPointer<UsageStatsViewModel> self(this);
    if (!m_dialogs)
        co_return;
    // Shared by the button's callback and this coroutine. It stays false unless "sign in" is
    // pressed, and then no page is opened.
    auto signIn = std::make_shared<bool>(false);
    QList<AppDialogButton> buttons{{tr("sign in"), [signIn] { *signIn = true; }}, {tr("close"), {}}};
    // A sign-in this computer can no longer open is named as such: the user did not sign out.
    QString message = m_account && m_account->state().unreadable
                          ? tr("The saved sign-in could not be opened: its key file (account.key) is missing or was "
                               "replaced. Please sign in again.")
                          : tr("The service no longer accepts this sign-in. Please sign in again.");
    QString title = tr("Signed out");
    co_await m_dialogs->showInformDialog(std::move(message), std::move(buttons), std::move(title));
    if (self && *signIn && m_router)
        m_router->push(AppRoutes::auth());
}

void UsageStatsViewModel::footerAction()
{
    if (m_status == Status::NeedsAuth) {
        if (m_router)
            m_router->push(AppRoutes::auth());
        return;
    }
    if (!m_links || !m_dialogs)
        return;
    const QUrl url(m_links->state().loginLk);
    const QString scheme = url.scheme().toLower();
    // Only web addresses reach the opener; a link with another scheme does nothing.
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        m_dialogs->links().openUrl(url);
}

void UsageStatsViewModel::back()
{
    if (m_router)
        m_router->back();
}
