/*
 * Builds the program's settings in layers and keeps one set in force for the process. load()
 * starts from the compiled-in values and lays the JSON file over them key by key, so a partial or
 * partly mistyped file changes only what it states correctly. instance() loads on first use and
 * setInstance() replaces the result; both go through install(), which gives the secrets to the
 * logger before the settings become current.
 */
#include "core/config/program_settings.h"

#include "core/utils/json.h"
#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace {

ProgramSettings defaults()
{
    // Fields not assigned below keep their member initialisers, such as port 22 and 5000 servers
    // per key, or stay empty until the file supplies them.
    ProgramSettings s;
    s.apiDomains = {QStringLiteral("https://api.kelvo.app/api/"), QStringLiteral("https://api2.kelvo.app/api/"),
                    QStringLiteral("https://api3.kelvo.app/api/")};
    s.devApiDomains = {QStringLiteral("https://dev-api.kelvo.app/api/")};
    s.adminApiUrl = QStringLiteral("https://admin.kelvo.app/api");
    s.devAdminApiUrl = QStringLiteral("https://dev-admin.kelvo.app/api");
    s.appSecret = QStringLiteral("K3lv0VpnDesktopClientSecret0123456789abc");
    s.qrSecretCode = QStringLiteral("a7b1f6d39bcad00084f1f4547e808002917acadf555224cc225f2ab023eabd9367ef675bfedf48a681"
                                    "5464608e2f4806ba5a811747ba9b172c47ce8376168441");
    s.trustedSubscriptionHosts = {QStringLiteral("sub.kelvo.app"),  QStringLiteral("sub2.kelvo.app"),
                                  QStringLiteral("sub3.kelvo.app"), QStringLiteral("kelvo.app"),
                                  QStringLiteral("kelvo.net"),      QStringLiteral("kelvo.cloud"),
                                  QStringLiteral("kelvovpn.com"),   QStringLiteral("kelvo-sub.com"),
                                  QStringLiteral("kelvo-cdn.net"),  QStringLiteral("kelvo.link")};
    s.subscriptionMirrorHost = QStringLiteral("mirror.kelvo.app");
    s.probeUrl = QStringLiteral("http://cp.cloudflare.com/generate_204");
    s.webDomain = QStringLiteral("kelvo.app");
    s.deepLinkDomains = {QStringLiteral("kelvo.app"), QStringLiteral("www.kelvo.app")};
    s.sftpHost = QStringLiteral("updates.kelvo.app");
    s.sftpUser = QStringLiteral("ruderiri");
    s.sftpRemoteFolder = QStringLiteral("/files/");
    s.updateMirrorUrl = QStringLiteral("https://updates.kelvo.app/");
    s.installerPublisher = QStringLiteral("Kelvo VPN");
    s.storePageUrl = QStringLiteral("https://kelvo.app/download");
    s.botLink = QStringLiteral("https://t.me/kelvo_vpn_bot");
    s.email = QStringLiteral("support@kelvo.app");
    s.supportLink = QStringLiteral("https://t.me/kelvo_support");
    s.siteLink = QStringLiteral("https://kelvo.app");
    s.loginLk = QStringLiteral("https://kelvo.app/account");
    s.tgkLink = QStringLiteral("https://t.me/kelvo_news");
    s.privacyPolicy = QStringLiteral("https://kelvo.app/privacy");
    s.conditions = QStringLiteral("https://kelvo.app/terms");
    s.faqLink = QStringLiteral("https://kelvo.app/faq");
    s.buyLink = QStringLiteral("https://kelvo.app/buy");
    return s;
}

// Copies one entry into its field. A missing or null entry leaves the field alone, so null cannot
// be used to clear a value; an empty string can. A list replaces the built-in list whole: a file
// with one address in "apiDomains" leaves one, not four.
template <class T> void overlay(const Json &j, const char *key, T &field)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return;
    try {
        // The conversion finishes before the assignment, so when it throws the field still holds
        // its complete earlier value.
        field = it->template get<T>();
    } catch (const Json::exception &) {
        // A mistyped entry keeps the built-in value.
    }
}

// A function-local static starts out null, which is how instance() knows that nothing has been
// loaded yet.
std::unique_ptr<ProgramSettings> &current()
{
    static std::unique_ptr<ProgramSettings> settings;
    return settings;
}

// The secrets of the settings in force never reach the log.
void install(std::unique_ptr<ProgramSettings> settings)
{
    // Registered before the swap, so the logger has the secrets by the time instance() can hand
    // them out.
    AppLogger::setSecrets(QStringLiteral("program-settings"), {settings->appSecret, settings->qrSecretCode});
    // Destroys the previous settings object, which ends the life of references obtained from
    // instance() earlier.
    current() = std::move(settings);
}

} // namespace

// Does not touch the settings in force; it only returns a value, which instance() then installs. A
// file that cannot be opened, does not parse or has something other than an object at its root
// yields the plain defaults.
ProgramSettings ProgramSettings::load(const QString &path)
{
    ProgramSettings s = defaults();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return s;
    const auto parsed = json::parse(file.readAll());
    if (!parsed || !parsed->is_object())
        return s;
    const Json &j = *parsed;
    overlay(j, "apiDomains", s.apiDomains);
    overlay(j, "devApiDomains", s.devApiDomains);
    overlay(j, "adminApiUrl", s.adminApiUrl);
    overlay(j, "devAdminApiUrl", s.devAdminApiUrl);
    overlay(j, "appSecret", s.appSecret);
    overlay(j, "qrSecretCode", s.qrSecretCode);
    overlay(j, "trustedSubscriptionHosts", s.trustedSubscriptionHosts);
    overlay(j, "subscriptionMirrorHost", s.subscriptionMirrorHost);
    overlay(j, "maxServersPerKey", s.maxServersPerKey);
    // A number of the right type can still be unusable: 0 or -3 returns to 5000, while 1 is
    // accepted. There is no upper bound here.
    if (s.maxServersPerKey < 1)
        s.maxServersPerKey = defaults().maxServersPerKey;
    overlay(j, "probeUrl", s.probeUrl);
    overlay(j, "webDomain", s.webDomain);
    overlay(j, "deepLinkDomains", s.deepLinkDomains);
    overlay(j, "extraCaFile", s.extraCaFile);
    overlay(j, "sftpHost", s.sftpHost);
    overlay(j, "sftpPort", s.sftpPort);
    overlay(j, "sftpUser", s.sftpUser);
    overlay(j, "sftpKeyPath", s.sftpKeyPath);
    overlay(j, "sftpHostKeySha256", s.sftpHostKeySha256);
    overlay(j, "sftpRemoteFolder", s.sftpRemoteFolder);
    overlay(j, "updateMirrorUrl", s.updateMirrorUrl);
    overlay(j, "installerPublisher", s.installerPublisher);
    overlay(j, "installerSignerSha256", s.installerSignerSha256);
    overlay(j, "updateSigningKey", s.updateSigningKey);
    overlay(j, "storePageUrl", s.storePageUrl);
    overlay(j, "xrayPath", s.xrayPath);
    overlay(j, "singBoxPath", s.singBoxPath);
    // The links sit in a nested object with snake_case keys. If "appLinks" is absent or not an
    // object, all the built-in links stay; otherwise each key is overlaid separately, so giving
    // only "email" changes only that.
    if (const auto links = j.find("appLinks"); links != j.end() && links->is_object()) {
        overlay(*links, "bot_link", s.botLink);
        overlay(*links, "email", s.email);
        overlay(*links, "support_link", s.supportLink);
        overlay(*links, "site_link", s.siteLink);
        overlay(*links, "login_lk", s.loginLk);
        overlay(*links, "tgk_link", s.tgkLink);
        overlay(*links, "privacy_policy", s.privacyPolicy);
        overlay(*links, "conditions", s.conditions);
        overlay(*links, "faq_link", s.faqLink);
        overlay(*links, "buy_link", s.buyLink);
    }
    return s;
}

const ProgramSettings &ProgramSettings::instance()
{
    auto &s = current();
    if (!s) {
        // applicationDirPath() needs the application object, so make the first call after
        // QCoreApplication exists. That call decides which file is read, because the result is
        // kept until setInstance().
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        install(std::make_unique<ProgramSettings>(load(dir + QStringLiteral("/kelvo-settings.json"))));
    }
    return *s;
}

void ProgramSettings::setInstance(const ProgramSettings &settings)
{
    // The copy is made before install() frees the old object, so passing instance() itself works.
    install(std::make_unique<ProgramSettings>(settings));
}
