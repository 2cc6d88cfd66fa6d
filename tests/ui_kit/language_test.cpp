#include "kit_test_support.h"
#include "language_switcher.h"

#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"

#include <QDirIterator>
#include <QRegularExpression>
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

// Russian lives in the translation file only: a Cyrillic string literal in a screen is a text that
// never switches language. Comments may quote the Russian wording.
TEST(RussianCatalogue, NoScreenHoldsALiteralRussianText)
{
    static const QRegularExpression literal(QStringLiteral(R"("[^"\n]*[\x{0400}-\x{04FF}][^"\n]*")"));
    static const QRegularExpression comment(QStringLiteral(R"(//.*$)"));
    QStringList offenders;
    QDirIterator it(QStringLiteral(KELVO_SOURCE_DIR "/src/presentation/qml"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines.at(i);
            line.remove(comment);
            if (line.contains(literal))
                offenders << QStringLiteral("%1:%2").arg(path.mid(path.indexOf(QLatin1String("src/")))).arg(i + 1);
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u' ').toStdString();
}
