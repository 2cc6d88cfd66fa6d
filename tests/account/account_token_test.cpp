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
    std::optional<QString> storedToken() { return await(container->storageProvider().getString(u"tv-token"_qs)); }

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
    await(container->storageProvider().setString(u"tv-token"_qs, t));
    makeContainer();
    EXPECT_TRUE(account().state().signedIn);
    EXPECT_EQ(await(account().token()), t);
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
    EXPECT_TRUE(account().state().signedIn);
    EXPECT_EQ(modeOf(keyFile()), 0600);
}

TEST_F(AccountToken, SignOutForgetsTheAccountAndKeepsTheKeys)
{
    ASSERT_TRUE(await(keys().addKey(accountLink(1))));
    await(account().signIn(QString::fromStdString(token), u"user@kelvo.app"_qs));
    account().signOut();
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
    EXPECT_TRUE(log.contains(u"X-TV-Token: ***"_qs));
    EXPECT_FALSE(log.contains(QString::fromStdString(token))) << log.toStdString();
}

} // namespace
