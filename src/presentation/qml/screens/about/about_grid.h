#pragma once

#include <QList>

// One place in a row of the about grid: an item (its index) or an empty space, and its share of the
// row's width.
struct AboutGridCell {
    int item = -1; // -1: empty space
    double share = 0;

    friend bool operator==(const AboutGridCell &, const AboutGridCell &) = default;
};

using AboutGridRow = QList<AboutGridCell>;

// Four columns when the window is wider than tall, two otherwise.
int aboutGridColumns(double width, double height);

// The items in order, `columns` to a row, each tile one column wide. A last row with a single tile
// left over of two columns is centred; a short last row of four columns keeps its tiles at the left,
// with empty columns after them.
QList<AboutGridRow> aboutGridRows(int itemCount, int columns);
