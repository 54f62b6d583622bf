// The scope component: note texts, kick titles and tooltips, time labels, and its threads.

#include "EditorTestSupport.h"

#include "analysis/KickAnalyser.h"

namespace
{
using A = EditorTestAccess;

/** A standalone scope over its own ring and kick table (no editor, not on the desktop). */
struct ScopeFixture : ::testing::Test
{
    void insertKick (const std::string& name, double frequency)
    {
        auto burst = sineBurst (frequency);
        auto analysis = analyseKick (analyser, burst.getReadPointer (0), burst.getReadPointer (0),
                                     (std::uint64_t) burst.getNumSamples(), 44100.0);
        ASSERT_NE (analysis, nullptr);
        table.insert (name, analysis);
    }

    double rootOfCurrent() const
    {
        return table.currentSlot()->analysis->rootFrequency;
    }

    /** One frame's kick information, delivered to the message thread. */
    void frame()
    {
        scope.updateKickInfo();
        pumpMessages (20);
    }

    double engineRate = 88200.0;
    double hostRate = 44100.0;
    KickAnalyser analyser;
    KickSlotTable table { &engineRate };
    ScopeRingBuffer ring { &engineRate };
    Oscilloscope2D scope { ring, table, hostRate };
};
} // namespace

TEST (ScopeTexts, NoteTextOfARootFrequency)
{
    struct Case { double f; const char* text; };
    const Case cases[] {
        { 440.0, "A4" }, { 55.0, "A1" }, { 261.626, "C4" }, { 446.0, "A4 +23 ct" }, { 430.0, "A4 -40 ct" },
        { 41.2, "E1 -1 ct" }, { 100.0, "G2 +34 ct" }, { 8.0, "C-1 -38 ct" }, { 20000.0, "D#10 +7 ct" },
        // No printable note: the line is left out.
        { 0.0, "" }, { 5.0, "" }, { std::numeric_limits<double>::quiet_NaN(), "" }, { 1e9, "" }, { -440.0, "" },
        { std::numeric_limits<double>::infinity(), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rootNoteText (c.f), c.text) << c.f;

    EXPECT_EQ (formatNoteName ({ 4, 9, 0 }), "A4");
    EXPECT_EQ (formatNoteName ({ 3, 1, 12 }), "C#3 +12 ct");
    EXPECT_EQ (formatNoteName ({ 2, 11, -7 }), "B2 -7 ct");
    EXPECT_EQ (formatNoteName ({ -1, 0, -50 }), "C-1 -50 ct");
}

TEST (ScopeTexts, KickTitleIsTheLastPathComponentOnEverySystem)
{
    struct Case { const char* name; const char* title; };
    const Case cases[] {
        { "*808*", "*808*" }, { "", "" }, { "/kicks/deep.wav", "deep.wav" }, { "D:\\kicks\\deep.wav", "deep.wav" },
        { "D:/kicks/deep.wav", "deep.wav" }, { "C:\\mixed/dir\\k.aif", "k.aif" }, { "plain.wav", "plain.wav" },
        { "*not built in", "*not built in" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kickTitleFromName (c.name), c.title) << c.name;
}

TEST (ScopeTexts, TimeLabelTexts)
{
    struct Case { ScopeView view; double rate; const char* right; const char* left; };
    const Case cases[] {
        { { 0, 256.0f }, 48000.0, "0 ms", "2731 ms" },
        { { 0, 256.0f }, 44100.0, "0 ms", "2972 ms" },
        { { 0, 64.0f }, 44100.0, "0 ms", "743 ms" },
        { { 0, 1.0f }, 44100.0, "0 ms", "12 ms" },
        { { 65536, 128.0f }, 44100.0, "1486 ms", "2972 ms" },
        { { 0, 256.0f }, 0.0, "0 ms", "0 ms" }, // no rate yet: no absurd number
    };
    for (const auto& c : cases)
    {
        const auto texts = Oscilloscope2D::timeLabelTexts (c.view, c.rate);
        EXPECT_EQ (texts.first, c.right);
        EXPECT_EQ (texts.second, c.left);
    }
}

TEST_F (ScopeFixture, KickInfoFollowsTheCurrentKickName)
{
    // No kick ever loaded: the empty name equals the initial one, nothing changes.
    frame();
    EXPECT_EQ (scope.getTooltip(), "");
    EXPECT_EQ (scope.getTitleLabel().getText(), "");

    insertKick ("*808*", 100.0);
    frame();
    const auto note808 = juce::String (rootNoteText (rootOfCurrent()));
    ASSERT_TRUE (note808.isNotEmpty());
    EXPECT_EQ (scope.getTitleLabel().getText(), "*808*");
    EXPECT_EQ (scope.getTooltip(), "Kick = *808*\n\nRoot note = " + note808 + "\n\nYou can drag and drop custom kick here!");
    // The still picture's time labels come with it: the snapshot's whole view at the engine rate.
    EXPECT_EQ (scope.getRightTimeLabel().getText(), "0 ms");
    EXPECT_TRUE (scope.getLeftTimeLabel().getText().endsWith (" ms"));

    // The same name again is never described again.
    scope.setTooltip ("unchanged");
    ASSERT_TRUE (table.selectByName ("*808*"));
    frame();
    EXPECT_EQ (scope.getTooltip(), "unchanged");

    // A path written for another system.
    insertKick ("D:\\kicks\\deep.wav", 55.0);
    frame();
    const auto noteDeep = juce::String (rootNoteText (rootOfCurrent()));
    EXPECT_EQ (scope.getTitleLabel().getText(), "deep.wav");
    EXPECT_EQ (scope.getTooltip(), "Kick = D:\\kicks\\deep.wav\n\nRoot note = " + noteDeep);

    insertKick ("/kicks/deep.wav", 55.0);
    frame();
    EXPECT_EQ (scope.getTitleLabel().getText(), "deep.wav");
    EXPECT_EQ (scope.getTooltip(), "Kick = /kicks/deep.wav\n\nRoot note = " + noteDeep);

    // An empty name after another kick: a never-filled slot, no analysis.
    ASSERT_TRUE (table.selectByName (""));
    frame();
    EXPECT_EQ (scope.getTitleLabel().getText(), "");
    EXPECT_EQ (scope.getTooltip(), "No kick\n\nYou can drag and drop custom kick here!");
}

TEST_F (ScopeFixture, ARootWithoutANoteLeavesTheLineOut)
{
    // Kicks whose analysis found the given root. m = 12 log2 (f / 440) + 69.5: 8 Hz gives m = 0.124, the
    // nearest note 0 (C-1), trunc (12.4) - 50 = -38 cents; 7.9 Hz gives m = -0.094, below every note; a kick
    // without pitch has root 0. Without a note the root line is left out and the hint follows the name.
    struct Case
    {
        const char* name;
        double root;
        const char* tooltip;
    };
    const Case cases[] {
        { "*a*", 0.0, "Kick = *a*\n\nYou can drag and drop custom kick here!" },
        { "*b*", 8.0, "Kick = *b*\n\nRoot note = C-1 -38 ct\n\nYou can drag and drop custom kick here!" },
        { "*c*", 7.9, "Kick = *c*\n\nYou can drag and drop custom kick here!" },
        { "*d*", 55.0, "Kick = *d*\n\nRoot note = A1\n\nYou can drag and drop custom kick here!" },
        { "/k/e.wav", 0.0, "Kick = /k/e.wav" },
        { "/k/f.wav", 440.0, "Kick = /k/f.wav\n\nRoot note = A4" },
    };
    for (const auto& c : cases)
    {
        auto analysis = std::make_unique<KickAnalysis>();
        analysis->rootFrequency = c.root;
        table.insert (c.name, analysis);
        frame();
        EXPECT_EQ (scope.getTooltip(), juce::String (c.tooltip)) << c.root << " Hz";
    }
}

TEST_F (ScopeFixture, LabelChangesPostedBeforeDestructionAreDropped)
{
    // Updates made on another thread reach a living scope through the message loop, and are dropped for a
    // scope that is gone by the time the loop runs them (ASan reports a use of the freed one).
    auto doomed = std::make_unique<Oscilloscope2D> (ring, table, hostRate);
    insertKick ("*808*", 100.0);
    std::thread renderLike ([&]
                            {
                                for (auto* s : { doomed.get(), &scope })
                                {
                                    s->updateKickInfo();
                                    s->setTitleVisible (false);
                                    s->updateTimeLabels();
                                }
                            });
    renderLike.join();
    EXPECT_EQ (scope.getTitleLabel().getText(), ""); // nothing applied on the other thread itself
    doomed.reset();
    pumpMessages (50);
    EXPECT_EQ (scope.getTitleLabel().getText(), "*808*");
    EXPECT_FALSE (scope.getTitleLabel().isVisible());
    EXPECT_EQ (scope.getRightTimeLabel().getText(), "0 ms");
}

// ---------------------------------------------------------------------------------------------------------
// Threads: the render thread never waits for the message thread. Each of these would hang on a render
// thread that locks the message manager; the test program's watchdog turns a hang into a failure.

namespace
{
std::unique_ptr<ZarnAudioProcessor> preparedProcessor()
{
    auto p = std::make_unique<ZarnAudioProcessor>();
    p->setRateAndBufferSizeDetails (44100.0, 512);
    p->prepareToPlay (44100.0, 512);
    return p;
}

std::unique_ptr<ZarnAudioProcessorEditor> openOnDesktop (ZarnAudioProcessor& p)
{
    std::unique_ptr<ZarnAudioProcessorEditor> e (static_cast<ZarnAudioProcessorEditor*> (p.createEditor()));
    e->addToDesktop (0);
    e->setVisible (true);
    return e;
}

std::int64_t framesOf (ZarnAudioProcessorEditor& e) { return A::scope (e).framesRendered.load(); }
} // namespace

TEST (ScopeThreads, OpenChangeKickEveryFrameAndCloseFiftyTimes)
{
    auto processor = preparedProcessor();
    const char* kicks[] { "*808*", "*fat*", "*raw*" };
    std::int64_t frames = 0;
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        auto editor = openOnDesktop (*processor);
        for (int step = 0; step < 8; ++step)
        {
            processor->loadKick (kicks[(cycle + step) % 3]);
            pumpMessages (8);
        }
        frames += framesOf (*editor);
        editor.reset();
    }
    pumpMessages (50);
    EXPECT_GT (frames, 0);
}

TEST (ScopeThreads, ClosingOneInstancesEditorWhileTheOtherRenders)
{
    auto first = preparedProcessor();
    auto second = preparedProcessor();
    auto a = openOnDesktop (*first);
    auto b = openOnDesktop (*second);
    ASSERT_TRUE (pumpUntil ([&] { return framesOf (*a) > 2 && framesOf (*b) > 2; }, 20000));

    second->loadKick ("*fat*");
    a.reset();
    const auto before = framesOf (*b);
    EXPECT_TRUE (pumpUntil ([&] { return framesOf (*b) > before + 3; }, 20000));
    EXPECT_TRUE (pumpUntil ([&] { return A::scope (*b).getTitleLabel().getText() == "*fat*"; }, 5000));
    b.reset();
    pumpMessages (20);
}

TEST (ScopeThreads, HideAndShowTwentyTimes)
{
    auto processor = preparedProcessor();
    auto editor = openOnDesktop (*processor);
    ASSERT_TRUE (pumpUntil ([&] { return framesOf (*editor) > 0; }, 20000));
    for (int i = 0; i < 20; ++i)
    {
        editor->setVisible (false);
        pumpMessages (10);
        editor->setVisible (true);
        pumpMessages (10);
    }
    const auto before = framesOf (*editor);
    EXPECT_TRUE (pumpUntil ([&] { return framesOf (*editor) > before; }, 20000));
    editor.reset();
    pumpMessages (20);
}
