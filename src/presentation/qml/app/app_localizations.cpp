/*
 * Reduces the chosen locale to one of two catalogues, English or Russian. The code held by the
 * locale notifier is normalised by canonicalLanguage(), and both the support test and the lookup
 * work on that form. Each change of the locale is passed on as languageChanged, which makes QML
 * read both properties again.
 */
#include "app_localizations.h"

#include "presentation/providers/settings/settings_provider.h"

#include <QHash>
#include <QJSEngine>

#include <stdexcept>

AppLocalizations::AppLocalizations(LocaleNotifier &locale, QObject *parent)
    : QObject(parent)
    , m_locale(&locale)
{
    connect(&locale, &StateNotifierBase::stateChanged, this, &AppLocalizations::languageChanged);
}

QString AppLocalizations::canonicalLanguage(const QString &languageCode)
{
    // The deprecated ISO 639 codes that locale data still maps to their current ones.
    static const QHash<QString, QString> replaced = {
        {QStringLiteral("in"), QStringLiteral("id")},  {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")},  {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},  {QStringLiteral("no"), QStringLiteral("nb")},
        {QStringLiteral("tl"), QStringLiteral("fil")},
    };
    // "ru_RU" and "ru-RU" name the language "ru".
    QString language = languageCode.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // A code that is not in the table is its own answer: "iw_IL" becomes "iw" and then "he", while
    // "ru-RU" becomes "ru" and stays so.
    return replaced.value(language, language);
}

bool AppLocalizations::isSupported(const QString &languageCode)
{
    const QString language = canonicalLanguage(languageCode);
    return language == QLatin1String("en") || language == QLatin1String("ru");
}

AppLocalizations::Catalogue AppLocalizations::lookup(const QString &languageCode)
{
    const QString language = canonicalLanguage(languageCode);
    if (language == QLatin1String("en"))
        return Catalogue::en;
    if (language == QLatin1String("ru"))
        return Catalogue::ru;
    throw std::invalid_argument("AppLocalizations.delegate failed to load unsupported locale \""
                                + languageCode.toStdString() + "\"");
}

// Empty once the locale notifier has been destroyed; isRussian() then answers false.
QString AppLocalizations::languageCode() const { return m_locale ? m_locale->state() : QString(); }

// isSupported() has to come first, because lookup() throws for any other language.
bool AppLocalizations::isRussian() const
{
    // Screens show English for everything but Russian; an unsupported code falls back to English.
    return isSupported(languageCode()) && lookup(languageCode()) == Catalogue::ru;
}
