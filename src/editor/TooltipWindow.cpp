/*
 * Shows tooltips in a custom window. A 123 ms timer snapshots the mouse into a PollInput, and poll
 * decides whether to show, swap or hide the tip. A tip appears after the mouse rests for
 * showDelayMs. While a tip is visible, or within 500 ms of a hide, moving onto another component
 * with a tip swaps it at once. Clicks, wheel moves, jumps of more than 12 pixels and tip changes
 * restart the rest timer. A held tip survives polls until hideTip.
 */
#include "editor/TooltipWindow.h"

namespace juce_customized
{
namespace
{
constexpr int pollPeriodMs = 123;
// Within this time after a hide, the next tip appears without waiting for the rest delay.
constexpr juce::uint32 graceAfterHideMs = 500;
// A pointer move of more than this many pixels between two polls restarts the rest delay.
constexpr float fastMoveDistance = 12.0f;
constexpr int desktopWindowStyle = juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsTemporary
                                   | juce::ComponentPeer::windowIgnoresKeyPresses
                                   | juce::ComponentPeer::windowIgnoresMouseClicks;
} // namespace

TooltipWindow::TooltipWindow()
    : juce::Component ("tooltip")
{
    setAlwaysOnTop (true);
    setOpaque (true);

    // A touch screen has no resting mouse: tips come only from displayTip calls there.
    if (! juce::Desktop::getInstance().getMainMouseSource().isTouch())
        startTimer (pollPeriodMs);
}

TooltipWindow::~TooltipWindow()
{
    hideTip();
    stopTimer();
}

// The pointer reaching the tip window itself hides the tip.
void TooltipWindow::mouseEnter (const juce::MouseEvent&)
{
    hideTip();
}

void TooltipWindow::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, shownTip, getWidth(), getHeight());
}

juce::String TooltipWindow::getTipFor (juce::Component& comp)
{
    return tipFor (comp, juce::Process::isForegroundProcess(),
                   juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
}

// Empty unless the process is in front, no mouse button is down, the component is a TooltipClient
// and no modal component blocks it.
juce::String TooltipWindow::tipFor (juce::Component& comp, bool isForeground, bool isAnyMouseButtonDown)
{
    if (isForeground && ! isAnyMouseButtonDown)
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&comp))
            if (! comp.isCurrentlyBlockedByAnotherModalComponent())
                return client->getTooltip();

    return {};
}

void TooltipWindow::timerCallback()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto source = desktop.getMainMouseSource();

    PollInput input;
    input.now = juce::Time::getApproximateMillisecondCounter();
    input.componentUnderMouse = source.isTouch() ? nullptr : source.getComponentUnderMouse();
    input.clickCount = desktop.getMouseButtonClickCounter();
    input.wheelCount = desktop.getMouseWheelMoveCounter();
    input.position = source.getScreenPosition();
    poll (input);
}

void TooltipWindow::poll (const PollInput& input)
{
    auto* const newComponent = input.componentUnderMouse;

    // A tip window inside a plug-in window ignores the mouse over other native windows.
    if (newComponent != nullptr && getParentComponent() != nullptr && newComponent->getPeer() != getPeer())
        return;

    const auto newTip = newComponent != nullptr ? getTipFor (*newComponent) : juce::String();
    // A different component counts as a change even when its tip text is the same.
    const auto tipChanged = newTip != tipUnderMouse || newComponent != componentUnderMouse;
    componentUnderMouse = newComponent;
    tipUnderMouse = newTip;

    // Any increase of the desktop's click or wheel counters since the last poll counts as a click.
    const auto clicked = input.clickCount > lastClickCount || input.wheelCount > lastWheelCount;
    lastClickCount = input.clickCount;
    lastWheelCount = input.wheelCount;

    const auto movedFast = lastMousePosition.getDistanceFrom (input.position) > fastMoveDistance;
    lastMousePosition = input.position;

    const auto now = input.now;
    if (tipChanged || clicked || movedFast)
        lastChangeTime = now;

    // Either a tip is up or one was hidden moments ago: tips follow the pointer without delay.
    if (isVisible() || now < lastHideTime + graceAfterHideMs)
    {
        if (newComponent != nullptr && ! clicked && newTip.isNotEmpty())
        {
            if (tipChanged)
                displayTip (input.position.roundToInt(), newTip);
        }
        else if (isVisible() && ! tipHeld)
        {
            // Recorded so that the grace period counts from this hide.
            lastHideTime = now;
            hideTip();
        }
    }
    else if (newTip.isNotEmpty() && newTip != shownTip && now > lastChangeTime + (juce::uint32) showDelayMs)
    {
        // Only after the rest delay, and never for the text already shown.
        displayTip (input.position.roundToInt(), newTip);
    }
}

void TooltipWindow::displayTip (juce::Point<int> screenPosition, const juce::String& text)
{
    // A call made while a tip is being displayed is ignored.
    if (displaying)
        return;

    // displaying stays true until this call returns, which also keeps hideTip from tearing the
    // window down mid-display.
    const juce::ScopedValueSetter<bool> displayingScope (displaying, true, false);

    if (text != shownTip)
    {
        shownTip = text;
        repaint();
    }

    if (auto* parent = getParentComponent())
    {
        // Inside a parent, the screen point is made parent-local and the tip is fitted within the
        // parent's bounds.
        updatePosition (text, parent->getLocalPoint (nullptr, screenPosition), parent->getLocalBounds());
    }
    else
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForPoint (screenPosition);
        // A point on no display falls back to the primary display; with neither, the area is
        // empty.
        if (display == nullptr)
            display = displays.getPrimaryDisplay();

        updatePosition (text, screenPosition, display != nullptr ? display->userArea : juce::Rectangle<int>());
        addToDesktop (desktopWindowStyle);
    }

    // Brought to the front without taking keyboard focus.
    toFront (false);
}

void TooltipWindow::updatePosition (const juce::String& text, juce::Point<int> position,
                                    juce::Rectangle<int> parentArea)
{
    setBounds (getLookAndFeel().getTooltipBounds (text, position, parentArea));
    setVisible (true);
}

void TooltipWindow::hideTip()
{
    // During a display, only tipHeld is cleared.
    if (! displaying)
    {
        shownTip.clear();
        removeFromDesktop();
        setVisible (false);
    }

    tipHeld = false;
}
} // namespace juce_customized
