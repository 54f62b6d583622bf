#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "editor/ZarnAudioProcessorEditor.h"
#include "shared/SharedConstants.h"

namespace
{
struct ProbedTooltipWindow : juce_customized::TooltipWindow
{
    using TooltipWindow::shownTip;
};

// A 672 x 400 top-level window holding one knob and the tooltip window, painted like the editor.
class KnobWindow : public juce::Component
{
public:
    explicit KnobWindow (ZARNLookAndFeel& zarnLookAndFeel) : lf (zarnLookAndFeel)
    {
        setLookAndFeel (&lf);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.7, juce::dontSendNotification);
        knob.setTooltip ("Kick decay time.");
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, themeColour);
        knob.setColour (juce::Slider::rotarySliderFillColourId, kickColour);
        knob.setColour (juce::Slider::thumbColourId, themeColour);
        knob.tooltipWindow = &tipWindow;
        knob.setBounds (370, 22, 30, 30);
        addAndMakeVisible (knob);
        addAndMakeVisible (tipWindow);
        setSize (672, 400);
    }

    ~KnobWindow() override
    {
        knob.tooltipWindow = nullptr;
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        lf.knobOutlineBrightness = 0.2336f;
        lf.knobFillBrightness = 1.0f;
        lf.knobThumbBrightness = 0.8f;
        g.fillAll (themeColour.withMultipliedBrightness (0.49f));
    }

    ZARNLookAndFeel& lf;
    ZarnAudioProcessorEditor::CheckedSlider knob;
    ProbedTooltipWindow tipWindow;
};

bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return false;
    process.waitForProcessToFinish (10000);
    return process.getExitCode() == 0;
}
} // namespace

// The whole road on a real display: the pointer rests on the knob, the 123 ms poll notices it, the tip
// appears after the delay in the tooltip colours, where the look-and-feel places it. The screenshot is
// kept in the test's working folder (tooltip-check.png).
TEST (RealWindow, TipAppearsOverTheKnobUnderThePointer)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    ZARNLookAndFeel lf;
    lf.setColour (juce::TooltipWindow::textColourId, themeColour.withBrightness (0.75f));
    lf.setColour (juce::TooltipWindow::backgroundColourId, themeColour.withBrightness (0.2336f));

    const juce::Point<int> windowPos (100, 100);
    KnobWindow window (lf);
    window.setTopLeftPosition (windowPos);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    ASSERT_TRUE (zarn_test::pumpUntil ([&] { return window.isShowing(); }, 5000));

    // Without a window manager nothing gives focus: take it, or the process never counts as foreground.
    window.toFront (true);
    const auto windowId = juce::String ((juce::int64) (juce::pointer_sized_int) window.getPeer()->getNativeHandle());
    runTool ({ "xdotool", "windowfocus", windowId });
    ASSERT_TRUE (zarn_test::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

    // The tip window joined visible and empty, like the editor's: its first poll hid it and opened the
    // 500 ms grace period. Let that pass so that the pointer's arrival waits for the full delay.
    ASSERT_TRUE (zarn_test::pumpUntil ([&] { return ! window.tipWindow.isVisible(); }, 2000));
    zarn_test::pumpMessages (700);

    const auto pointerInWindow = window.knob.getBounds().getCentre();
    const auto pointer = windowPos + pointerInWindow;
    ASSERT_TRUE (runTool ({ "xdotool", "mousemove", juce::String (pointer.x), juce::String (pointer.y) }));

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (zarn_test::pumpUntil ([&] { return window.tipWindow.isVisible(); }, 6000)) << "no tip appeared";
    const auto delay = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (delay, 1700u) << "shown only after the rest delay";
    EXPECT_LE (delay, 4000u) << "a loaded machine may deliver the polls late, but not this late";

    EXPECT_EQ (window.tipWindow.shownTip, "Kick decay time.");
    const auto tipBounds = window.tipWindow.getBounds();
    EXPECT_EQ (tipBounds, lf.getTooltipBounds ("Kick decay time.", pointerInWindow, window.getLocalBounds()));

    // Let the window paint, then look at the screen.
    zarn_test::pumpMessages (2000 - (int) juce::jmin (delay, 2000u) + 300);
    const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile ("tooltip-check.png");
    ASSERT_TRUE (runTool ({ "import", "-window", "root", shot.getFullPathName() })) << "ImageMagick's import failed";
    const auto screen = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (screen.isValid());

    const auto onScreen = tipBounds + windowPos;
    int background = 0, text = 0;
    for (int y = onScreen.getY() + 2; y < onScreen.getBottom() - 2; ++y)
        for (int x = onScreen.getX() + 2; x < onScreen.getRight() - 2; ++x)
        {
            const auto c = screen.getPixelAt (x, y).getARGB();
            background += c == 0xff0c2b3c ? 1 : 0;
            text += c == 0xff268bbf ? 1 : 0;
        }
    const auto inner = (onScreen.getWidth() - 4) * (onScreen.getHeight() - 4);
    EXPECT_GT (background, inner / 2) << "tip background: theme at 0.2336";
    EXPECT_GT (text, 10) << "tip text: theme at 0.75";
    // Outside the tip the window's own panel colour shows.
    EXPECT_EQ (screen.getPixelAt (windowPos.x + 5, windowPos.y + 395).getARGB(), 0xff113f57u);

    runTool ({ "xdotool", "mousemove", "0", "0" });
}
