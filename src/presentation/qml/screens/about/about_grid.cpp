/*
 * Computes the tile layout as plain data: the window's shape gives the column count, and the items
 * are cut into rows whose shares add up to the full width.
 */
#include "about_grid.h"

#include <algorithm>

// A square or still empty size gives two columns.
int aboutGridColumns(double width, double height) { return width > height ? 4 : 2; }

QList<AboutGridRow> aboutGridRows(int itemCount, int columns)
{
    QList<AboutGridRow> rows;
    if (itemCount <= 0 || columns <= 0)
        return rows;
    const double column = 1.0 / columns;
    // Seven items in two columns end with item 6 between spaces of 0.25; in four columns the last
    // row is 4, 5, 6, -1.
    for (int first = 0; first < itemCount; first += columns) {
        const int inRow = std::min(columns, itemCount - first);
        AboutGridRow row;
        if (inRow < columns && columns == 2) {
            // Space, the tile, space at flex 1, 2, 1: centred, one column wide.
            row = {{-1, column / 2}, {first, column}, {-1, column / 2}};
        } else {
            for (int i = 0; i < columns; ++i)
                row.append({i < inRow ? first + i : -1, column});
        }
        rows.append(row);
    }
    return rows;
}
