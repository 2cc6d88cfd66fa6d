/*
 * Turns the application's language change into a call of retranslate() on each view model, through
 * one shared event filter that the ViewModel constructor connects to.
 */
#include "view_model.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Watches the application for a change of language once, however many view models listen.
class LanguageChanges : public QObject
{
    Q_OBJECT
public:
    static LanguageChanges *instance()
    {
        static QPointer<LanguageChanges> watcher;
        // The watcher is a child of the application and is deleted with it. The QPointer then
        // reads null, so a later call builds a new watcher; with no application the result is null
        // and the constructor connects nothing.
        if (!watcher && QCoreApplication::instance()) {
            watcher = new LanguageChanges(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watcher);
        }
        return watcher;
    }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object sees the events of other objects too, so the check on
        // `watched` keeps one change of language from being reported several times.
        if (event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance())
            Q_EMIT changed();
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
};

} // namespace

ViewModel::ViewModel(QObject *parent)
    : QObject(parent)
{
    // The virtual call happens later, from the signal, when the derived class is fully built.
    if (LanguageChanges *changes = LanguageChanges::instance())
        connect(changes, &LanguageChanges::changed, this, [this] { retranslate(); });
}

#include "view_model.moc"
