// The editor window: layout, attachments, presets, kick drops, zoom, UI scale and its life cycle.

#include <sys/stat.h>

#include "EditorTestSupport.h"

#include "editor/EditorActions.h"
#include "shared/SharedConstants.h"

namespace
{
using A = EditorTestAccess;

// A random 64-bit suffix keeps repeated or parallel runs from sharing a folder; callers remove it
// with deleteRecursively.
juce::File makeTempDir (const char* name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile (juce::String (name) + "-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    dir.createDirectory();
    return dir;
}

juce::String currentKickName (ZarnAudioProcessor& p)
{
    const KickSlot* slot = p.kickSlots.currentSlot();
    return slot != nullptr ? juce::String (slot->name) : juce::String ("<none>");
}

/** A double click at the middle of a component, as the framework delivers it. */
void doubleClick (juce::Component& c)
{
    const juce::Point<float> at (c.getWidth() * 0.5f, c.getHeight() * 0.5f);
    const auto now = juce::Time::getCurrentTime();
    // The click count of 2 marks it as a double click; the event goes straight to
    // mouseDoubleClick, so no window or message dispatch is needed.
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at,
                              now, 2, false);
    c.mouseDoubleClick (e);
}

/** The most opaque pixel of the component painted on transparent black: its text colour. */
juce::Colour strongestPixel (juce::Component& c)
{
    // The image starts cleared to alpha 0, so any painted pixel wins. Only a strictly greater
    // alpha replaces the current best, so among equally opaque pixels the first in row order is
    // kept.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pure decisions

TEST (EditorActions, KickDropNameFilter)
{
    struct Case { juce::StringArray paths; bool accepted; };
    // The "/a.wav/b" case is accepted although its last part has no extension, so the check is on
    // the path text. The mixed pair shows one acceptable path is enough.
    const Case cases[] {
        { { "/k/deep.wav" }, true },
        { { "/k/deep.mp3" }, true },
        { { "/k/deep.aiff" }, true },
        { { "/k/deep.aif" }, true },
        { { "/a.wav/b" }, true },
        // Case-sensitive: no extension counts in capitals.
        { { "/k/deep.WAV" }, false },
        { { "/k/deep.MP3" }, false },
        { { "/k/deep.AIF" }, false },
        { { "/k/deep.AIFF" }, false },
        { { "/k/deep.Wav" }, false },
        { { "/k/deep.flac" }, false },
        { {}, false },
        { { "/k/a.flac", "/k/b.wav" }, true },
    };
    // No prepareToPlay is run; the name filter works on an unprepared processor.
    ZarnAudioProcessor processor;
    ZarnAudioProcessorEditor editor (processor, processor.apvts);
    for (const auto& c : cases)
        EXPECT_EQ (editor.isInterestedInFileDrag (c.paths), c.accepted) << c.paths.joinIntoString (" ");
}

TEST (EditorActions, KickTransposeShiftTable)
{
    struct Case { double f; float note, octave; std::optional<int> shift; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case gives a kick frequency, the border note and octave choice values, and the expected
    // shift. The shift rises by one per doubling (50 Hz gives 1, 100 Hz gives 2) and all high
    // cases stop at 5. Zero, negative, NaN and infinite frequencies give no shift.
    const Case cases[] {
        { 50.0, 11, 1, 1 }, { 100.0, 11, 1, 2 }, { 440.0, 11, 1, 4 }, { 30.0, 11, 1, 0 },
        { 15.0, 11, 1, 0 }, { 8.0, 11, 1, -1 }, { 4000.0, 11, 1, 5 },
        { 50.0, 0, 5, 0 }, { 200.0, 0, 5, 2 },
        // Border F#1 (30, reference 18). Roots on a C (keys 24, 36, 48, 0) put key + 6 - reference on a multiple
        // of 12; roots on the B below (keys 23, 35, 47) one short of it. A key one off either way moves an octave.
        { 32.7, 6, 1, 1 }, { 65.4, 6, 1, 2 }, { 130.8, 6, 1, 3 }, { 8.18, 6, 1, -1 },
        { 30.87, 6, 1, 0 }, { 61.7, 6, 1, 1 }, { 123.5, 6, 1, 2 },
        // An 8-bit key would wrap for these and come out far down.
        { 13000.0, 11, 1, 5 }, { 19000.0, 0, 0, 5 },
        { 0.0, 11, 1, std::nullopt }, { nan, 11, 1, std::nullopt }, { -50.0, 11, 1, std::nullopt },
        { std::numeric_limits<double>::infinity(), 11, 1, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kickTransposeShift (c.f, c.note, c.octave), c.shift) << c.f << " Hz, border " << c.note << "/" << c.octave;
}

// ---------------------------------------------------------------------------------------------------------
// Layout and colours

TEST_F (EditorFixture, LayoutAfterConstruction)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 672);
    EXPECT_EQ (e.getHeight(), 400);

    // Top-left corners in floatParamIds order; every knob is 30 pixels square except index 1, the
    // 20-pixel tune knob.
    const std::array<juce::Point<int>, numFloatParams> knobAt { {
        { 38, 22 }, { 93, 22 }, { 370, 22 }, { 425, 22 }, { 480, 22 }, { 535, 22 }, { 590, 22 }, { 590, 79 },
        { 590, 244 }, { 590, 329 }, { 38, 299 }, { 38, 344 }, { 113, 299 }, { 113, 344 }, { 188, 299 },
        { 188, 344 }, { 250, 329 }, { 315, 329 }, { 370, 329 }, { 425, 329 }, { 480, 329 }, { 535, 329 } } };
    for (size_t i = 0; i < knobAt.size(); ++i)
    {
        const int s = i == 1 ? 20 : 30;
        EXPECT_EQ (A::sliders (e)[i].getBounds(), juce::Rectangle<int> (knobAt[i].x, knobAt[i].y, s, s)) << floatParamIds[i];
        EXPECT_EQ (A::sliders (e)[i].getParentComponent(), &e);
        EXPECT_EQ (A::sliderLabels (e)[i].getParentComponent(), &e);
    }

    // The two wide boxes sit at y 130 and 198; the border note and octave boxes sit side by side
    // at x 620 and 644.
    const juce::Rectangle<int> boxes[] { { 579, 130, 80, 20 }, { 579, 198, 80, 20 }, { 620, 164, 24, 20 }, { 644, 164, 24, 20 } };
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ (A::choiceBoxes (e)[k].getBounds(), boxes[k]);
    EXPECT_EQ (A::presetBox (e).getBounds(), juce::Rectangle<int> (13, 52, 120, 20));
    EXPECT_EQ (A::splitButton (e).getBounds(), juce::Rectangle<int> (635, 229, 30, 30));
    EXPECT_EQ (A::scope (e).getBounds(), juce::Rectangle<int> (16, 74, 549, 200));
    EXPECT_EQ (A::zoomSlider (e).getBounds(), juce::Rectangle<int> (250, 284, 315, 15));
    EXPECT_EQ (A::kickEnvelopeLabel (e).getBounds(), juce::Rectangle<int> (312, -3, 200, 25));
    EXPECT_EQ (A::bassEnvelopeLabel (e).getBounds(), juce::Rectangle<int> (312, 304, 200, 25));
    const int sectionX[] { 21, 96, 171 };
    for (size_t j = 0; j < 3; ++j)
        EXPECT_EQ (A::sectionLabels (e)[j].getBounds(), juce::Rectangle<int> (sectionX[j], 274, 13, 125));

    // The border label sits right before the border note box, as high as it.
    const auto border = A::borderLabel (e).getBounds();
    EXPECT_EQ (border.getRight(), 620);
    EXPECT_EQ (border.getY(), 164);
    EXPECT_EQ (border.getHeight(), 20);
    EXPECT_EQ (A::borderLabel (e).getParentComponent(), &e);

    // Captions: volume above at y 6 (10 high), color below at y 380, the envelope letters over their knobs.
    EXPECT_EQ (A::sliderLabels (e)[0].getY(), 6);
    EXPECT_EQ (A::sliderLabels (e)[0].getHeight(), 10);
    EXPECT_EQ (A::sliderLabels (e)[11].getY(), 380);
    // For these knobs the caption is centred vertically on the knob's middle (y + 15 of a 30-pixel
    // knob) and horizontally within one pixel of it.
    for (size_t i : { 2u, 3u, 4u, 17u, 18u, 19u, 20u })
    {
        const auto knob = A::sliders (e)[i].getBounds();
        const auto caption = A::sliderLabels (e)[i].getBounds();
        EXPECT_EQ (caption.getY(), knob.getY() + 15 - caption.getHeight() / 2) << knobCaptions[i];
        EXPECT_LE (std::abs (caption.getCentreX() - knob.getCentreX()), 1) << knobCaptions[i];
    }

    // The tooltip window is in front of every other child, the scope included.
    EXPECT_EQ (e.getIndexOfChildComponent (&A::tooltipWindow (e)), e.getNumChildComponents() - 1);
    EXPECT_EQ (e.getIndexOfChildComponent (&A::scope (e)), e.getNumChildComponents() - 2);
    EXPECT_TRUE (A::backgroundImage (e).isValid());
    EXPECT_EQ (A::backgroundImage (e).getWidth(), 672);
    EXPECT_EQ (A::backgroundImage (e).getHeight(), 400);
}

TEST_F (EditorFixture, ColoursOfTheTable)
{
    auto& e = openEditor();
    EXPECT_EQ (A::sliders (e)[2].findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xfff1f10eu); // kick, not the mix
    EXPECT_EQ (A::sliders (e)[0].findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xffe65ec2u);
    EXPECT_EQ (A::sliders (e)[14].findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xff30efb2u);
    EXPECT_EQ (A::sliderLabels (e)[0].findColour (juce::Label::textColourId).getARGB(), 0xff268bbfu);
    EXPECT_EQ (A::sectionLabels (e)[0].findColour (juce::Label::textColourId).getARGB(), 0xff1e7099u);
    EXPECT_EQ (A::presetBox (e).findColour (juce::ComboBox::backgroundColourId).getARGB(), 0xff0c2b3cu);
    // The constructor's outline (theme) comes after the first layout's; every later layout sets the per-box ones.
    EXPECT_EQ (A::choiceBoxes (e)[0].findColour (juce::ComboBox::outlineColourId).getARGB(), 0xff2381b1u);
    e.resized();
    // The first outline matches the kick knob's fill at index 2. The last two match the volume
    // knob's fill at index 0. The second is the theme outline seen before resized.
    const juce::uint32 outlines[] { 0xfff1f10eu, 0xff2381b1u, 0xffe65ec2u, 0xffe65ec2u };
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ (A::choiceBoxes (e)[k].findColour (juce::ComboBox::outlineColourId).getARGB(), outlines[k]);
    EXPECT_EQ (A::splitButton (e).findColour (juce::TextButton::textColourOffId).getARGB(), 0xff2076a3u);
    EXPECT_EQ (A::splitButton (e).findColour (juce::TextButton::textColourOnId).getARGB(), 0xff2da7e6u);
    EXPECT_EQ (A::zoomSlider (e).findColour (juce::Slider::thumbColourId).getARGB(), 0xff2895ccu);
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff113f57u);
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff154c68u);
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::TextButton::textColourOffId).getARGB(), 0xffbf4ea1u);
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::ComboBox::outlineColourId).getARGB(), 0xff1e7099u);
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::TooltipWindow::backgroundColourId).getARGB(), 0xff0c2b3cu);

    // The whole window painted: the panel colour where the picture is plain.
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    for (auto at : { juce::Point<int> (232, 392), juce::Point<int> (560, 392), juce::Point<int> (300, 392) })
        EXPECT_EQ (image.getPixelAt (at.x, at.y).getARGB(), 0xff113f57u) << at.toString();

    // The knobs as the editor's paint has them drawn: the solid middle of every outline arc in theme at
    // brightness 0.2336 and of every thumb in theme at 0.8, to the last bit.
    for (size_t i = 0; i < numFloatParams; ++i)
    {
        const auto knob = A::sliders (e)[i].getBounds();
        int outline = 0, thumb = 0;
        for (int y = knob.getY(); y < knob.getBottom(); ++y)
            for (int x = knob.getX(); x < knob.getRight(); ++x)
            {
                // Only exact ARGB matches count, so anti-aliased edge pixels are left out; the
                // lower bounds sit below the quoted ranges.
                const auto argb = image.getPixelAt (x, y).getARGB();
                outline += argb == 0xff0c2b3cu ? 1 : 0;
                thumb += argb == 0xff2895ccu ? 1 : 0;
            }
        // A 30-pixel knob has some 240 to 340 such outline pixels and 45 to 52 thumb pixels, the 20-pixel
        // tune knob about 100 and 16.
        const bool small = i == 1;
        EXPECT_GE (outline, small ? 80 : 200) << floatParamIds[i];
        EXPECT_GE (thumb, small ? 12 : 40) << floatParamIds[i];
    }
}

// ---------------------------------------------------------------------------------------------------------
// Attachments

TEST_F (EditorFixture, ChoiceBoxesSplitAndKnobsFollowTheParameters)
{
    auto& e = openEditor();
    EXPECT_EQ (A::choiceBoxes (e)[0].getSelectedId(), 4);
    EXPECT_EQ (A::choiceBoxes (e)[1].getSelectedId(), 8);
    EXPECT_EQ (A::choiceBoxes (e)[2].getText(), "B");
    EXPECT_EQ (A::choiceBoxes (e)[3].getText(), "1");

    // Box ids map to kickTranspose as id - 6: id 1 gives -5, id 11 gives +5, and the default id 4
    // stands for -2.
    A::choiceBoxes (e)[0].setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (paramValue (*processor, "kickTranspose"), -5.0f);
    A::choiceBoxes (e)[0].setSelectedId (11, juce::sendNotificationSync);
    EXPECT_EQ (paramValue (*processor, "kickTranspose"), 5.0f);

    auto& split = A::splitButton (e);
    ASSERT_EQ (paramValue (*processor, "split"), 0.0f);
    // The most opaque pixel is the button text; alpha is forced to 1 to compare it with the off
    // and on text colours.
    EXPECT_EQ (strongestPixel (split).withAlpha (1.0f).getARGB(), 0xff2076a3u);
    // triggerClick delivers the click through the message queue, so the parameter change is
    // awaited by pumping for up to two seconds.
    split.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return paramValue (*processor, "split") == 1.0f; }, 2000));
    EXPECT_EQ (strongestPixel (split).withAlpha (1.0f).getARGB(), 0xff2da7e6u);
    split.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return paramValue (*processor, "split") == 0.0f; }, 2000));

    // A double click returns a knob to its parameter's default.
    auto& volume = A::sliders (e)[0];
    // setValue with a synchronous notification writes the parameter at once. The double click must
    // restore the default 0.6174. The knob's text must then equal the parameter's own text for
    // that value.
    volume.setValue (1.5, juce::sendNotificationSync);
    ASSERT_NEAR (paramValue (*processor, "volume"), 1.5f, 1e-6f);
    doubleClick (volume);
    EXPECT_NEAR (paramValue (*processor, "volume"), 0.6174f, 1e-6f);
    EXPECT_EQ (volume.getTextFromValue (volume.getValue()), processor->apvts.getParameter ("volume")->getCurrentValueAsText());
    EXPECT_TRUE (A::sliders (e)[5].getTextFromValue (A::sliders (e)[5].getValue()).endsWith (" ms"));
}

TEST_F (EditorFixture, PresetBoxLoadsFactoryPresetsAndKeepsSplit)
{
    auto& e = openEditor();
    // Split is turned on before any preset loads; each load must leave it at 1.
    processor->apvts.getParameter ("split")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (A::presetBox (e).getSelectedId(), 0);
    EXPECT_EQ (A::presetBox (e).getTextWhenNothingSelected(), "internal presets");

    for (int i = 0; i < numInternalPresets; ++i)
    {
        // A separate processor, prepared and with split on, loads the same factory preset
        // directly. The editor-driven processor must match its float and choice values and its
        // kick name.
        ZarnAudioProcessor reference;
        reference.prepareToPlay (44100.0, 512);
        reference.apvts.getParameter ("split")->setValueNotifyingHost (1.0f);
        reference.loadFactoryPreset (i);

        // Preset ids are the preset index plus one, since id 0 means nothing is selected.
        A::presetBox (e).setSelectedId (i + 1, juce::sendNotificationSync);
        EXPECT_EQ (A::presetBox (e).getText(), internalPresets[(size_t) i].name);
        for (auto* id : floatParamIds)
            EXPECT_EQ (paramValue (*processor, id), paramValue (reference, id)) << "preset " << i << " " << id;
        for (auto* id : choiceParamIds)
            EXPECT_EQ (paramValue (*processor, id), paramValue (reference, id)) << "preset " << i << " " << id;
        EXPECT_EQ (paramValue (*processor, "split"), 1.0f) << "preset " << i;
        EXPECT_EQ (currentKickName (*processor), currentKickName (reference)) << "preset " << i;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Kick drops

TEST_F (EditorFixture, DroppedKicksSetTheTranspositionAndBadFilesKeepThePreviousKick)
{
    auto& e = openEditor();
    const auto dir = makeTempDir ("zarn-drops");
    const auto low = dir.getChildFile ("low50.wav");
    const auto high = dir.getChildFile ("high100.wav");
    writeSineBurstWav (low, 50.0);
    writeSineBurstWav (high, 100.0);

    // Of two dropped files the last becomes the current kick. The transposition arrives later,
    // hence the pump. The expected -2 is the negative of the table's shift of 2 for 100 Hz at
    // border 11/1.
    e.filesDropped ({ low.getFullPathName(), high.getFullPathName() }, 10, 10);
    EXPECT_EQ (currentKickName (*processor), high.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return paramValue (*processor, "kickTranspose") == -2.0f; }, 2000))
        << paramValue (*processor, "kickTranspose");
    EXPECT_EQ (A::choiceBoxes (e)[0].getSelectedId(), 4);

    // A text file named like a kick: the 100 Hz kick keeps sounding and stays named in the state, and the
    // transposition is computed again for it (a manual change is replaced).
    A::choiceBoxes (e)[0].setSelectedId (6, juce::sendNotificationSync);
    ASSERT_EQ (paramValue (*processor, "kickTranspose"), 0.0f);
    const auto bad = dir.getChildFile ("bad.wav");
    bad.replaceWithText ("this is not a sound\n");
    e.filesDropped ({ bad.getFullPathName() }, 0, 0);
    EXPECT_EQ (currentKickName (*processor), high.getFullPathName());
    EXPECT_EQ (processor->apvts.state["kickFileName"].toString(), high.getFullPathName());
    EXPECT_TRUE (pumpUntil ([&] { return paramValue (*processor, "kickTranspose") == -2.0f; }, 2000));

    // A FIFO or a folder that passes the name filter is refused at once, without opening it.
    const auto fifo = dir.getChildFile ("x.wav");
    // Opening a named pipe for reading blocks until a writer appears; a drop finishing under one
    // second shows the pipe was refused without opening it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = dir.getChildFile ("folder.wav");
    folder.createDirectory();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    e.filesDropped ({ fifo.getFullPathName(), folder.getFullPathName() }, 0, 0);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_EQ (currentKickName (*processor), high.getFullPathName());

    // A refused name changes nothing at all.
    A::choiceBoxes (e)[0].setSelectedId (6, juce::sendNotificationSync);
    // A .flac path fails the name filter; after pumping, the manual 0 is unchanged, so no
    // transposition was recomputed.
    e.filesDropped ({ dir.getChildFile ("other.flac").getFullPathName() }, 0, 0);
    pumpMessages (50);
    EXPECT_EQ (paramValue (*processor, "kickTranspose"), 0.0f);

    dir.deleteRecursively();
}

// ---------------------------------------------------------------------------------------------------------
// Zoom

namespace
{
/** Makes the ring loud so that the scope's next build switches to the live picture. */
void makeScopeLive (ZarnAudioProcessor& p, Oscilloscope2D& scope)
{
    // 4096 loud pairs reset the ring's silence count. buildScopeColumns is then called directly so
    // the scope leaves its still picture at once.
    std::vector<KickScopeEntry> kick (4096, KickScopeEntry { 0.5f, 0.5f, -1.0f });
    std::vector<BassScopeEntry> bass (4096, BassScopeEntry { 0.25f, 0.0f, 0.0f });
    p.scopeRing.push (kick.data(), bass.data(), kick.size());
    scope.buildScopeColumns();
    pumpMessages (20);
}
} // namespace

TEST_F (EditorFixture, ZoomBothThumbsAtZeroKeepsAMinimalWindow)
{
    auto& e = openEditor();
    pumpMessages (50);
    EXPECT_EQ (processor->kickSlots.zoomLo, 0.0f);
    EXPECT_EQ (processor->kickSlots.zoomHi, 1.0f);

    auto& zoom = A::zoomSlider (e);
    // Both thumbs at 0 would give an empty range; the processor stores hi as 0.00001. Its ring
    // must show the same view that setViewRange(0, 0.00001) gives on a fresh ring at the same
    // rate.
    zoom.setMinValue (0.0, juce::sendNotificationSync, false);
    zoom.setMaxValue (0.0, juce::sendNotificationSync, false);
    pumpMessages (50);
    EXPECT_EQ (processor->kickSlots.zoomLo, 0.0f);
    EXPECT_EQ (processor->kickSlots.zoomHi, 0.00001f);

    ScopeRingBuffer reference (&processor->oversampledRate);
    reference.setViewRange (0.0f, 0.00001f);
    EXPECT_EQ (processor->scopeRing.view.load().startOffset, reference.view.load().startOffset);
    EXPECT_EQ (processor->scopeRing.view.load().samplesPerColumn, reference.view.load().samplesPerColumn);

    const KickSlot* slot = processor->kickSlots.currentSlot();
    ASSERT_NE (slot, nullptr);
    ASSERT_NE (slot->snapshot, nullptr);
    const auto view = slot->snapshot->view.load();
    EXPECT_EQ (view.samplesPerColumn, 1.0f);                       // the minimum width: one screen of entries
    EXPECT_EQ (view.startOffset, slot->snapshot->count - 512);     // pushed to the oldest end
}

TEST_F (EditorFixture, TimeLabelsFollowTheZoomInTheLivePicture)
{
    auto& e = openEditor();
    pumpMessages (50);
    auto& scope = A::scope (e);
    makeScopeLive (*processor, scope);
    ASSERT_FALSE (scope.isStillMode());
    // The full live view spans 2972 ms; moving the low thumb to 0.75 leaves a quarter of it, 2972
    // / 4 = 743 ms.
    EXPECT_EQ (scope.getRightTimeLabel().getText(), "0 ms");
    EXPECT_EQ (scope.getLeftTimeLabel().getText(), "2972 ms");

    A::zoomSlider (e).setMinValue (0.75, juce::sendNotificationSync, false);
    pumpMessages (50);
    EXPECT_EQ (scope.getRightTimeLabel().getText(), "0 ms");
    EXPECT_EQ (scope.getLeftTimeLabel().getText(), "743 ms");
}

TEST (EditorTimeLabels, FullLiveViewAt48kHz)
{
    ZarnAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    {
        ZarnAudioProcessorEditor editor (processor, processor.apvts);
        pumpMessages (50);
        makeScopeLive (processor, A::scope (editor));
        EXPECT_EQ (A::scope (editor).getRightTimeLabel().getText(), "0 ms");
        // 2731 ms is 2972 ms scaled by 44100 / 48000 and rounded.
        EXPECT_EQ (A::scope (editor).getLeftTimeLabel().getText(), "2731 ms");
    }
    // The editor goes out of scope first, so the messages it queued are handled before the
    // processor is destroyed.
    pumpMessages (20);
}

// ---------------------------------------------------------------------------------------------------------
// Life cycle and scale

TEST_F (EditorFixture, ReopeningKeepsParametersAndKickAndResetsPresetBoxAndZoom)
{
    {
        auto& e = openEditor();
        e.addToDesktop (0);
        e.setVisible (true);
        pumpMessages (200);
        // The first editor changes the preset, knob 9 and the zoom, then is destroyed. The second
        // must keep the parameter and kick state but show no preset and full zoom, with the
        // processor's zoom back at 0..1.
        A::presetBox (e).setSelectedId (3, juce::sendNotificationSync);
        A::sliders (e)[9].setValue (0.3, juce::sendNotificationSync);
        A::zoomSlider (e).setMinValue (0.2, juce::sendNotificationSync, false);
        A::zoomSlider (e).setMaxValue (0.4, juce::sendNotificationSync, false);
        pumpMessages (50);
        ASSERT_NEAR (processor->kickSlots.zoomLo, 0.2f, 1e-6f);
        editor.reset();
        pumpMessages (50);
    }
    const auto kick = currentKickName (*processor);
    const float gain = paramValue (*processor, "bassGain");
    const float decay = paramValue (*processor, "kickDecay");

    auto& e = openEditor();
    e.addToDesktop (0);
    e.setVisible (true);
    pumpMessages (200);
    EXPECT_EQ (currentKickName (*processor), kick);
    EXPECT_EQ (paramValue (*processor, "bassGain"), gain);
    EXPECT_EQ (paramValue (*processor, "kickDecay"), decay);
    EXPECT_NEAR (A::sliders (e)[9].getValue(), 0.3, 1e-6);
    EXPECT_EQ (A::presetBox (e).getSelectedId(), 0);
    EXPECT_EQ (A::presetBox (e).getText(), "");
    EXPECT_EQ (A::zoomSlider (e).getMinValue(), 0.0);
    EXPECT_EQ (A::zoomSlider (e).getMaxValue(), 1.0);
    EXPECT_EQ (processor->kickSlots.zoomLo, 0.0f);
    EXPECT_EQ (processor->kickSlots.zoomHi, 1.0f);
}

TEST_F (EditorFixture, StoredScaleAppliesToANewEditorWithoutAHostCall)
{
    {
        auto& e = openEditor();
        // With the default uiScale a new editor applies no transform. Once uiScale is 1.5, the
        // constructor applies it without a host call. A later setScaleFactor both rescales the
        // editor and stores the factor back into uiScale.
        EXPECT_FALSE (A::scaleFactorApplied (e));
        EXPECT_TRUE (e.getTransform().isIdentity());
    }
    processor->uiScale = 1.5f;
    auto& e = openEditor();
    EXPECT_TRUE (A::scaleFactorApplied (e));
    EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (processor->uiScale, 1.5f);

    e.setScaleFactor (2.0f);
    EXPECT_EQ (processor->uiScale, 2.0f);
    EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (2.0f));
}

TEST_F (EditorFixture, NoKnobPointsAtTheTooltipWindowWhenItIsDestroyed)
{
    // The tooltip window is destroyed before the knobs; at that moment no knob may still point at it.
    struct Watcher : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component&) override
        {
            called = true;
            for (auto& s : *sliders)
                if (s.tooltipWindow != nullptr)
                    ++stillPointing;
        }
        // Lets the listener inspect every CheckedSlider while the tooltip window is being deleted;
        // each one's tooltipWindow pointer must already be null by then.
        std::array<ZarnAudioProcessorEditor::CheckedSlider, numFloatParams>* sliders = nullptr;
        bool called = false;
        int stillPointing = 0;
    } watcher;

    auto& e = openEditor();
    for (auto& s : A::sliders (e))
        ASSERT_EQ (s.tooltipWindow, &A::tooltipWindow (e));
    watcher.sliders = &A::sliders (e);
    A::tooltipWindow (e).addComponentListener (&watcher);
    editor.reset();
    EXPECT_TRUE (watcher.called);
    EXPECT_EQ (watcher.stillPointing, 0);
}
