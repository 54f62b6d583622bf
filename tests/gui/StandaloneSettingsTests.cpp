#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "standalone/MidiInputList.h"
#include "standalone/StandaloneSettings.h"

#include <utility>
#include <vector>

namespace
{
// An audio server's sources as the test sets them; it records what the list asks of it.
class FakeServer final : public ServerMidiSources
{
public:
    juce::String getServerName() const override { return "JACK"; }
    bool isInUse() const override { return inUse; }
    std::vector<ServerMidiSource> getSources() const override { return sources; }
    void setSourceTicked (const juce::String& name, bool ticked) override { requests.emplace_back (name, ticked); }
    juce::String getProblem() const override { return problem; }

    bool inUse = true;
    std::vector<ServerMidiSource> sources;
    juce::String problem;
    std::vector<std::pair<juce::String, bool>> requests;
};

// The system's own MIDI devices are whatever this machine has: the tests look at the server's rows,
// which follow them, and at the devices' rows only for what every one of them shows.
class MidiInputListTest : public testing::Test
{
protected:
    MidiInputListTest()
    {
        server.sources = { { "seq:out", true, true }, { "drums:out", false, true }, { "keyboard:midi_out", true, false } };
    }

    int deviceCount() const { return juce::MidiInput::getAvailableDevices().size(); }

    juce::StringArray serverRows (const MidiInputList& list) const
    {
        juce::StringArray rows (list.getRowTexts());
        rows.removeRange (0, deviceCount());
        return rows;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioDeviceManager deviceManager;
    FakeServer server;
};

TEST_F (MidiInputListTest, ListsTheServersSourcesBesideTheSystemsDevicesWhileTheServerIsInUse)
{
    MidiInputList list (deviceManager, &server);
    EXPECT_EQ (serverRows (list), juce::StringArray ({ "seq:out (JACK)", "drums:out (JACK)",
                                                       "keyboard:midi_out (JACK, not there now)" }));
    for (int i = 0; i < deviceCount(); ++i)
        EXPECT_TRUE (list.getRowTexts()[i].endsWith (" (ALSA)")) << list.getRowTexts()[i];

    // Without the server in use (the app plays through ALSA) the list is the system's devices alone.
    server.inUse = false;
    server.sendSynchronousChangeMessage();
    EXPECT_EQ (list.getRowTexts().size(), deviceCount());
    for (const auto& row : list.getRowTexts())
        EXPECT_FALSE (row.contains ("(ALSA)")) << row;
}

TEST_F (MidiInputListTest, FollowsSourcesThatComeAndGoAndSaysWhenTheRowCountChanges)
{
    MidiInputList list (deviceManager, &server);
    int countChanges = 0;
    list.onRowCountChanged = [&] { ++countChanges; };

    server.sources[2].present = true;
    server.sendSynchronousChangeMessage();
    EXPECT_EQ (serverRows (list)[2], "keyboard:midi_out (JACK)");
    EXPECT_EQ (countChanges, 0);

    server.sources.push_back ({ "a2j:Keystation [20] (capture): Keystation MIDI 1", false, true });
    server.sendSynchronousChangeMessage();
    EXPECT_EQ (serverRows (list)[3], "a2j:Keystation [20] (capture): Keystation MIDI 1 (JACK)");
    EXPECT_EQ (countChanges, 1);
}

// The tick flips with the Return key, as with a double click or a click on the box.
TEST_F (MidiInputListTest, FlippingAServerRowAsksTheServerForTheOtherTick)
{
    MidiInputList list (deviceManager, &server);
    const struct
    {
        int row;
        std::pair<juce::String, bool> request;
    } cases[] = {
        { 0, { "seq:out", false } },
        { 1, { "drums:out", true } },
        { 2, { "keyboard:midi_out", false } }, // remembered while absent: unticking forgets it
    };
    for (const auto& c : cases)
    {
        server.requests.clear();
        list.selectRow (deviceCount() + c.row);
        list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_EQ (server.requests.size(), 1u) << c.row;
        EXPECT_EQ (server.requests[0], c.request) << c.row;
    }
}

TEST_F (MidiInputListTest, OutlivesTheServersSession)
{
    auto session = std::make_unique<FakeServer>();
    session->sources = server.sources;
    MidiInputList list (deviceManager, session.get());
    EXPECT_EQ (list.getRowTexts().size(), deviceCount() + 3);
    session = nullptr;
    deviceManager.sendSynchronousChangeMessage();
    EXPECT_EQ (list.getRowTexts().size(), deviceCount());
    list.selectRow (0);
    list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}

TEST_F (MidiInputListTest, TheSettingsMakeRoomForTheServersTroubleAndGiveItBack)
{
    StandaloneSettings settings (deviceManager, 0, 2, &server);
    settings.setSize (500, 550);
    settings.setToRecommendedSize();
    const auto height = settings.getHeight();

    server.problem = "The JACK server has stopped, so ZARN is silent and hears no MIDI. It connects again by "
                     "itself as soon as the server runs again.";
    server.sendSynchronousChangeMessage();
    const auto withProblem = settings.getHeight();
    // Two lines at least at this width, under the list.
    EXPECT_GE (withProblem, height + 30);
    EXPECT_GE (withProblem - settings.getMidiInputList().getBottom(), 2 * 15);

    server.problem.clear();
    server.sendSynchronousChangeMessage();
    EXPECT_EQ (settings.getHeight(), height);
}
} // namespace
