/*
 * Signs in, restarts and signs out, then looks at the preferences file, the key file and the log
 * to pin down how the account token is kept. A restart is played by makeContainer(): the providers
 * are built again over the same store directory, so what a test sees afterwards has come from
 * disk. The earlier tests follow the stored value and the key file it depends on. The last two
 * switch to the development environment and search the log for the token after answers that echo
 * it.
 */
#include "account_fixture.h"

#include "data/datasources/local/storage_datasource.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

class AccountToken : public AccountTest
{
protected:
    QString keyFile() const { return storeDir() + u"/account.key"_qs; }
    QString storeFile() const { return storeDir() + u"/preferences.json"_qs; }
    Json storedJson() const { return json::parse(readFile(storeFile())).value_or(Json()); }
    // Gives the value as it lies in storage, prefix included, while account().token() gives the
    // opened one. It asks the current container, so after makeContainer() it reads through the new
    // one.
    std::optional<QString> storedToken() { return await(container->storageProvider().getString(u"tv-token"_qs)); }

    // The mask drops the file type bits: a regular file's 0100600 becomes 0600. A path that cannot
    // be examined gives -1, which equals no mode, so a missing file fails the comparison.
    static int modeOf(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
};

TEST_F(AccountToken, IsStoredProtectedForItsOwnerOnlyAndReadAfterARestart)
{
    const QString t = QString::fromStdString(token);
    await(account().signIn(t, u"user@kelvo.app"_qs));

    const std::optional<QString> stored = storedToken();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->startsWith(u"sbox1:"_qs));
    // Searches the whole file, so a clear copy under some other name would be found too.
    EXPECT_FALSE(readFile(storeFile()).contains(QByteArray::fromStdString(token)));
    EXPECT_EQ(modeOf(storeFile()), 0600);
    EXPECT_EQ(modeOf(keyFile()), 0600);

    makeContainer();
    EXPECT_TRUE(account().state().signedIn);
    EXPECT_EQ(account().state().name, u"user@kelvo.app"_qs);
    EXPECT_EQ(await(account().token()), t);
}

TEST_F(AccountToken, AValueStoredInTheClearIsReadAndStoredAgainProtected)
{
    const QString t = QString::fromStdString(token);
    // Writes past signIn(), which would have protected the value; this leaves the bare token under
    // the same name.
    await(container->storageProvider().setString(u"tv-token"_qs, t));
    makeContainer();
    EXPECT_TRUE(account().state().signedIn);
    EXPECT_EQ(await(account().token()), t);
    // Comes after the new container has loaded the account and token() has been read, since that
    // reading is what replaces the clear value.
    EXPECT_TRUE(storedToken()->startsWith(u"sbox1:"_qs));
    EXPECT_FALSE(readFile(storeFile()).contains(QByteArray::fromStdString(token)));
}

TEST_F(AccountToken, AValueThatCannotBeOpenedCountsAsNoTokenWithAWarning)
{
    await(account().signIn(QString::fromStdString(token), u"user@kelvo.app"_qs));
    // Another user's key, or a key lost: the stored value no longer opens.
    ASSERT_TRUE(QFile::remove(keyFile()));
    makeContainer();
    EXPECT_FALSE(account().state().signedIn);
    EXPECT_EQ(await(account().token()), std::nullopt);
    EXPECT_TRUE(logText().contains(u"[WARN] [EmailAuth] Не удалось расшифровать сохранённый токен аккаунта"_qs));

    // A damaged value likewise.
    await(container->storageProvider().setString(u"tv-token"_qs, u"sbox1:AAAA"_qs));
    EXPECT_EQ(await(account().token()), std::nullopt);
}

TEST_F(AccountToken, AKeyFileOthersCouldReadIsMadeOwnerOnly)
{
    await(account().signIn(QString::fromStdString(token), u"user@kelvo.app"_qs));
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile()).constData(), 0644), 0);
    makeContainer();
    // The key's content must survive the change of mode, or the stored token would no longer open
    // and the account would be signed out.
    EXPECT_TRUE(account().state().signedIn);
    EXPECT_EQ(modeOf(keyFile()), 0600);
}

TEST_F(AccountToken, SignOutForgetsTheAccountAndKeepsTheKeys)
{
    // Added before signing in, so the count of 1 after the restart shows that signing out left the
    // key list alone.
    ASSERT_TRUE(await(keys().addKey(accountLink(1))));
    await(account().signIn(QString::fromStdString(token), u"user@kelvo.app"_qs));
    account().signOut();
    // signOut() is not awaited, so the state is polled. Leaving on request must not set `expired`.
    ASSERT_TRUE(waitFor([&] { return !account().state().signedIn; }));
    EXPECT_FALSE(account().state().expired);
    makeContainer();
    EXPECT_FALSE(account().state().signedIn);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(keys().state().count(), 1);
}

// Development builds log every request and answer: the token is masked in each of them, in the
// headers, in a body the service echoes it in, and in the warning that quotes an unexpected answer.
TEST_F(AccountToken, NeverReachesTheLog)
{
    AppConfig::setEnvironment(AppEnvironment::development);
    // The raw string is cut in two to splice in the token, giving {"error":"odd","token":"..."}.
    // The odd statuses below make the service's answer get quoted in a warning.
    const std::string echo = R"({"error":"odd","token":")" + token + R"("})";
    service.addRule({{"path", "/api/tv/traffic"}, {"status", 418}, {"body", echo}, {"times", 1}});
    service.addRule({{"path", "/api/tv/auth/verify-email-code"}, {"status", 500}, {"body", echo}, {"times", 1}});
    await(account().api().verifyEmailCode(QString::fromStdString(email), u"000000"_qs));
    await(account().signIn(QString::fromStdString(token), QString::fromStdString(email)));
    EXPECT_THROW(await(account().fetchTraffic(u"en"_qs)), TvTrafficException);
    await(account().api().fetchTvKeys(QString::fromStdString(token), u"en"_qs));

    const QString log = logText();
    EXPECT_TRUE(log.contains(u"fetchTvTraffic unexpected status: 418"_qs)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"verifyEmailCode unexpected status: 500"_qs));
    // Shows that the header was logged with its value masked; without this, a log that left
    // headers out would pass the next check as well.
    EXPECT_TRUE(log.contains(u"X-TV-Token: ***"_qs));
    EXPECT_FALSE(log.contains(QString::fromStdString(token))) << log.toStdString();
}

// The answer that hands out the token, however it is written: the name escaped, the value of another
// type, or echoed in a header. The log masks the value wherever it appears; a token that is not a text
// is refused, never taken as its JSON text.
TEST_F(AccountToken, AHandedOutTokenIsMaskedByValueAndOnlyATextIsTaken)
{
    AppConfig::setEnvironment(AppEnvironment::development);
    struct Case {
        const char *what;
        std::string body;
        Json headers;
        // The text that must not be in the log, whether or not the call accepts it as a token.
        std::string secret;
        bool taken;
    };
    const std::string numeric = "73910284756102";
    const Case cases[] = {
        {"escaped name", R"({"\u0074oken":")" + token + R"("})", Json::object(), token, true},
        {"number", R"({"token":)" + numeric + "}", Json::object(), numeric, false},
        {"echoed in a header", R"({"token":")" + token + R"("})",
         Json{{"Set-Cookie", "session=" + token + "; HttpOnly"}}, token, true},
    };
    for (const Case &c : cases) {
        // A log file of its own for each case, so lines from one case cannot decide the next. It
        // has to be read before the logger is reset and the file removed.
        AppLogger::initializeAt(dir.filePath(QStringLiteral("case.log")));
        service.addRule({{"path", "/api/tv/auth/verify-email-code"},
                         {"status", 200},
                         {"body", c.body},
                         {"headers", c.headers},
                         {"times", 1}});
        const VerifyEmailCodeResult result =
            await(account().api().verifyEmailCode(QString::fromStdString(email), u"000000"_qs));
        EXPECT_EQ(result.token.has_value(), c.taken) << c.what;
        if (c.taken)
            EXPECT_EQ(result.token.value_or(QString()), QString::fromStdString(token)) << c.what;
        const QString log = logText();
        // Proves that the answer was logged at all, so the absence of the secret below means
        // masking.
        EXPECT_TRUE(log.contains(u"Response Text:"_qs)) << c.what;
        EXPECT_FALSE(log.contains(QString::fromStdString(c.secret))) << c.what << "\n" << log.toStdString();
        AppLogger::resetForTests();
        QFile::remove(dir.filePath(QStringLiteral("case.log")));
    }
}

} // namespace
