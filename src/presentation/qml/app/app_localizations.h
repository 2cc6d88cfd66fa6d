#pragma once

#include "bootstrap_singleton.h"
#include <QLocale>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class LocaleNotifier;
class QQmlEngine;
class QJSEngine;

// Which of the two message catalogues the screens use. Screens pick their Russian text when
// AppLocalizations.isRussian is true and the English text otherwise; qsTr() follows the same choice.
class AppLocalizations : public QObject, public BootstrapSingleton<AppLocalizations>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(bool isRussian READ isRussian NOTIFY languageChanged)
public:
    enum class Catalogue { en, ru };

    explicit AppLocalizations(LocaleNotifier &locale, QObject *parent = nullptr);

    // The delegate's rules: a language code, with deprecated codes replaced by their current ones,
    // is supported when it is "en" or "ru".
    static QString canonicalLanguage(const QString &languageCode);
    static bool isSupported(const QString &languageCode);
    // The catalogue for a supported language; throws std::invalid_argument naming any other.
    static Catalogue lookup(const QString &languageCode);

    QString languageCode() const;
    bool isRussian() const;

Q_SIGNALS:
    void languageChanged();

private:
    QPointer<LocaleNotifier> m_locale;
};
