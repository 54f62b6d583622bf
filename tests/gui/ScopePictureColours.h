#pragma once

// Where the scope sits in the editor's window at UI scale 1 and the colours its pictures are checked by.
// Plain C++ without the framework: the scope picture tests use it, and so does the checker of the Windows
// editor's pictures under Wine (tools/wine_capture), which reads PNG files outside any framework.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace scopepicture
{
struct Rgb
{
    int red = 0, green = 0, blue = 0;
};

constexpr Rgb fromArgb (std::uint32_t argb)
{
    return { (int) ((argb >> 16) & 0xff), (int) ((argb >> 8) & 0xff), (int) (argb & 0xff) };
}

struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
    constexpr int pixels() const { return width * height; }
};

// In editor pixels at UI scale 1: the scope, the still picture's title (the kick's name, top right) and
// its time labels (bottom corners).
constexpr Area scopeArea { 16, 74, 549, 200 };
constexpr Area titleArea { 480, 74, 85, 20 };
constexpr Area leftTimeLabelArea { 16, 259, 60, 15 };
constexpr Area rightTimeLabelArea { 505, 259, 60, 15 };

constexpr std::uint32_t backgroundArgb = 0xff113f57; // the scope's background away from lines and bands
constexpr std::uint32_t titleArgb = 0xff2179a6;
constexpr std::uint32_t timeLabelArgb = 0xff09202b;
// The grid's own colour (the theme colour at 0.3234 of its brightness); the colour pass mixes at most
// 40 % of it into the background, so grid lines are a little darker than the background.
constexpr std::uint32_t gridArgb = 0xff0b2a39;

// A text pixel is within this distance of the text's colour in every channel (the rest is antialiasing).
constexpr int textTolerance = 12;
// Two pictures differ at a pixel when a channel differs by more than this: the persistence pass rounds at
// random, so a band pixel may move by a step or two from one run to the next.
constexpr int differenceTolerance = 40;

inline int channelDistance (Rgb a, Rgb b)
{
    return std::max ({ std::abs (a.red - b.red), std::abs (a.green - b.green), std::abs (a.blue - b.blue) });
}

// The kick's yellow and the bass's blue or teal, also where the colour pass mixes them into the background.
constexpr bool isKickYellow (Rgb c) { return c.red > 90 && c.green > 110 && c.blue < 70; }
constexpr bool isBassTealOrBlue (Rgb c) { return c.blue > 120 && c.green > 90 && c.red < 90; }

// A pixel of a grid line: darker than the background in green and blue, and no further from the grid's
// colour than the background is (so black, or a band's glow, is not grid).
inline bool isGridLine (Rgb c)
{
    const auto background = fromArgb (backgroundArgb);
    const auto grid = fromArgb (gridArgb);
    return c.green < background.green && c.blue < background.blue && c.red <= background.red
        && channelDistance (c, grid) <= channelDistance (background, grid);
}
} // namespace scopepicture
