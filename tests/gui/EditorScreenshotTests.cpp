// The editor as a host shows it: zarn_host opens it through the framework's VST3 hosting in a real window
// and takes a screenshot from the screen (with the OpenGL content), compared with a golden image.

#include <cmath>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "GuiTestSupport.h"

namespace
{
juce::uint32 argb (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }
} // namespace

TEST (EditorInTheHost, ScreenshotMatchesTheGoldenImageAndTheColourTable)
{
    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zarn-editor-shot.png");
    const auto image = zarn_test::editorScreenshotFromHost (1.0f, shot);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 672);
    ASSERT_EQ (image.getHeight(), 400);

    const auto golden = juce::ImageFileFormat::loadFrom (
        juce::File (ZARN_TEST_DATA_DIR).getChildFile ("editor/editor-golden.png"));
    ASSERT_TRUE (golden.isValid());
    ASSERT_EQ (golden.getBounds(), image.getBounds());

    // Outside the scope (whose picture moves), nearly every pixel is the golden one.
    int compared = 0;
    const int differing = zarn_test::pixelsDifferingOutsideScope (image, golden, compared);
    EXPECT_LT (differing, compared * 3 / 100) << differing << " of " << compared << " pixels differ";

    // Key pixels: the panel colour, the volume knob's thumb (theme at 0.8) at its default, the yellow kick
    // and blue bass frames of the transposition boxes.
    for (auto at : { juce::Point<int> (232, 392), juce::Point<int> (560, 392), juce::Point<int> (300, 392) })
        EXPECT_EQ (argb (image, at.x, at.y), 0xff113f57u) << at.toString();

    const float pi = juce::MathConstants<float>::pi;
    const float toAngle = 1.2f * pi + (2.8f * pi - 1.2f * pi) * (0.6174f / 2.0f);
    const float thumbX = std::cos (toAngle - pi * 0.5f) * 11.25f + 53.0f;
    const float thumbY = std::sin (toAngle - pi * 0.5f) * 11.25f + 37.0f;
    EXPECT_EQ (argb (image, (int) thumbX, (int) thumbY), 0xff2895ccu);

    const auto kickFrame = image.getPixelAt (575, 140);
    EXPECT_GT (kickFrame.getRed(), 180);
    EXPECT_GT (kickFrame.getGreen(), 180);
    EXPECT_LT (kickFrame.getBlue(), 120);
    const auto bassFrame = image.getPixelAt (575, 208);
    EXPECT_GT (bassFrame.getBlue(), 200);
    EXPECT_LT (bassFrame.getRed(), 120);
    shot.deleteFile();
}

TEST (EditorInTheHost, ScaleOneAndAHalfGivesTheLargerWindow)
{
    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zarn-editor-shot-15.png");
    const auto image = zarn_test::editorScreenshotFromHost (1.5f, shot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1008);
    EXPECT_EQ (image.getHeight(), 600);
    EXPECT_EQ (argb (image, 348, 588), 0xff113f57u);
    shot.deleteFile();
}
