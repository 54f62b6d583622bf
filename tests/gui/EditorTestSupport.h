#pragma once

// Shared helpers of the editor and scope tests: pumping the message loop, sine-burst kick files and a
// small fixture that builds the processor and its editor.

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "editor/ZarnAudioProcessorEditor.h"
#include "processor/ZarnAudioProcessor.h"
#include "scope/Oscilloscope2D.h"

namespace juce
{
// The framework's own dispatch step (the plug-in is built without modal loops, so there is no
// runDispatchLoopUntil): runs one queued message, or returns false at once when there is none.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Runs the message loop for about ms milliseconds. */
inline void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** Pumps the loop until pred holds or ms milliseconds passed; returns pred's last value. */
template <typename Pred>
bool pumpUntil (Pred pred, int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! pred() && juce::Time::getMillisecondCounterHiRes() < end)
        pumpMessages (5);
    return pred();
}

/** A decaying sine burst of frequency f, 0.6 s at 44.1 kHz, mono. */
inline juce::AudioBuffer<float> sineBurst (double f)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> buffer (1, (int) (0.6 * rate));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = i / rate;
        buffer.setSample (0, i, (float) (0.9 * std::exp (-t * 4.0) * std::sin (2.0 * juce::MathConstants<double>::pi * f * t)));
    }
    return buffer;
}

/** Writes a sine burst of frequency f as a 16-bit WAV file. */
inline void writeSineBurstWav (const juce::File& file, double f)
{
    file.deleteFile();
    auto buffer = sineBurst (f);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** The editor's private members, for the tests. */
struct EditorTestAccess
{
    using Editor = ZarnAudioProcessorEditor;
    static auto& sliders (Editor& e) { return e.sliders; }
    static auto& sliderLabels (Editor& e) { return e.sliderLabels; }
    static auto& sectionLabels (Editor& e) { return e.sectionLabels; }
    static auto& choiceBoxes (Editor& e) { return e.choiceBoxes; }
    static juce::ComboBox& presetBox (Editor& e) { return e.presetBox; }
    static juce::Label& borderLabel (Editor& e) { return e.borderLabel; }
    static juce::Label& kickEnvelopeLabel (Editor& e) { return e.kickEnvelopeLabel; }
    static juce::Label& bassEnvelopeLabel (Editor& e) { return e.bassEnvelopeLabel; }
    static Oscilloscope2D& scope (Editor& e) { return *e.scope; }
    static juce::Slider& zoomSlider (Editor& e) { return e.zoomSlider; }
    static juce::TextButton& splitButton (Editor& e) { return e.splitButton; }
    static juce::Component& tooltipWindow (Editor& e) { return e.tooltipWindow; }
    static bool scaleFactorApplied (Editor& e) { return e.scaleFactorApplied; }
    static const juce::Image& backgroundImage (Editor& e) { return e.backgroundImage; }
};

inline float paramValue (ZarnAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

/** A processor prepared like a host does, and an editor on it (not on the desktop unless asked). */
struct EditorFixture : ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<ZarnAudioProcessor>();
        processor->setRateAndBufferSizeDetails (44100.0, 512);
        processor->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages (20);
        processor.reset();
    }

    ZarnAudioProcessorEditor& openEditor()
    {
        editor.reset (static_cast<ZarnAudioProcessorEditor*> (processor->createEditor()));
        return *editor;
    }

    std::unique_ptr<ZarnAudioProcessor> processor;
    std::unique_ptr<ZarnAudioProcessorEditor> editor;
};
