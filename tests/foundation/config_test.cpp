#include "core/config/app_config.h"
#include "core/config/platform_config.h"
#include "core/config/program_settings.h"
#include "core/errors/failures.h"

#include "test_support.h"

namespace {

class InstallSourceTest : public ::testing::Test
{
protected:
    void SetUp() override { AppConfig::resetForTests(); }
    void TearDown() override { AppConfig::resetForTests(); }
};

TEST_F(InstallSourceTest, WithoutNativeSideFallsBackToSideload)
{
    await(AppConfig::initInstallSource());
    EXPECT_EQ(AppConfig::installSource(), InstallSource::sideload);
    EXPECT_FALSE(AppConfig::isPlayMarket());
}

TEST_F(InstallSourceTest, ChannelAnswersSelectTheirValue)
{
    struct Case {
        std::optional<QString> answer;
        InstallSource expected;
    };
    const Case cases[] = {
        {QStringLiteral("rustore"), InstallSource::rustore},
        {QStringLiteral("googlePlay"), InstallSource::googlePlay},
        {QStringLiteral("appGallery"), InstallSource::sideload}, // names no value
        {QStringLiteral("RuStore"), InstallSource::sideload},    // names are exact
        {std::nullopt, InstallSource::sideload},
    };
    for (const Case &c : cases) {
        AppConfig::resetForTests();
        AppConfig::setInstallSourceChannel(
            [answer = c.answer]() -> QCoro::Task<std::optional<QString>> { co_return answer; });
        await(AppConfig::initInstallSource());
        EXPECT_EQ(AppConfig::installSource(), c.expected) << c.answer.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST_F(InstallSourceTest, ChannelIsAskedOnceEvenAfterAFailure)
{
    int calls = 0;
    AppConfig::setInstallSourceChannel([&calls]() -> QCoro::Task<std::optional<QString>> {
        ++calls;
        throw std::runtime_error("no native side");
        co_return std::nullopt;
    });
    await(AppConfig::initInstallSource());
    AppConfig::setInstallSourceChannel([&calls]() -> QCoro::Task<std::optional<QString>> {
        ++calls;
        co_return QStringLiteral("googlePlay");
    });
    await(AppConfig::initInstallSource());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(AppConfig::installSource(), InstallSource::sideload);
}

TEST(AppConfigTest, EnvironmentPicksAddressesAndIntervals)
{
    AppConfig::resetForTests();
    const ProgramSettings s = ProgramSettings::load(QString());
    EXPECT_EQ(toString(AppConfig::environment()), QStringLiteral("AppEnvironment.production"));
    EXPECT_EQ(AppConfig::apiDomains(s).size(), 3);
    for (const QString &d : AppConfig::apiDomains(s))
        EXPECT_TRUE(d.startsWith(QStringLiteral("https://")) && d.endsWith(QStringLiteral("/api/"))) << d.toStdString();
    EXPECT_TRUE(AppConfig::adminApiUrl(s).endsWith(QStringLiteral("/api")));
    EXPECT_EQ(AppConfig::subscriptionRefreshInterval().count(), 3600);

    AppConfig::setEnvironment(AppEnvironment::development);
    EXPECT_EQ(AppConfig::apiDomains(s), s.devApiDomains);
    EXPECT_EQ(AppConfig::subscriptionRefreshInterval().count(), 300);
    EXPECT_EQ(AppConfig::adminApiUrl(s), s.devAdminApiUrl);
    EXPECT_NE(AppConfig::adminApiUrl(s), s.adminApiUrl);
    AppConfig::resetForTests();
}

TEST(ProgramSettingsTest, FileOverridesOnlyWhatItNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelvo-settings.json"));
    writeFile(path, R"({"apiDomains": ["https://127.0.0.2:1/api/"], "sftpPort": "not a number", "unknown": 1})");
    const ProgramSettings s = ProgramSettings::load(path);
    EXPECT_EQ(s.apiDomains, QStringList{QStringLiteral("https://127.0.0.2:1/api/")});
    EXPECT_EQ(s.sftpPort, 22); // mistyped entry keeps the built-in value
    EXPECT_EQ(s.appSecret.size(), 40);

    const ProgramSettings missing = ProgramSettings::load(dir.filePath(QStringLiteral("absent.json")));
    EXPECT_EQ(missing.apiDomains.size(), 3);
}

TEST(PlatformConfigTest, DetectAlwaysGivesWindows)
{
    const PlatformConfig c = await(PlatformConfig::detect());
    EXPECT_EQ(toString(c.type), QStringLiteral("PlatformType.windows"));
}

TEST(FailureTest, PrintedFormAndKinds)
{
    EXPECT_EQ(Failure::duplicateKey().toString(), QStringLiteral("Failure: Ключ уже добавлен (code: null)"));
    EXPECT_EQ(Failure(Failure::Kind::network, QStringLiteral("x"), QStringLiteral("42")).toString(),
              QStringLiteral("Failure: x (code: 42)"));
    EXPECT_EQ(Failure::subscriptionExpired().typeName(), QStringLiteral("SubscriptionExpiredFailure"));
    EXPECT_EQ(Failure::unknown().message(), QStringLiteral("Неизвестная ошибка"));
    EXPECT_EQ(Failure::keyValidation(QStringLiteral("Некорректный формат ответа")).typeName(),
              QStringLiteral("KeyValidationFailure"));
}

} // namespace
