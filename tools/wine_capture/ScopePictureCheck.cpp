// scope_picture_check: checks the scope in a picture of the whole editor window (UI scale 1) with the
// colours and places of the scope picture tests, as shares of the scope's area. Prints every figure with
// its limit; exits with 1 if any is out.
//
//   scope_picture_check live <picture.png> <later.png>   the demo phrase playing; later 0.75 s after
//   scope_picture_check still <picture.png> [<golden.png>] no MIDI: the current kick's still picture
//
// A black scope fails both (no bands, no grid, no background); a scope that does not move while MIDI
// plays fails the live check (its two pictures hardly differ, or it shows the still picture's title).

#include "RgbPicture.h"

#include <cstdio>
#include <functional>
#include <string>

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
    std::fprintf (stderr, "usage: scope_picture_check live <picture.png> <later.png> | still <picture.png> [<golden.png>]\n");
    return 2;
}
