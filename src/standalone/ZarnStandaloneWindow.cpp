/*
 * Extends the framework's standalone window with a notice strip shown above the editor while the
 * audio server reports a problem, and with its own settings dialog. Change broadcasts from the
 * server reach updateNotice, which shows or hides the strip; the window's height changes by the
 * strip's height, and getContentComponentBorder pushes the editor down by the same amount. The
 * settings dialog is created on demand, reached from the Options menu or the notice's button, and
 * only one can be open at a time.
 */
#include "ZarnStandaloneWindow.h"

#include "StandaloneSettings.h"

namespace
{
// The height of the notice strip in pixels while it is shown.
constexpr int noticeStripHeight = 44;
}

// A strip in the colours of the framework's own notification (the muted-input one), with the text and a
// button to the settings.
class ZarnStandaloneWindow::Notice final : public juce::Component
{
public:
    explicit Notice (std::function<void()> openSettings)
    {
        setOpaque (true);
        text.setColour (juce::Label::textColourId, juce::Colours::black);
        text.setJustificationType (juce::Justification::centredLeft);
        // A minimum horizontal scale of 1 keeps the label from squeezing the text narrower to make
        // it fit.
        text.setMinimumHorizontalScale (1.0f);
        settingsButton.onClick = std::move (openSettings);
        addAndMakeVisible (text);
        addAndMakeVisible (settingsButton);
    }

    void setText (const juce::String& newText) { text.setText (newText, juce::dontSendNotification); }
    juce::String getText() const { return text.getText(); }

    void paint (juce::Graphics& g) override
    {
        auto area = getLocalBounds();
        g.setColour (juce::Colours::darkgoldenrod);
        // A one-pixel darker line along the bottom edge sets the strip apart from the editor below
        // it.
        g.fillRect (area.removeFromBottom (1));
        g.setColour (juce::Colours::lightgoldenrodyellow);
        g.fillRect (area);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (5);
        // The button takes 80 pixels on the right and is 24 pixels tall, centred vertically; the
        // text gets the remaining width.
        settingsButton.setBounds (area.removeFromRight (80).withSizeKeepingCentre (80, 24));
        text.setBounds (area);
    }

private:
    juce::Label text;
    juce::TextButton settingsButton { "Settings..." };
};

ZarnStandaloneWindow::ZarnStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                                            juce::PropertySet* settings, const juce::String& preferredDevice)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false, preferredDevice),
      notice (std::make_unique<Notice> ([this] { showSettings(); }))
{
    // The strip starts hidden; the qualified call adds it to the window itself, beside the content
    // component.
    juce::Component::addChildComponent (*notice);
}

ZarnStandaloneWindow::~ZarnStandaloneWindow()
{
    // The reference is weak, so it is null if the server has already been destroyed.
    if (server != nullptr)
        server->removeChangeListener (this);
    // The settings refer to the device manager, which goes with the base class.
    delete settingsWindow.getComponent();
}

void ZarnStandaloneWindow::setServerMidiSources (ServerMidiSources* serverToUse)
{
    server = serverToUse;
    if (server != nullptr)
        server->addChangeListener (this);
    updateNotice();
}

juce::String ZarnStandaloneWindow::getNoticeText() const
{
    // A hidden notice can still hold the text from its last update, which is why the height is
    // checked.
    return noticeHeight > 0 ? notice->getText() : juce::String();
}

void ZarnStandaloneWindow::showSettings()
{
    // Only one settings dialog exists at a time; the SafePointer becomes null once the dialog is
    // closed.
    if (settingsWindow != nullptr)
    {
        settingsWindow->toFront (true);
        return;
    }
    // The outputs of the main bus, as the framework's own settings count them (ZARN takes no audio in).
    auto* processor = getAudioProcessor();
    int maxInputs = 0, maxOutputs = 0;
    // A processor without an input bus leaves maxInputs at 0.
    if (auto* bus = processor->getBus (true, 0))
        maxInputs = juce::jmax (0, bus->getDefaultLayout().size());
    if (auto* bus = processor->getBus (false, 0))
        maxOutputs = juce::jmax (0, bus->getDefaultLayout().size());

    auto content = std::make_unique<StandaloneSettings> (getDeviceManager(), maxInputs, maxOutputs, server.get());
    // The initial width of 500 is what matters here, since setToRecommendedSize replaces the
    // height.
    content->setSize (500, 550);
    content->setToRecommendedSize();

    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the settings component and destroys it when it closes.
    options.content.setOwned (content.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    settingsWindow = options.launchAsync();
}

juce::BorderSize<int> ZarnStandaloneWindow::getContentComponentBorder()
{
    // The base border is increased by the notice's height, so the editor sits below the strip
    // while the strip is shown.
    auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    border.setTop (border.getTop() + noticeHeight);
    return border;
}

void ZarnStandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    // The base class's border, which does not include the notice, gives the top of the content
    // area, where the strip is placed.
    const auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    notice->setBounds (border.getLeft(), border.getTop(), getWidth() - border.getLeftAndRight(), noticeHeight);
}

// The framework's Options menu, with our settings in place of its own.
void ZarnStandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (2, "Save current state...");
    menu.addItem (3, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (4, "Reset to default state");
    // The SafePointer covers the case where the window is destroyed before the asynchronous menu
    // returns; a result of 0 means the menu was dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<ZarnStandaloneWindow> (this)] (int result) {
        if (safe == nullptr || result == 0)
            return;
        if (result == 1)
            safe->showSettings();
        else
            safe->handleMenuResult (result);
    });
}

void ZarnStandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateNotice();
}

// The window grows by the notice's height while it shows, so that the editor keeps its size.
void ZarnStandaloneWindow::updateNotice()
{
    const auto text = server != nullptr ? server->getProblem() : juce::String();
    // The text is updated even when the height stays the same, so a changed message is still
    // shown.
    notice->setText (text);
    const auto newHeight = text.isEmpty() ? 0 : noticeStripHeight;
    if (newHeight == noticeHeight)
        return;
    // For example, when a problem appears the growth is 44 - 0 = 44 and the window grows by 44
    // pixels; when it clears, the growth is -44 and the window shrinks back.
    const auto growth = newHeight - noticeHeight;
    noticeHeight = newHeight;
    notice->setVisible (noticeHeight > 0);
    setSize (getWidth(), getHeight() + growth);
    // Lays the window out again using the new border.
    resized();
}
