#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "editor/TooltipWindow.h"
#include "editor/ZARNLookAndFeel.h"

namespace
{
// The window with its poll driven by hand: the test sets the clock, the component under the mouse,
// the counters, the position, whether the process is in the foreground and whether a button is down.
class PolledTooltipWindow : public juce_customized::TooltipWindow
{
public:
    PolledTooltipWindow() { stopTimer(); } // no real poll may interleave with the test's own

    juce::String getTipFor (juce::Component& comp) override { return tipFor (comp, foreground, buttonDown); }

    void pollAt (juce::uint32 now, juce::Component* comp, juce::Point<float> position = { 50.0f, 50.0f })
    {
        PollInput input;
        input.now = now;
        input.componentUnderMouse = comp;
        input.clickCount = clicks;
        input.wheelCount = wheels;
        input.position = position;
        poll (input);
    }

    const juce::String& tip() const { return shownTip; }
    juce::uint32 hideTime() const { return lastHideTime; }

    bool foreground = true;
    bool buttonDown = false;
    int clicks = 0;
    int wheels = 0;
};

struct Knob : juce::Component, juce::SettableTooltipClient
{
    explicit Knob (const juce::String& tip) { setTooltip (tip); }
};

// A 672 x 400 editor stand-in, not on the desktop, with two knobs, empty background and the tip window.
class TooltipPollTest : public testing::Test
{
protected:
    TooltipPollTest()
    {
        editor.setBounds (0, 0, 672, 400);
        knobA.setBounds (38, 22, 30, 30);
        knobB.setBounds (93, 22, 30, 30);
        editor.addAndMakeVisible (knobA);
        editor.addAndMakeVisible (knobB);
        editor.addChildComponent (window);
    }

    /** Polls at rest on comp every 123 ms from start, n times; returns the time of the last poll. */
    juce::uint32 restOn (juce::Component* comp, juce::uint32 start, int n)
    {
        auto t = start;
        for (int i = 0; i < n; ++i, t += 123)
            window.pollAt (t, comp);
        return t - 123;
    }

    /** Shows knob A's tip the regular way; returns the time of the showing poll. */
    juce::uint32 showTipOfA()
    {
        const auto t = restOn (&knobA, t0, 16);
        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (window.tip(), "tip A");
        return t;
    }

    static constexpr juce::uint32 t0 = 100000;

    ZARNLookAndFeel lf;
    juce::Component editor;
    Knob knobA { "tip A" }, knobB { "tip B" };
    PolledTooltipWindow window;
};
} // namespace

TEST_F (TooltipPollTest, ShowsAtTheFifteenthPollAtRest)
{
    window.pollAt (t0, &knobA); // notices the mouse arriving
    for (int poll = 1; poll <= 15; ++poll)
    {
        window.pollAt (t0 + 123u * (juce::uint32) poll, &knobA);
        EXPECT_EQ (window.isVisible(), poll == 15) << "poll " << poll << " at " << 123 * poll << " ms";
    }
    EXPECT_EQ (window.tip(), "tip A");
    // Anchored at the mouse, placed by the look-and-feel in the band above the scope.
    EXPECT_EQ (window.getBounds(), lf.getTooltipBounds ("tip A", { 50, 50 }, editor.getLocalBounds()));
    EXPECT_FALSE (window.tipHeld);
}

TEST_F (TooltipPollTest, AFastMoveRestartsTheDelay)
{
    struct Case
    {
        float moveBy;
        bool restarts;
    };
    for (const auto c : { Case { 12.0f, false }, Case { 12.5f, true }, Case { -13.0f, true } })
    {
        PolledTooltipWindow w;
        editor.addChildComponent (w);
        w.pollAt (t0, &knobA, { 50.0f, 50.0f });
        w.pollAt (t0 + 123, &knobA, { 50.0f, 50.0f });
        w.pollAt (t0 + 246, &knobA, { 50.0f + c.moveBy, 50.0f }); // the move, seen 246 ms after arriving
        auto t = t0 + 246;
        while (! w.isVisible() && t < t0 + 5000)
            w.pollAt (t += 123, &knobA, { 50.0f + c.moveBy, 50.0f });
        EXPECT_EQ (t, c.restarts ? t0 + 246 + 1845 : t0 + 1845) << "move by " << c.moveBy;
        editor.removeChildComponent (&w);
    }
}

TEST_F (TooltipPollTest, AnotherKnobReplacesAVisibleTipAtTheNextPoll)
{
    const auto t = showTipOfA();
    window.pollAt (t + 123, &knobB);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.tip(), "tip B");

    // A changed tip on the same component replaces it as well.
    knobB.setTooltip ("tip B2");
    window.pollAt (t + 246, &knobB);
    EXPECT_EQ (window.tip(), "tip B2");
}

TEST_F (TooltipPollTest, BackgroundHidesAndAGracePeriodFollows)
{
    auto t = showTipOfA();
    window.pollAt (t += 123, &editor); // empty background: no tip
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (window.tip(), "");
    EXPECT_EQ (window.hideTime(), t);
    const auto hiddenAt = t;

    // Within 500 ms of that hide another knob shows at once.
    window.pollAt (hiddenAt + 499, &knobB);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.tip(), "tip B");

    // Hidden again; after the grace period the full delay applies.
    window.pollAt (t = hiddenAt + 600, nullptr); // no component under the mouse at all
    EXPECT_FALSE (window.isVisible());
    const auto secondHide = t;
    window.pollAt (t = secondHide + 500, &knobA);
    EXPECT_FALSE (window.isVisible()) << "500 ms after the hide the grace is over";
    while (! window.isVisible() && t < secondHide + 5000)
        window.pollAt (t += 123, &knobA);
    EXPECT_EQ (t, secondHide + 500 + 1845);
}

TEST_F (TooltipPollTest, AClickOrWheelMoveHidesAVisibleTip)
{
    for (const bool wheel : { false, true })
    {
        PolledTooltipWindow w;
        editor.addChildComponent (w);
        auto t = t0;
        while (! w.isVisible() && t < t0 + 5000)
            w.pollAt (t += 123, &knobA);
        ASSERT_TRUE (w.isVisible());
        (wheel ? w.wheels : w.clicks) += 1;
        w.pollAt (t += 123, &knobA);
        EXPECT_FALSE (w.isVisible()) << (wheel ? "wheel" : "click");

        // The click also restarts the delay: within the grace period nothing shows while the tip is
        // unchanged, and afterwards the full delay runs from the click.
        const auto clickedAt = t;
        while (! w.isVisible() && t < clickedAt + 5000)
            w.pollAt (t += 123, &knobA);
        EXPECT_EQ (t, clickedAt + 1845);
        editor.removeChildComponent (&w);
    }
}

TEST_F (TooltipPollTest, AHeldTipSurvivesPollsWithTheButtonDown)
{
    window.tipHeld = true;
    window.displayTip ({ 38, 22 }, "300 ms");
    ASSERT_TRUE (window.isVisible());

    window.buttonDown = true; // dragging: no tip under the mouse
    auto t = t0;
    for (int i = 0; i < 30; ++i)
        window.pollAt (t += 123, &knobA);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.tip(), "300 ms");

    window.hideTip();
    EXPECT_FALSE (window.tipHeld);
    EXPECT_FALSE (window.isVisible());
}

TEST_F (TooltipPollTest, TheBackgroundProcessShowsNoTipsAndHidesAVisibleOne)
{
    const auto t = showTipOfA();
    window.foreground = false;
    window.pollAt (t + 123, &knobA);
    EXPECT_FALSE (window.isVisible());
    for (auto tt = t + 246; tt < t + 5000; tt += 123)
        window.pollAt (tt, &knobA);
    EXPECT_FALSE (window.isVisible());

    // Back in the foreground within the grace period: shown at once.
    PolledTooltipWindow w;
    editor.addChildComponent (w);
    auto tt = t0;
    while (! w.isVisible() && tt < t0 + 5000)
        w.pollAt (tt += 123, &knobA);
    w.foreground = false;
    w.pollAt (tt += 123, &knobA);
    ASSERT_FALSE (w.isVisible());
    w.foreground = true;
    w.pollAt (tt += 123, &knobA);
    EXPECT_TRUE (w.isVisible());
}

TEST_F (TooltipPollTest, MouseEnteringTheTipHidesIt)
{
    showTipOfA();
    window.tipHeld = true;
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent enter (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &window, &window,
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);
    window.mouseEnter (enter);
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.tipHeld);
    EXPECT_EQ (window.tip(), "");
}

TEST_F (TooltipPollTest, AComponentOfAnotherNativeWindowChangesNothing)
{
    const auto t = showTipOfA();

    Knob foreign { "foreign tip" };
    foreign.setBounds (700, 100, 30, 30);
    foreign.addToDesktop (0); // its own peer; the editor stand-in has none
    ASSERT_NE (foreign.getPeer(), window.getPeer());

    window.clicks += 1;
    window.pollAt (t + 123, &foreign, { 900.0f, 900.0f });
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.tip(), "tip A");

    // The click was not consumed by the ignored poll: the next poll on the editor sees it.
    window.pollAt (t + 246, &knobA);
    EXPECT_FALSE (window.isVisible());
}

TEST_F (TooltipPollTest, WithoutAParentTheTipGoesOnTheDesktop)
{
    PolledTooltipWindow free;
    free.displayTip ({ 300, 300 }, "desktop tip");
    EXPECT_TRUE (free.isVisible());
    EXPECT_TRUE (free.isOnDesktop());
    EXPECT_EQ (free.getPeer()->getStyleFlags() & 1286, 1286);
    free.hideTip();
    EXPECT_FALSE (free.isOnDesktop());
    EXPECT_FALSE (free.isVisible());
}

namespace
{
// Calls back into the window while displayTip positions it, as a listener or a resize callback might.
class ReenteringTooltipWindow : public PolledTooltipWindow
{
public:
    void resized() override
    {
        displayTip ({ 0, 0 }, "nested");
        hideTip();
    }
};
} // namespace

TEST_F (TooltipPollTest, NestedDisplayIsIgnoredAndNestedHideOnlyReleasesTheHold)
{
    ReenteringTooltipWindow w;
    editor.addChildComponent (w);
    w.tipHeld = true;
    w.displayTip ({ 100, 100 }, "outer");
    EXPECT_TRUE (w.isVisible());
    EXPECT_EQ (w.tip(), "outer");
    EXPECT_FALSE (w.tipHeld);
    editor.removeChildComponent (&w);
}

TEST (TooltipWindow, ConstructionAndTipLookup)
{
    // The window as constructed, its poll timer included (the other tests drive the poll by hand).
    struct TimedWindow : juce_customized::TooltipWindow
    {
        using juce::Timer::getTimerInterval;
        using juce::Timer::isTimerRunning;
    };
    TimedWindow window;
    EXPECT_EQ (window.getName(), "tooltip");
    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_TRUE (window.isOpaque());
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.tipHeld);
    ASSERT_FALSE (juce::Desktop::getInstance().getMainMouseSource().isTouch());
    EXPECT_TRUE (window.isTimerRunning());
    EXPECT_EQ (window.getTimerInterval(), 123);

    // No X focus-in has reached this process: it is not the foreground process, so no tips.
    Knob knob { "a tip" };
    if (! juce::Process::isForegroundProcess())
    {
        EXPECT_EQ (window.getTipFor (knob), "");
    }

    struct Case
    {
        bool foreground, buttonDown;
        const char* expected;
    };
    struct Probe : juce_customized::TooltipWindow
    {
        using TooltipWindow::tipFor;
    };
    for (const auto c : { Case { true, false, "a tip" }, Case { false, false, "" }, Case { true, true, "" } })
        EXPECT_EQ (Probe::tipFor (knob, c.foreground, c.buttonDown), c.expected);

    juce::Component noClient;
    EXPECT_EQ (Probe::tipFor (noClient, true, false), "");
}
