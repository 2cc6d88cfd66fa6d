/*
 * Produces the icons as SVG text, either from character grids through pixelSvg() or from markup
 * written out by hand. Fixed icons are built on the first call and kept in a function-local
 * static, so later calls return the same shared string. signalLoading() and progressRingOf()
 * depend on their argument and build a new string each time; signalFull() and progressRing() keep
 * one result of the same helpers.
 */
#include "app_svg.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

// Turns a pixel grid (one string per row, one character per cell) into SVG paths, one per colour.
// '.' is an empty cell. The view box is the grid; width and height are the drawing's own size.
QString pixelSvg(int width, int height, std::initializer_list<const char *> rows,
                 std::initializer_list<std::pair<char, const char *>> palette)
{
    QStringList lines;
    for (const char *r : rows)
        lines << QString::fromLatin1(r);
    // The first row sets the width of the grid, so all rows must have the same length: cells of a
    // longer row would fall outside the view box.
    const int gridW = lines.isEmpty() ? 0 : int(lines.first().size());
    const int gridH = int(lines.size());
    // With preserveAspectRatio "none" the grid is stretched to the drawing's size, so cells need
    // not be square. The power icon's 10 by 11 cells fill 50 by 53, which makes a cell 5 wide and
    // about 4.8 high. "crispEdges" asks the renderer for sharp edges, which suits cells that
    // touch.
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"0 0 %3 %4\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">")
                      .arg(width)
                      .arg(height)
                      .arg(gridW)
                      .arg(gridH);
    // Paths are written in palette order. A character that is missing from the palette draws
    // nothing, just like '.'.
    for (const auto &[key, colour] : palette) {
        QString d;
        for (int y = 0; y < gridH; ++y) {
            const QString &row = lines.at(y);
            for (int x = 0; x < row.size();) {
                if (row.at(x) != QLatin1Char(key)) {
                    ++x;
                    continue;
                }
                // Neighbouring cells of one colour in a row become a single rectangle, which keeps
                // the path short and avoids seams between them. In the close icon the first row
                // "##...##" gives "M0 0h2v1h-2z" and "M5 0h2v1h-2z".
                int run = 1;
                while (x + run < row.size() && row.at(x + run) == QLatin1Char(key))
                    ++run;
                d += QStringLiteral("M%1 %2h%3v1h-%3z").arg(x).arg(y).arg(run);
                // Continues behind the run, so no cell is drawn twice. A run is at least 1, so the
                // loop moves forward.
                x += run;
            }
        }
        // A palette colour that the grid does not use leaves no empty path behind.
        if (!d.isEmpty())
            svg += QStringLiteral("<path fill=\"%1\" d=\"%2\"/>").arg(QLatin1String(colour), d);
    }
    svg += QStringLiteral("</svg>");
    return svg;
}

const char *const kLit = "#26156B";
const char *const kUnlit = "#737373";

QString signalBars(const char *c1, const char *c2, const char *c3, const char *c4)
{
    // Four rounded bars, 3 wide with 1-pixel gaps, 4, 8, 12 and 16 high, standing on the bottom edge.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                          "<rect x=\"0\" y=\"12\" width=\"3\" height=\"4\" rx=\"1\" fill=\"%1\"/>"
                          "<rect x=\"4\" y=\"8\" width=\"3\" height=\"8\" rx=\"1\" fill=\"%2\"/>"
                          "<rect x=\"8\" y=\"4\" width=\"3\" height=\"12\" rx=\"1\" fill=\"%3\"/>"
                          "<rect x=\"12\" y=\"0\" width=\"3\" height=\"16\" rx=\"1\" fill=\"%4\"/>"
                          "</svg>")
        .arg(QLatin1String(c1), QLatin1String(c2), QLatin1String(c3), QLatin1String(c4));
}

} // namespace

QString AppSvg::chevron()
{
    // The outline moves in steps of 12/7, about 1.714: seven steps fill the height of 12, and four
    // reach 6.857, just inside the width of 7.
    static const QString s = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"12\" viewBox=\"0 0 7 12\">"
        "<path d=\"M1.71429 1.71429H3.42857V3.42857H5.14286V5.14286H6.85714V6.85714H5.14286V8.57143H3.42857"
        "V10.2857H1.71429V12H0V0H1.71429V1.71429Z\" fill=\"white\"/></svg>");
    return s;
}

static QString refreshIn(int w, int h, const char *colour)
{
    return pixelSvg(w, h,
                    {"....####....", "..##....##..", ".#........#.", ".#......####", ".#.......##.", "............",
                     "............", ".##.......#.", "####......#.", ".#........#.", "..##....##..", "....####...."},
                    {{'#', colour}});
}

QString AppSvg::refresh()
{
    static const QString s = refreshIn(24, 24, "#FFFFFF");
    return s;
}

QString AppSvg::refreshDark()
{
    static const QString s = refreshIn(18, 22, "#000000");
    return s;
}

QString AppSvg::close()
{
    // Seven columns and six rows on 14 by 12 give cells of exactly 2 by 2.
    static const QString s =
        pixelSvg(14, 12, {"##...##", ".##.##.", "..###..", "..###..", ".##.##.", "##...##"}, {{'#', "#FFFFFF"}});
    return s;
}

QString AppSvg::filter()
{
    static const QString s =
        pixelSvg(23, 22,
                 {"############", "############", ".##......##.", "..##....##..", "...##..##...", "....#..#....",
                  "....#..#....", "....#..#....", "....#..#....", "....#.##....", "....###.....", "....##......"},
                 {{'#', "#000000"}});
    return s;
}

QString AppSvg::power()
{
    static const QString s =
        pixelSvg(50, 53,
                 {"....##....", "....##....", ".##.##.##.", "##..##..##", "#...##...#", "#........#", "#........#",
                  "#........#", "##......##", ".##....##.", "..######.."},
                 {{'#', "#FFFFFF"}});
    return s;
}

QString AppSvg::plus()
{
    static const QString s = pixelSvg(
        16, 16, {"...##...", "...##...", "...##...", "########", "########", "...##...", "...##...", "...##..."},
        {{'#', "#FFFFFF"}});
    return s;
}

QString AppSvg::gear()
{
    static const QString s = pixelSvg(
        16, 16, {"...##...", ".######.", ".##..##.", "###..###", "###..###", ".##..##.", ".######.", "...##..."},
        {{'#', "#000000"}});
    return s;
}

QString AppSvg::signalFull()
{
    static const QString s = signalBars(kLit, kLit, kLit, kLit);
    return s;
}

QString AppSvg::signalLoading(int litBars)
{
    // Bars count from 1, the shortest. With litBars 2, bars 1 and 2 are lit and 3 and 4 are grey.
    // Values below 0 or above 4 need no clamping, as the comparison already gives all grey or all
    // lit.
    auto fill = [litBars](int bar) { return litBars >= bar ? kLit : kUnlit; };
    return signalBars(fill(1), fill(2), fill(3), fill(4));
}

QString AppSvg::search()
{
    // Ten cells on 15 pixels make each cell 1.5 wide, so the size that puts cell edges on whole
    // pixels is an even multiple.
    static const QString s = pixelSvg(15, 15,
                                      {"..####....", ".#....#...", "#......#..", "#......#..", "#......#..",
                                       "#......#..", ".#....#...", "..####.#..", "........#.", ".........#"},
                                      {{'#', "#9B9B9B"}});
    return s;
}

// The squares name no fill, so they take SVG's default, black. They are 4 wide but placed 3 apart,
// so neighbours overlap by one unit and the mark stays joined.
QString AppSvg::checkmark()
{
    // Five rounded squares stepping down, then up.
    static const QString s =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"13\" viewBox=\"0 0 16 13\">"
                       "<rect x=\"0\" y=\"4\" width=\"4\" height=\"4\" rx=\"1\"/>"
                       "<rect x=\"3\" y=\"7\" width=\"4\" height=\"4\" rx=\"1\"/>"
                       "<rect x=\"6\" y=\"9\" width=\"4\" height=\"4\" rx=\"1\"/>"
                       "<rect x=\"9\" y=\"5\" width=\"4\" height=\"4\" rx=\"1\"/>"
                       "<rect x=\"12\" y=\"1\" width=\"4\" height=\"4\" rx=\"1\"/>"
                       "</svg>");
    return s;
}

// The letters are case-sensitive: 'W' is the highlight and 'w' the inside of the ring. Both are
// white now, but separate palette entries let one change without the other. Outside the circle the
// '.' cells stay transparent.
QString AppSvg::radioRing()
{
    // Grey and black shadow on the upper left, white and light grey highlight on the lower right.
    static const QString s =
        pixelSvg(12, 12,
                 {"....GGGG....", "..GGBBBBGG..", ".GBBwwwwBBW.", ".GBwwwwwwDW.", "GBwwwwwwwwDW", "GBwwwwwwwwDW",
                  "GBwwwwwwwwDW", "GBwwwwwwwwDW", ".GBwwwwwwDW.", ".WDDwwwwDDW.", "..WWDDDDWW..", "....WWWW...."},
                 {{'G', "#808080"}, {'B', "#000000"}, {'W', "#FFFFFF"}, {'D', "#DEDEDE"}, {'w', "#FFFFFF"}});
    return s;
}

// The path is a 4 by 4 square without its four corner cells, which reads as a round dot at this
// size.
QString AppSvg::radioDot()
{
    static const QString s =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" viewBox=\"0 0 4 4\">"
                       "<path d=\"M3 1V0H1L1 1H0V3H1L1 4H3V3H4V1H3Z\" fill=\"black\"/></svg>");
    return s;
}

QString AppSvg::progressRing()
{
    static const QString s = progressRingOf(QColor(0x02, 0x00, 0x7F));
    return s;
}

QString AppSvg::progressRingOf(const QColor &color)
{
    // The arc runs clockwise from the top (11,1) to the left (1,11) around the centre (11,11),
    // which is three quarters of a circle with the upper left quarter open. Radius 10 plus half
    // the stroke of 2 makes 11, so the ring just fits the box of 22.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22\" height=\"22\" viewBox=\"0 0 22 22\">"
                          "<path d=\"M11 1 A10 10 0 1 1 1 11\" fill=\"none\" stroke=\"%1\" stroke-width=\"2\"/></svg>")
        .arg(color.name());
}
