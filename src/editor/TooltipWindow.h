#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce_customized
{
/**
    The editor's tooltip window: polls the mouse every 123 ms, shows the tip of the component under the
    mouse after 1835 ms of rest and lets a knob hold a tip (its value text) for the length of a drag.
    Where the tip goes is the look-and-feel's getTooltipBounds; the framework's drawTooltip paints it.
*/
class TooltipWindow : public juce::Component,
                      protected juce::Timer
{
public:
    TooltipWindow();
    ~TooltipWindow() override;

    /** Shows text anchored at a point in screen coordinates; a call from inside another is ignored. */
    void displayTip (juce::Point<int> screenPosition, const juce::String& text);

    /** Hides the tip (unless a displayTip call is running) and always clears tipHeld. */
    void hideTip();

    /** The tip to show for comp: its tooltip, if this process is in the foreground and no button is down. */
    virtual juce::String getTipFor (juce::Component& comp);

    void mouseEnter (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** While true, the poll does not hide a visible tip. A knob sets it; only hideTip clears it. */
    bool tipHeld = false;

protected:
    /** What one poll reads from the desktop and the clock. */
    struct PollInput
    {
        juce::uint32 now = 0;                      // approximate millisecond counter
        juce::Component* componentUnderMouse = nullptr; // null for a touch source
        int clickCount = 0;                        // the desktop's mouse-button click counter
        int wheelCount = 0;                        // the desktop's mouse-wheel move counter
        juce::Point<float> position;               // the mouse, in screen coordinates
    };

    /** One step of the tip state machine; timerCallback feeds it the desktop's real values. */
    void poll (const PollInput& input);

    /** getTipFor with the foreground and mouse-button state given. */
    static juce::String tipFor (juce::Component& comp, bool isForeground, bool isAnyMouseButtonDown);

    void timerCallback() override;

    juce::Point<float> lastMousePosition;
    juce::Component* componentUnderMouse = nullptr; // only compared, never dereferenced
    juce::String shownTip;
    juce::String tipUnderMouse;
    int showDelayMs = 1835;
    int lastClickCount = 0;
    int lastWheelCount = 0;
    juce::uint32 lastChangeTime = 0;
    juce::uint32 lastHideTime = 0;
    bool displaying = false;

private:
    void updatePosition (const juce::String& text, juce::Point<int> position, juce::Rectangle<int> parentArea);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipWindow)
};
} // namespace juce_customized
