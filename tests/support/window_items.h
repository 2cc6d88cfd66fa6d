#pragma once

#include <QCoreApplication>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// Reading and tapping a live window in tests. Items are looked up in the visual tree, because a view's
// delegates are not QObject children of the view.
namespace window_items {

// Every item below `root`, depth first.
inline void visualTree(QQuickItem *root, QList<QQuickItem *> &out)
{
    if (!root)
        return;
    for (QQuickItem *item : root->childItems()) {
        out.append(item);
        visualTree(item, out);
    }
}

// The visible items named `objectName` below `root`, in tree order.
inline QList<QQuickItem *> all(QQuickItem *root, const char *objectName)
{
    QList<QQuickItem *> items, out;
    visualTree(root, items);
    for (QQuickItem *item : items)
        if (item->objectName() == QLatin1String(objectName) && item->isVisible())
            out.append(item);
    return out;
}

// The first of them; null when there is none.
inline QQuickItem *find(QQuickItem *root, const char *objectName)
{
    const QList<QQuickItem *> items = all(root, objectName);
    return items.isEmpty() ? nullptr : items.first();
}

// The first item named `objectName` below `root`, shown or not; null when there is none.
inline QQuickItem *named(QQuickItem *root, const char *objectName)
{
    QList<QQuickItem *> items;
    visualTree(root, items);
    for (QQuickItem *item : items)
        if (item->objectName() == QLatin1String(objectName))
            return item;
    return nullptr;
}

// A left click in the middle of `target`.
inline void click(QQuickWindow *window, QQuickItem *target)
{
    ASSERT_TRUE(target);
    const QPoint p = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, p);
}

} // namespace window_items
