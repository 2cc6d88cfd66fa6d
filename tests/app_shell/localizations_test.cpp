/*
 * Checks which language codes have a catalogue of texts, and that AppLocalizations follows the
 * language kept in the settings. The two sides treat an unsupported code differently: the static
 * lookup() throws, while a live object falls back to English. The live test changes the locale
 * only through the settings provider and awaits each change before reading the result.
 */
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/qml/app/app_localizations.h"

#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

struct LanguageCase {
    const char *code;
    std::optional<AppLocalizations::Catalogue> catalogue; // nothing: not supported
};

class LocalizationsDelegate : public ::testing::TestWithParam<LanguageCase>
{};

TEST_P(LocalizationsDelegate, SupportsEnglishAndRussianOnly)
{
    const QString code = QString::fromLatin1(GetParam().code);
    EXPECT_EQ(AppLocalizations::isSupported(code), GetParam().catalogue.has_value()) << GetParam().code;
    if (GetParam().catalogue) {
        EXPECT_EQ(AppLocalizations::lookup(code), *GetParam().catalogue);
    } else {
        // Caught by hand because the message matters too: it must name the refused code. FAIL()
        // leaves the function at once if nothing was thrown.
        try {
            AppLocalizations::lookup(code);
            FAIL() << "no error for " << GetParam().code;
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(GetParam().code), std::string::npos) << e.what();
        }
    }
}

// The language part alone decides, in either letter case and with '_' or '-' before the region:
// "en_US" gives en, "ru-RU" gives ru.
INSTANTIATE_TEST_SUITE_P(Table, LocalizationsDelegate,
                         ::testing::Values(LanguageCase{"en", AppLocalizations::Catalogue::en},
                                           LanguageCase{"en_US", AppLocalizations::Catalogue::en},
                                           LanguageCase{"RU", AppLocalizations::Catalogue::ru},
                                           LanguageCase{"ru-RU", AppLocalizations::Catalogue::ru},
                                           LanguageCase{"uk", std::nullopt}, LanguageCase{"de", std::nullopt},
                                           // A deprecated code is read as its current one, which is neither.
                                           LanguageCase{"iw", std::nullopt}, LanguageCase{"", std::nullopt}));

TEST(LocalizationsTest, FollowsTheSettingsLanguageLive)
{
    QTemporaryDir dir;
    ProviderContainer container;
    container.setDataDirectory(dir.path());
    await(container.settingsProvider().loaded());
    // Starts from a known language, so the test does not depend on the default.
    await(container.settingsProvider().setLocale(QStringLiteral("en")));
    AppLocalizations localizations(container.localeProvider());
    // Attached after the first setLocale, so the single change counted below is the switch from
    // "en" to "ru".
    QSignalSpy changes(&localizations, &AppLocalizations::languageChanged);
    EXPECT_FALSE(localizations.isRussian());

    await(container.settingsProvider().setLocale(QStringLiteral("ru")));
    EXPECT_TRUE(localizations.isRussian());
    EXPECT_EQ(localizations.languageCode(), QStringLiteral("ru"));
    EXPECT_EQ(changes.size(), 1);

    // A language the program has no catalogue for shows the English texts.
    await(container.settingsProvider().setLocale(QStringLiteral("de")));
    EXPECT_FALSE(localizations.isRussian());
}

} // namespace
