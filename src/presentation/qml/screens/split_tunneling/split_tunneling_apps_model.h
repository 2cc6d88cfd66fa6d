#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The rows of one split tunnelling list: each application with its label, its picture and its tick,
// in list order. Changes reach the view as row removals, insertions and data changes, so the list keeps
// its delegates and its scroll position when an application is added or removed.
class SplitTunnelingAppsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view model hands it out")
public:
    enum Role {
        NameRole = Qt::UserRole, // "name": the executable name as stored
        LabelRole,               // "label": the display label, else the name
        IconRole,                // "iconSource": a data address of the PNG picture; empty without one
        InitialRole,             // "initial": the label's first character in upper case, "?" when empty
        TickedRole,              // "ticked": the row is ticked for removal
    };
    Q_ENUM(Role)

    struct Row {
        QString name;
        QString label;
        QString iconSource;
        bool ticked = false;

        friend bool operator==(const Row &, const Row &) = default;
    };

    explicit SplitTunnelingAppsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list as it is now, with the holder's labels and pictures and the ticked names.
    void setApps(const QStringList &apps, const QMap<QString, QString> &labels, const QMap<QString, QString> &icons,
                 const QSet<QString> &ticked);

    const QList<Row> &rows() const { return m_rows; }

private:
    void setRows(QList<Row> rows);

    QList<Row> m_rows;
};
