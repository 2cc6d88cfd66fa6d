#pragma once

#include <QObject>
#include <QUrl>

// Opens web addresses in the system's default browser. Everything that opens a link goes through
// one instance, so tests can see what would have opened.
class LinkOpener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Hands the address to the browser and returns at once.
    virtual void openUrl(const QUrl &url) = 0;
};

class DesktopLinkOpener : public LinkOpener
{
    Q_OBJECT
public:
    using LinkOpener::LinkOpener;
    void openUrl(const QUrl &url) override;
};
