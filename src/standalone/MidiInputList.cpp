/*
 * Shows each MIDI input as a row with a tick box: first the system's own devices, then, while a
 * server is in use, that server's sources, including remembered ones that are not there now. Every
 * read builds a fresh vector of rows. The box is updated only when that vector differs from the
 * last one, and a change in the number of rows also calls onRowCountChanged. A click left of the
 * tick column flips a row, then the list reads again. System devices flip through the device
 * manager, server sources through the server.
 */
#include "MidiInputList.h"

namespace
{
// What the system's own MIDI devices are called beside a server's sources.
#if JUCE_LINUX || JUCE_BSD
const char* const systemMidiName = "ALSA";
#else
const char* const systemMidiName = "system";
#endif
} // namespace

MidiInputList::MidiInputList (juce::AudioDeviceManager& deviceManagerToUse, ServerMidiSources* serverToUse)
    : juce::ListBox ({}, nullptr), deviceManager (deviceManagerToUse), server (serverToUse)
{
    rows = readRows();
    setModel (this);
    setOutlineThickness (1);
    deviceManager.addChangeListener (this);
    if (server != nullptr)
        server->addChangeListener (this);
    // Devices and ports that come and go tell no one: the list looks twice a second while it shows.
    startTimer (500);
}

MidiInputList::~MidiInputList()
{
    deviceManager.removeChangeListener (this);
    if (server != nullptr)
        server->removeChangeListener (this);
}

int MidiInputList::getBestHeight (int preferredHeight)
{
    const auto extra = getOutlineThickness() * 2;
    // The list never asks for less than two rows, which leaves room for the empty-list message.
    // Example: row height 22 and outline 1 give extra 2. With 5 rows and a preferred height of 80
    // that is jmin (112, 80) = 80, then jmax (46, 80) = 80. With no rows it is 46.
    return juce::jmax (getRowHeight() * 2 + extra, juce::jmin (getRowHeight() * getNumRows() + extra, preferredHeight));
}

juce::StringArray MidiInputList::getRowTexts() const
{
    juce::StringArray texts;
    for (const auto& row : rows)
        texts.add (row.text);
    return texts;
}

std::vector<MidiInputList::Row> MidiInputList::readRows() const
{
    std::vector<Row> result;
    const bool withServer = server != nullptr && server->isInUse();
    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        Row row;
        row.identifier = device.identifier;
        row.text = device.name + (withServer ? juce::String (" (") + systemMidiName + ")" : juce::String());
        row.ticked = deviceManager.isMidiInputDeviceEnabled (device.identifier);
        result.push_back (row);
    }
    if (withServer)
    {
        for (const auto& source : server->getSources())
        {
            Row row;
            // A server row is identified by the source's full name, which is what setSourceTicked
            // takes back.
            row.identifier = source.name;
            row.text = source.name + " (" + server->getServerName() + (source.present ? ")" : ", not there now)");
            row.fromServer = true;
            row.ticked = source.ticked;
            row.present = source.present;
            result.push_back (row);
        }
    }
    return result;
}

void MidiInputList::refresh()
{
    auto newRows = readRows();
    // The rows are compared as a whole, so a timer tick that finds nothing new neither updates the
    // box nor repaints it.
    if (newRows == rows)
        return;
    // This is taken before the move, while rows still holds the old list.
    const bool countChanged = newRows.size() != rows.size();
    rows = std::move (newRows);
    updateContent();
    repaint();
    if (countChanged && onRowCountChanged != nullptr)
        onRowCountChanged();
}

void MidiInputList::flip (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    // chosen points into rows, which refresh() replaces. Its fields are read before that call.
    const auto& chosen = rows[(size_t) row];
    if (chosen.fromServer)
    {
        if (server != nullptr)
            server->setSourceTicked (chosen.identifier, ! chosen.ticked);
    }
    else
    {
        deviceManager.setMidiInputDeviceEnabled (chosen.identifier, ! chosen.ticked);
    }
    refresh();
}

void MidiInputList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    const auto& item = rows[(size_t) row];
    if (rowIsSelected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId).withMultipliedAlpha (0.3f));

    const auto x = tickX();
    // The tick box is three quarters of the row height, right-aligned to tickX and centred
    // vertically. For a 24-pixel row it is 18 pixels, with its top at 3.
    const auto tickW = (float) height * 0.75f;
    getLookAndFeel().drawTickBox (g, *this, (float) x - tickW, ((float) height - tickW) * 0.5f, tickW, tickW,
                                  item.ticked, true, true, false);

    // Dim where nothing comes in: an unticked input, or a remembered source that is not there now.
    const bool lit = item.ticked && item.present;
    g.setColour (findColour (juce::ListBox::textColourId, true).withMultipliedAlpha (lit ? 1.0f : 0.6f));
    g.setFont ((float) height * 0.6f);
    g.drawText (item.text, x + 5, 0, width - x - 5, height, juce::Justification::centredLeft, true);
}

void MidiInputList::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    selectRow (row);
    // Only a click on the tick column flips the row; a click on the text just selects it.
    if (event.x < tickX())
        flip (row);
}

// Over the rows' viewport, which is opaque with an opaque background.
void MidiInputList::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);
    // With no rows, the message goes in the top half, which getBestHeight keeps at least one row
    // tall.
    if (rows.empty())
    {
        g.setColour (juce::Colours::grey);
        g.setFont (0.5f * (float) getRowHeight());
        g.drawText ("(No MIDI inputs available)", 0, 0, getWidth(), getHeight() / 2, juce::Justification::centred, true);
    }
}
