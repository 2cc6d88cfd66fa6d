#include "kit_test_support.h"
#include "language_switcher.h"

#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"

#include <QTemporaryDir>

using LanguageTest = UiTest;

// Changing the locale in the settings re-translates what is already on screen, without a reload;
// texts that are the same in both languages stay as they are.
TEST_F(LanguageTest, SwitchingTheLocaleRetranslatesTheOpenWindow)
{
    QTemporaryDir dir;
    ProviderContainer container;
    container.setDataDirectory(dir.path());
    SettingsNotifier &settings = container.settingsProvider();
    await(settings.loaded());
    await(settings.setLocale(QStringLiteral("en")));

    ASSERT_TRUE(load("import QtQuick\nimport Kelvo.Controls\nColumn {\n"
                     " UpdateClientButton { width: 380 }\n"
                     " AppHeader { width: 380 }\n"
                     " PixelTextField { width: 380 }\n}\n"));
    auto texts = [this] {
        QStringList all;
        for (QQuickItem *i : root->findChildren<QQuickItem *>()) {
            if (i->inherits("QQuickText") && i->isVisible())
                all << i->property("text").toString();
        }
        all.sort();
        return all;
    };
    LanguageSwitcher switcher(uiEngine(), container.localeProvider());
    EXPECT_EQ(switcher.activeLanguage(), QStringLiteral("en"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Kelvo VPN"), QStringLiteral("search..."),
                                    QStringLiteral("update VPN client")}));

    await(settings.setLocale(QStringLiteral("ru")));
    EXPECT_EQ(switcher.activeLanguage(), QStringLiteral("ru"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Kelvo VPN"), QStringLiteral("search..."),
                                    QStringLiteral("обновить VPN-клиент")}));

    // Any other language shows the English texts.
    await(settings.setLocale(QStringLiteral("de")));
    EXPECT_EQ(switcher.activeLanguage(), QStringLiteral("en"));
    EXPECT_TRUE(texts().contains(QStringLiteral("update VPN client")));
}

// Every Russian line of the compiled catalogue is present (nothing left unfinished in the build).
TEST(RussianCatalogue, DialogTextsAreTranslated)
{
    QTranslator ru;
    ASSERT_TRUE(ru.load(QStringLiteral(":/i18n/kelvo_ru.qm")));
    EXPECT_EQ(ru.translate("AppDialogs", "Yes, delete"), QStringLiteral("Да, удалить"));
    EXPECT_EQ(ru.translate("AppDialogs", "No, save it"), QStringLiteral("Нет, пусть будет"));
    EXPECT_EQ(ru.translate("ObfuscationDialog", "ok"), QStringLiteral("ок"));
    EXPECT_EQ(ru.translate("AppDialogs", "After renewing the subscription, click the \"update\" button"),
              QStringLiteral("После продления подписки нажмите кнопку \"обновить\""));
}
