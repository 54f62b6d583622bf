// The scope's pictures as a user sees them: the built bundle's editor in the test host's window, taken from
// the screen, compared with committed golden images and checked for the colours and positions the scope
// draws. Each picture is written to scope-pictures/ in the build folder for a look.

#include "ScopePictureColours.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
const juce::File picturesDir = juce::File::getCurrentWorkingDirectory().getChildFile ("scope-pictures");
const juce::File goldenDir = juce::File (ZARN_TEST_DATA_DIR).getChildFile ("golden");
const juce::File phrase = juce::File (ZARN_TEST_DATA_DIR).getParentDirectory().getParentDirectory()
                              .getChildFile ("tools/demo/phrase.mid");

// Runs the test host's editor command; the host's own output on failure.
bool runHost (const juce::StringArray& options, juce::String& output)
{
    juce::StringArray command { ZARN_HOST_EXE, "editor", ZARN_VST3_BUNDLE };
    command.addArray (options);
    juce::ChildProcess host;
    if (! host.start (command))
    {
        output = "cannot start " + command.joinIntoString (" ");
        return false;
    }
    output = host.readAllProcessOutput();
    const bool finished = host.waitForProcessToFinish (60000);
    if (! finished)
        host.kill();
    return finished && host.getExitCode() == 0;
}

juce::Image shoot (const juce::String& name, juce::StringArray options)
{
    picturesDir.createDirectory();
    const auto file = picturesDir.getChildFile (name + ".png");
    file.deleteFile();
    options.addArray ({ "--screenshot", file.getFullPathName() });
    juce::String output;
    EXPECT_TRUE (runHost (options, output)) << output;
    return juce::ImageFileFormat::loadFrom (file);
}

juce::Rectangle<int> toRectangle (scopepicture::Area a) { return { a.x, a.y, a.width, a.height }; }

// The scope's area in a window at a UI scale: (16, 74), 549 x 200 in editor pixels.
juce::Rectangle<int> scopeArea (float scale)
{
    return toRectangle (scopepicture::scopeArea).toFloat().transformedBy (juce::AffineTransform::scale (scale))
        .getSmallestIntegerContainer();
}

scopepicture::Rgb rgb (juce::Colour c) { return { c.getRed(), c.getGreen(), c.getBlue() }; }

int channelDistance (juce::Colour a, juce::Colour b) { return scopepicture::channelDistance (rgb (a), rgb (b)); }

// Share of the area's pixels that differ by more than a tolerance in any channel.
double differingShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area,
                       int tolerance = scopepicture::differenceTolerance)
{
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance ? 1 : 0;
    return (double) differing / (double) (area.getWidth() * area.getHeight());
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& match)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += match (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool isKickYellow (juce::Colour c) { return scopepicture::isKickYellow (rgb (c)); }
bool isBassTealOrBlue (juce::Colour c) { return scopepicture::isBassTealOrBlue (rgb (c)); }

void compareWithGolden (const juce::Image& picture, const juce::String& name, juce::Rectangle<int> area)
{
    const auto golden = juce::ImageFileFormat::loadFrom (goldenDir.getChildFile (name + ".png"));
    ASSERT_TRUE (golden.isValid()) << "no golden image " << name;
    ASSERT_EQ (golden.getBounds(), picture.getBounds());
    // The persistence pass rounds at random, so a few band pixels may differ by a step or two.
    EXPECT_LT (differingShare (picture, golden, area), 0.02) << name;
}
} // namespace

TEST (ScopePictures, StillPictureOfTheBuiltInKick)
{
    const auto picture = shoot ("still", { "--seconds", "3" });
    ASSERT_TRUE (picture.isValid());
    ASSERT_EQ (picture.getWidth(), 672);
    const auto area = scopeArea (1.0f);

    // Background away from every line and band; the horizontal grid lines at a quarter, half and three
    // quarters of the height (between two rows each), darker toward the grid colour.
    const juce::Colour background (scopepicture::backgroundArgb);
    EXPECT_EQ (picture.getPixelAt (300, 90), background);
    EXPECT_EQ (picture.getPixelAt (450, 110), background);
    for (int lineY : { 124, 174, 224 })
        EXPECT_LT (picture.getPixelAt (300, lineY).getGreen(), 60) << "no grid row at y " << lineY;

    // Vertical major lines: the still view spans 2995 ms, so one line per 1000 ms from the right edge,
    // at x = 1 - n * 1000 / 2995 of the width.
    for (int n : { 1, 2 })
    {
        const double x = 16.0 + 549.0 * (1.0 - n * 1000.0 / 2995.0);
        const int column = (int) std::floor (x);
        const int darkest = std::min (picture.getPixelAt (column, 110).getGreen(), picture.getPixelAt (column + 1, 110).getGreen());
        EXPECT_LT (darkest, 58) << "no major line near x " << x;
        EXPECT_EQ (picture.getPixelAt (column + 8, 110), background);
    }

    // The kick's envelope band, yellow, around the middle toward the right where the kick rings out.
    EXPECT_GT (countPixels (picture, { 420, 150, 140, 50 }, isKickYellow), 100);
    // No bass in the still picture (below the title's row, whose blue text would count).
    EXPECT_EQ (countPixels (picture, area.withTrimmedTop (20), isBassTealOrBlue), 0);

    // The title (0xff2179a6) at the top right and the time labels (0xff09202b) at the bottom corners.
    const auto near = [] (juce::Colour target) { return [target] (juce::Colour c) { return channelDistance (c, target) < scopepicture::textTolerance; }; };
    const juce::Colour title (scopepicture::titleArgb), timeLabel (scopepicture::timeLabelArgb);
    EXPECT_GT (countPixels (picture, toRectangle (scopepicture::titleArea), near (title)), 10);
    EXPECT_GT (countPixels (picture, toRectangle (scopepicture::leftTimeLabelArea), near (timeLabel)), 10);
    EXPECT_GT (countPixels (picture, toRectangle (scopepicture::rightTimeLabelArea), near (timeLabel)), 10);

    compareWithGolden (picture, "still", area);
}

TEST (ScopePictures, LivePictureWhileMidiPlaysShowsKickAndBass)
{
    const auto picture = shoot ("live", { "--seconds", "3", "--midi", phrase.getFullPathName() });
    ASSERT_TRUE (picture.isValid());
    const auto area = scopeArea (1.0f);
    EXPECT_GT (countPixels (picture, area, isKickYellow), 500);
    EXPECT_GT (countPixels (picture, area, isBassTealOrBlue), 500);
    // The title is hidden with the live picture.
    EXPECT_EQ (countPixels (picture, toRectangle (scopepicture::titleArea),
                           [] (juce::Colour c) { return channelDistance (c, juce::Colour (scopepicture::titleArgb)) < scopepicture::textTolerance; }), 0);
}

TEST (ScopePictures, AClickFreezesTheLivePicture)
{
    const auto area = scopeArea (1.0f);
    const auto shootPair = [&] (const juce::String& name, bool click)
    {
        juce::StringArray options { "--seconds", "3", "--midi", phrase.getFullPathName(),
                                    "--later-screenshot", picturesDir.getChildFile (name + "-later.png").getFullPathName(),
                                    "--later", "0.5" };
        if (click)
            options.addArray ({ "--click", "2" });
        const auto first = shoot (name, options);
        const auto later = juce::ImageFileFormat::loadFrom (picturesDir.getChildFile (name + "-later.png"));
        return std::pair<juce::Image, juce::Image> { first, later };
    };

    const auto frozen = shootPair ("frozen", true);
    ASSERT_TRUE (frozen.first.isValid() && frozen.second.isValid());
    EXPECT_GT (countPixels (frozen.first, area, isKickYellow), 500);
    const double frozenChange = differingShare (frozen.first, frozen.second, area);
    // A frozen picture keeps its bands in place; only the persistence glow around them settles (about 4 %
    // of the scope's pixels over half a second, more on a loaded machine).
    EXPECT_LT (frozenChange, 0.10);

    // Without the click the picture moves on by half a second (a sixth of the window) in the same time:
    // about 30 % of the pixels change.
    const auto running = shootPair ("running", false);
    ASSERT_TRUE (running.first.isValid() && running.second.isValid());
    EXPECT_GT (differingShare (running.first, running.second, area), std::max (0.15, 2.5 * frozenChange));
}

TEST (ScopePictures, AtScaleOneAndAHalfTheWholeScopeAreaIsPainted)
{
    const auto picture = shoot ("still-1.5", { "--seconds", "3", "--scale", "1.5" });
    ASSERT_TRUE (picture.isValid());
    ASSERT_EQ (picture.getWidth(), 1008);
    ASSERT_EQ (picture.getHeight(), 600);
    const auto area = scopeArea (1.5f); // 824 x 300 at (24, 111)
    EXPECT_EQ (area, juce::Rectangle<int> (24, 111, 824, 300));

    // Every corner of the 824 x 300 area holds the scope's background or grid, none of the editor's
    // frame or of a surface left unpainted.
    const auto inner = area.reduced (12, 30);
    for (auto corner : { inner.getTopLeft(), inner.getTopRight(), inner.getBottomLeft(), inner.getBottomRight() })
    {
        const auto c = picture.getPixelAt (corner.x, corner.y);
        EXPECT_LT (channelDistance (c, juce::Colour (scopepicture::backgroundArgb)), 8) << corner.toString() << " is " << c.toDisplayString (false);
    }
    EXPECT_GT (countPixels (picture, { 600, 200, 240, 120 }, isKickYellow), 150);
    compareWithGolden (picture, "still-1.5", area);
}
