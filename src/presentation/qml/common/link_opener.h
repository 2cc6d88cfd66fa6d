#pragma once

#include "bootstrap_singleton.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Opens web addresses in the system's default browser. Everything that opens a link goes through
// one instance, so tests can see what would have opened. QML reaches the instance the bootstrap
// registered as the singleton `LinkOpener`.
class LinkOpener : public QObject, public BootstrapSingleton<LinkOpener>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Hands the address to the browser and returns at once.
    virtual void openUrl(const QUrl &url) = 0;

    // Opens a link that came from the network or the settings, but only a web address (http or https):
    // anything else could start whatever program claims its scheme. False (and a log line) when refused.
    Q_INVOKABLE bool openWebLink(const QString &link);
};

// True for an absolute http or https address with a host.
bool isWebLink(const QUrl &url);

class DesktopLinkOpener : public LinkOpener
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using LinkOpener::LinkOpener;
    void openUrl(const QUrl &url) override;
};
