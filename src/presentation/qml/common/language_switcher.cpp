/*
 * Swaps the application-wide translator when the locale changes, then has the QML engine evaluate
 * its texts again. English is the source language and needs no translator, so at most one is
 * installed, and this object owns it.
 */
#include "language_switcher.h"

#include "core/utils/logger.h"
#include "presentation/providers/settings/settings_provider.h"

#include <QCoreApplication>
#include <QQmlEngine>

LanguageSwitcher::LanguageSwitcher(QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(&engine)
{
}

LanguageSwitcher::LanguageSwitcher(QQmlEngine &engine, LocaleNotifier &locale, QObject *parent)
    : LanguageSwitcher(engine, parent)
{
    connect(&locale, &LocaleNotifier::stateChanged, this, [this, &locale] { apply(locale.state()); });
    apply(locale.state());
}

LanguageSwitcher::~LanguageSwitcher()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

void LanguageSwitcher::apply(const QString &locale)
{
    // Only the exact text "ru" selects Russian; "ru_RU" or "de" count as English. As the active
    // language starts as "en", a first call with English returns early.
    const QString language = locale == QLatin1String("ru") ? QStringLiteral("ru") : QStringLiteral("en");
    if (language == m_active)
        return;
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    if (language == QLatin1String("ru")) {
        auto translator = std::make_unique<QTranslator>();
        // Installed only once loaded; after a failure the texts stay English.
        if (translator->load(QStringLiteral(":/i18n/kelvo_ru.qm"))) {
            QCoreApplication::installTranslator(translator.get());
            m_translator = std::move(translator);
        } else {
            AppLogger::error(QStringLiteral("Не удалось загрузить перевод kelvo_ru.qm"), QStringLiteral("UI"));
        }
    }
    m_active = language;
    // Must follow the swap, because the bindings look up their texts during this call.
    if (m_engine)
        m_engine->retranslate();
}
