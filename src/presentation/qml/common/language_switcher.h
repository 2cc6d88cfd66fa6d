#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTranslator>

#include <memory>

class QQmlEngine;
class LocaleNotifier;

// Keeps the window in the active language: Russian texts when the locale is "ru", the English source
// texts otherwise. A change of the locale re-translates every binding of the engine at once.
class LanguageSwitcher : public QObject
{
    Q_OBJECT
public:
    // Follows the locale holder from now on (and applies its current value).
    LanguageSwitcher(QQmlEngine &engine, LocaleNotifier &locale, QObject *parent = nullptr);
    // Without a holder: the caller applies languages itself (tools and tests).
    explicit LanguageSwitcher(QQmlEngine &engine, QObject *parent = nullptr);
    ~LanguageSwitcher() override;

    void apply(const QString &locale);
    QString activeLanguage() const { return m_active; }

private:
    QPointer<QQmlEngine> m_engine;
    std::unique_ptr<QTranslator> m_translator;
    QString m_active = QStringLiteral("en");
};
