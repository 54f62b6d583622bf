// scope_picture_check: checks the scope in a picture of the whole editor window (UI scale 1) with the
// colours and places of the scope picture tests, as shares of the scope's area. Prints every figure with
// its limit; exits with 1 if any is out.
//
//   scope_picture_check live <picture.png> <later.png>   the demo phrase playing; later 0.75 s after
//   scope_picture_check still <picture.png> [<golden.png>] no MIDI: the current kick's still picture
//   scope_picture_check title <picture.png> <linux.png>    the still picture's title against the Linux
//                                                         editor's picture of the same kick name
//
// A black scope fails both (no bands, no grid, no background); a scope that does not move while MIDI
// plays fails the live check (its two pictures hardly differ, or it shows the still picture's title).

#include "RgbPicture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using scopepicture::Area;
using scopepicture::Rgb;

int count (const RgbPicture& picture, const Area& area, const std::function<bool (Rgb)>& match)
{
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            n += match (picture.at (x, y)) ? 1 : 0;
    return n;
}

double share (const RgbPicture& picture, const Area& area, const std::function<bool (Rgb)>& match)
{
    return (double) count (picture, area, match) / (double) area.pixels();
}

double differingShare (const RgbPicture& a, const RgbPicture& b, const Area& area)
{
    int differing = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            differing += scopepicture::channelDistance (a.at (x, y), b.at (x, y)) > scopepicture::differenceTolerance ? 1 : 0;
    return (double) differing / (double) area.pixels();
}

std::function<bool (Rgb)> near (std::uint32_t argb)
{
    return [target = scopepicture::fromArgb (argb)] (Rgb c)
    { return scopepicture::channelDistance (c, target) < scopepicture::textTolerance; };
}

struct Report
{
    bool passed = true;

    void atLeast (const char* what, double value, double limit) { line (what, value, ">=", limit, value >= limit); }
    void atMost (const char* what, double value, double limit) { line (what, value, "<=", limit, value <= limit); }

    void line (const char* what, double value, const char* relation, double limit, bool ok)
    {
        std::printf ("%-6s %-58s %.4f (%s %.4f)\n", ok ? "ok" : "FAILED", what, value, relation, limit);
        passed = passed && ok;
    }
};

bool load (const std::string& file, RgbPicture& picture)
{
    std::string error;
    if (! picture.load (file, error))
    {
        std::fprintf (stderr, "scope_picture_check: %s\n", error.c_str());
        return false;
    }
    if (! picture.contains (scopepicture::scopeArea))
    {
        std::fprintf (stderr, "scope_picture_check: %s (%d x %d) does not hold the scope's area\n", file.c_str(),
                      picture.width, picture.height);
        return false;
    }
    return true;
}

// Each limit sits at a fraction of what the editor's pictures give on Linux under Xvfb and under Wine (the
// figures in the comments, Linux / Wine), and well above what a black or a standing scope gives.
bool checkLive (const RgbPicture& picture, const RgbPicture& later)
{
    const auto area = scopepicture::scopeArea;
    Report r;
    r.atLeast ("kick yellow, share of the scope", share (picture, area, scopepicture::isKickYellow), 0.02); // 0.083 / 0.080
    r.atLeast ("bass blue or teal, share of the scope", share (picture, area, scopepicture::isBassTealOrBlue), 0.02); // 0.063 / 0.068
    r.atLeast ("grid lines, share of the scope", share (picture, area, scopepicture::isGridLine), 0.05); // 0.174 / 0.174
    // The picture runs on. The limit is the scope picture tests' for half a second of a running picture;
    // a standing picture changes by a few %. 0.75 s is one and a half of the phrase's beats: after a whole
    // number of beats the kick's bands are back in place and only the bass and the phrase's quiet end tell
    // (under Wine 0.15 to 0.28 after half a second, 0.21 to 0.27 after a second, 0.29 to 0.30 after 0.75 s).
    r.atLeast ("changed after 0.75 s, share of the scope", differingShare (picture, later, area), 0.15);
    // The still picture's title is hidden while the live picture shows.
    r.atMost ("title-coloured pixels where the still picture's title goes",
              count (picture, scopepicture::titleArea, near (scopepicture::titleArgb)), 0);
    return r.passed;
}

bool checkStill (const RgbPicture& picture, const RgbPicture* golden)
{
    const auto area = scopepicture::scopeArea;
    Report r;
    const auto background = scopepicture::fromArgb (scopepicture::backgroundArgb);
    r.atLeast ("plain background, share of the scope",
               share (picture, area, [background] (Rgb c) { return scopepicture::channelDistance (c, background) == 0; }), 0.3); // 0.62 / 0.62
    r.atLeast ("grid lines, share of the scope", share (picture, area, scopepicture::isGridLine), 0.1); // 0.245 / 0.245
    r.atLeast ("kick yellow, share of the scope", share (picture, area, scopepicture::isKickYellow), 0.01); // 0.028 / 0.028
    // No bass in the still picture (below the title's row, whose blue text would count).
    r.atMost ("bass blue or teal below the title's row, share of the scope",
              share (picture, { area.x, area.y + 20, area.width, area.height - 20 }, scopepicture::isBassTealOrBlue), 0.0);
    r.atLeast ("title pixels (the kick's name, top right)", count (picture, scopepicture::titleArea, near (scopepicture::titleArgb)), 10);
    r.atLeast ("time label pixels, bottom left", count (picture, scopepicture::leftTimeLabelArea, near (scopepicture::timeLabelArgb)), 10);
    r.atLeast ("time label pixels, bottom right", count (picture, scopepicture::rightTimeLabelArea, near (scopepicture::timeLabelArgb)), 10);
    if (golden != nullptr)
        r.atMost ("differing from the Linux golden picture, share of the scope", differingShare (picture, *golden, area), 0.02);
    return r.passed;
}
// Title ink: the title's blue (theme at 0.65) and its brighter edges, well above the dark scope, its grid
// and the kick's yellow.
bool isTitleInk (Rgb c) { return c.blue > 0x70; }

// The columns of the title's row grouped into glyphs: runs of columns with ink, apart by a blank column.
std::vector<Area> glyphCells (const RgbPicture& picture, const Area& row)
{
    std::vector<Area> cells;
    for (int x = row.x; x < row.right(); ++x)
    {
        int top = row.bottom(), bottom = row.y;
        for (int y = row.y; y < row.bottom(); ++y)
            if (isTitleInk (picture.at (x, y)))
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y + 1);
            }
        if (top >= bottom)
            continue;
        if (! cells.empty() && cells.back().right() == x)
        {
            auto& c = cells.back();
            const int cellTop = std::min (c.y, top), cellBottom = std::max (c.bottom(), bottom);
            c = { c.x, cellTop, c.width + 1, cellBottom - cellTop };
        }
        else
        {
            cells.push_back ({ x, top, 1, bottom - top });
        }
    }
    return cells;
}

// An empty box, what a face draws for a character it lacks: ink along most of the cell's edge and hardly
// any inside it. Letters touch their cell's edge in a few places only; 日 has its bars inside.
bool isEmptyBox (const RgbPicture& picture, const Area& cell)
{
    if (cell.width < 4 || cell.height < 6)
        return false;
    int edge = 0, edgeInk = 0, inside = 0, insideInk = 0;
    for (int y = cell.y; y < cell.bottom(); ++y)
        for (int x = cell.x; x < cell.right(); ++x)
        {
            const bool onEdge = x == cell.x || y == cell.y || x == cell.right() - 1 || y == cell.bottom() - 1;
            const bool ink = isTitleInk (picture.at (x, y));
            (onEdge ? edge : inside) += 1;
            (onEdge ? edgeInk : insideInk) += ink ? 1 : 0;
        }
    return edgeInk >= edge * 3 / 4 && insideInk * 10 <= inside;
}

// The same kick name as the Linux editor draws it: nearly as wide and with most of its ink, and no glyph
// cell is an empty box. The Windows build draws the typewriter face a little smaller (its height comes from
// the face's Windows metrics): with every character drawn the title is 0.79 of the Linux width with 0.71 of
// its ink. A character drawn as nothing takes no room: without the kick name's five characters from
// fallback faces (a fifth of its width) the title would be about 0.62 as wide. Places are not compared
// glyph by glyph: the right-justified title starts elsewhere, and neighbours touch.
bool checkTitle (const RgbPicture& picture, const RgbPicture& linux)
{
    const Area row { scopepicture::scopeArea.x, scopepicture::scopeArea.y, scopepicture::scopeArea.width, 20 };
    const auto expected = glyphCells (linux, row);
    const auto cells = glyphCells (picture, row);
    const auto extent = [] (const std::vector<Area>& c) { return c.empty() ? 0 : c.back().right() - c.front().x; };

    int boxes = 0;
    for (const auto& cell : cells)
        if (isEmptyBox (picture, cell))
        {
            ++boxes;
            std::printf ("       an empty box at x %d, y %d, %d x %d\n", cell.x, cell.y, cell.width, cell.height);
        }

    Report r;
    r.atLeast ("glyph cells of the Linux title (the kick name has 19 glyphs)", (double) expected.size(), 16);
    r.atLeast ("title width here, share of the Linux title's", (double) extent (cells) / std::max (1, extent (expected)), 0.7);
    r.atLeast ("title ink here, share of the Linux title's", (double) count (picture, row, isTitleInk)
                                                                 / std::max (1, count (linux, row, isTitleInk)), 0.6);
    r.atMost ("empty boxes in the title", boxes, 0);
    return r.passed;
}
} // namespace

int main (int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    RgbPicture picture, other;
    if (mode == "live" && argc == 4)
        return load (argv[2], picture) && load (argv[3], other) && checkLive (picture, other) ? 0 : 1;
    if (mode == "still" && (argc == 3 || argc == 4))
    {
        if (! load (argv[2], picture) || (argc == 4 && ! load (argv[3], other)))
            return 1;
        return checkStill (picture, argc == 4 ? &other : nullptr) ? 0 : 1;
    }
    if (mode == "title" && argc == 4)
        return load (argv[2], picture) && load (argv[3], other) && checkTitle (picture, other) ? 0 : 1;
    std::fprintf (stderr, "usage: scope_picture_check live <picture.png> <later.png> | still <picture.png> [<golden.png>]"
                          " | title <picture.png> <linux.png>\n");
    return 2;
}
