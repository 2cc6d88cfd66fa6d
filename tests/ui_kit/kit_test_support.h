/*
 * Gives the UI tests a window to work in: QML text goes in through load(), and the other helpers
 * find items in it, turn item positions into window coordinates, type, and read back pixels. The
 * QML engine is shared by the whole process, while the window belongs to a single test. load() has
 * to succeed before the other helpers are used, since they work on the view and root it sets.
 */
#pragma once

#include "kelvo_ui.h"
#include "shared_engine.h"
#include "test_support.h"

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

// GoogleTest picks this up to print failed colour comparisons as #AARRGGBB, alpha included.
inline void PrintTo(const QColor &c, std::ostream *os) { *os << c.name(QColor::HexArgb).toStdString(); }

// One engine for the process (the module's types register once); each test gets its own window.
inline QQmlEngine &uiEngine()
{
    return sharedTestEngine([](QQmlEngine &e) { KelvoUi::prepareEngine(e); });
}

class UiTest : public ::testing::Test
{
protected:
    // Builds `qml` (a document that may `import Kelvo`) as the content of a window of `size`.
    QQuickItem *load(const QByteArray &qml, QSize size = QSize(393, 300))
    {
        view = std::make_unique<QQuickView>(&uiEngine(), nullptr);
        view->setColor(Qt::white);
        view->resize(size);
        QQmlComponent component(&uiEngine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/tests/Scene.qml")));
        QObject *object = component.create();
        // A QML error fails the test with the engine's own message, and null lets the caller stop
        // with ASSERT_TRUE.
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        root = qobject_cast<QQuickItem *>(object);
        // Two separate links: the QObject parent makes the view own the scene, the visual parent
        // makes it appear in the window.
        root->setParent(view.get());
        root->setParentItem(view->contentItem());
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return root;
    }

    QQuickItem *item(const char *objectName) const
    {
        // Follows QObject ownership, unlike a walk over childItems().
        auto *found = root->findChild<QQuickItem *>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return found;
    }

    QPoint centreOf(QQuickItem *i) const { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }
    QPoint at(QQuickItem *i, qreal x, qreal y) const { return i->mapToScene(QPointF(x, y)).toPoint(); }

    void typeText(const QString &text)
    {
        // Characters outside Latin-1 turn into 0 here, so the text must stay within that range.
        for (const QChar c : text)
            QTest::keyClick(view.get(), c.toLatin1());
    }

    QImage grab()
    {
        // Pending changes are handled first, so the picture shows the current state.
        QCoreApplication::processEvents();
        return view->grabWindow().convertToFormat(QImage::Format_ARGB32);
    }
    QColor pixel(QQuickItem *i, qreal x, qreal y)
    {
        const QImage image = grab();
        return image.pixelColor(at(i, x, y));
    }

    std::unique_ptr<QQuickView> view;
    QQuickItem *root = nullptr;
};
