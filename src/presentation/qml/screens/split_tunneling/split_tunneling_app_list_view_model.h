#pragma once

#include "app_dialogs.h"
#include "app_picker.h"
#include "platform/app_resolver.h"
#include "split_tunneling_apps_model.h"
#include "split_tunneling_view_model.h"

#include <QSet>
#include <QUrl>

// One split tunnelling list: its applications with their pictures, ticks for removal, select-all,
// "remove (N)" and adding a picked file.
//
//     SplitTunnelingAppListViewModel {
//         bypassed: screen.bypassed
//         splitTunneling: Providers.splitTunneling; connection: Providers.connection; keys: Providers.vpnKeys
//         dialogs: AppDialogs; router: Router
//     }
//
// "+ add app" (addApp) opens the system's file picker with this system's filter; the chosen file is
// resolved to the application it stands for (a refused file is explained in a dialog), added unless the
// list holds the name already in any case, saved, and its picture stored.
// The ticks live as long as the screen; a tick of a name that has left the list still counts until the
// next removal or select-all.
class SplitTunnelingAppListViewModel : public SplitTunnelingViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool bypassed READ bypassed WRITE setBypassed NOTIFY bypassedChanged)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(SplitTunnelingAppsModel *model READ model CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString description READ description NOTIFY textsChanged)
    Q_PROPERTY(QString removeLabel READ removeLabel NOTIFY stateChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
public:
    explicit SplitTunnelingAppListViewModel(QObject *parent = nullptr);

    bool bypassed() const { return m_bypassed; }
    void setBypassed(bool bypassed);
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }

    SplitTunnelingAppsModel *model() { return &m_model; }
    // The list this screen edits.
    QStringList apps() const;
    bool isEmpty() const { return m_model.rowCount() == 0; }
    int selectedCount() const { return int(m_selected.size()); }
    bool allSelected() const;
    QString title() const;
    QString description() const;
    QString removeLabel() const;
    bool adding() const { return m_adding; }
    // The file picker; the system's dialog unless a test hands over another.
    void setPicker(std::unique_ptr<AppPicker> picker) { m_picker = std::move(picker); }

    // Asks for a file and adds the application it stands for. Ignored while another is being added.
    Q_INVOKABLE void addApp();
    // Adds the application a file stands for, as if it had been picked.
    Q_INVOKABLE void addFile(const QUrl &file);
    Q_INVOKABLE void toggle(const QString &name);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE void removeSelected();

    // The refusal of a file that stands for no application, in the current language.
    static QString refusalText(const AppResolveError &error, const QString &fileName);

Q_SIGNALS:
    void bypassedChanged();
    void stateChanged();
    void textsChanged();
    void addingChanged();
    // An add started here has ended, whatever it did (tests).
    void addFinished();

protected:
    void present() override;
    void retranslate() override
    {
        Q_EMIT textsChanged();
        Q_EMIT stateChanged();
    }

private:
    QCoro::Task<> pickAndAdd();
    QCoro::Task<> doAdd(QString path);
    QCoro::Task<> save(QStringList apps);
    void setAdding(bool adding);

    QPointer<AppDialogs> m_dialogs;
    std::unique_ptr<AppPicker> m_picker;
    SplitTunnelingAppsModel m_model;
    QSet<QString> m_selected;
    bool m_bypassed = false;
    bool m_adding = false;
};
