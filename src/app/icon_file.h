#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// An icon file read into a QIcon. An ICO whose images are all PNG (as ours are) is split here and each
// image read as PNG: Qt's own ICO reader hands each one to every image plugin in turn to learn its
// format, which loads all of them (and their libraries) at start-up. Any other file is read by Qt.
QIcon loadIconFile(const QString &path);

// A PNG file read by Qt's built-in reader alone (no plugin probing); a null pixmap when it is not one.
QPixmap loadPngFile(const QString &path);
