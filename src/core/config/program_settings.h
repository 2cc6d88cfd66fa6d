#pragma once

#include <QString>
#include <QStringList>

// Values supplied with the program: compiled-in defaults, optionally overridden by a
// "kelvo-settings.json" beside the executable (the devkit and the integration tests write one).
// It is the program's own file, never the user's; unknown keys are ignored.
struct ProgramSettings {
    // Main API base addresses in fallback order, each ending in "/api/".
    QStringList apiDomains;
    QStringList devApiDomains;
    // Admin API base addresses ending in "/api" (no trailing slash).
    QString adminApiUrl;
    QString devAdminApiUrl;
    // Sent as "X-App-Secret" to our own hosts only.
    QString appSecret;
    // Sent as `secret_code` with the QR transfer requests (128 lowercase hex digits).
    QString qrSecretCode;
    // Subscription hosts of the service, in mirror order: a trusted subscription is also tried on each
    // of the others, and only these receive the application secret (over HTTPS).
    QStringList trustedSubscriptionHosts;
    QString subscriptionMirrorHost; // unused: every trusted host already mirrors the others
    // Servers kept per key; a subscription that lists more keeps the first ones (with a warning).
    int maxServersPerKey = 5000;
    // Plain-HTTP connectivity probe answering 204.
    QString probeUrl;
    // Public web domain of the service (links, renewals).
    QString webDomain;
    // Web hosts whose addresses count as deep links into the client.
    QStringList deepLinkDomains;
    // Extra CA certificates (PEM file) trusted on top of the system's; empty in production.
    QString extraCaFile;
    // Update server (SFTP): host, port, user, private key path (OpenSSH, no pass phrase), the folder the
    // installers lie in (ends in "/"), and the host key's fingerprint ("SHA256:" + unpadded Base64, as
    // ssh-keygen -l prints it). Without a fingerprint the server is never trusted.
    QString sftpHost;
    int sftpPort = 22;
    QString sftpUser;
    QString sftpKeyPath;
    QString sftpRemoteFolder;
    QString sftpHostKeySha256;
    // Mirror of the installers over HTTPS: a base address ending in "/" that a file name is appended to.
    QString updateMirrorUrl;
    // Who must have signed an installer before it runs. Windows: the publisher named by its code
    // signature. Other systems: the Ed25519 public key (Base64) of the detached "<installer>.sig".
    QString installerPublisher;
    // Windows: the SHA-256 of the certificates the publisher signs with (hexadecimal); when given, the
    // installer's signing certificate must be one of them, not merely carry the publisher's name.
    QStringList installerSignerSha256;
    QString updateSigningKey;
    // The application's page in the store (the new-version notice of store installs).
    QString storePageUrl;
    // The two proxy programs; empty: "lib_win/…" beside the executable, else found on PATH.
    QString xrayPath;
    QString singBoxPath;
    // Built-in service links, replaced at run time by the admin API's answer (JSON "appLinks" object
    // with the service's own keys: "bot_link", "email", ...).
    QString botLink;
    QString email;
    QString supportLink;
    QString siteLink;
    QString loginLk;
    QString tgkLink;
    QString privacyPolicy;
    QString conditions;
    QString faqLink;
    QString buyLink;

    // The settings in force for this process (loaded once from beside the executable).
    static const ProgramSettings &instance();

    // Built-in defaults overlaid with the JSON file at `path` when it exists and parses.
    static ProgramSettings load(const QString &path);

    // Replaces the settings in force (tests and the devkit).
    static void setInstance(const ProgramSettings &settings);
};
