#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ZARNLookAndFeel.h"
#include "shared/SharedConstants.h"

namespace
{
// One 30 x 30 knob into an image, the way a window repaint draws each of the 22 knobs: clear the
// image, outline arc, value arc, thumb. Goal: under 50 us.
void knobRender (benchmark::State& state, bool enabled)
{
    ZARNLookAndFeel lf;
    lf.knobOutlineBrightness = 0.2336f;
    lf.knobFillBrightness = 1.0f;
    lf.knobThumbBrightness = 0.8f;

    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, themeColour);
    slider.setColour (juce::Slider::rotarySliderFillColourId, kickColour);
    slider.setColour (juce::Slider::thumbColourId, themeColour);
    slider.setEnabled (enabled);
    const auto rotary = slider.getRotaryParameters();

    juce::Image image (juce::Image::ARGB, 30, 30, true, juce::SoftwareImageType());
    float pos = 0.0f;
    for (auto _ : state)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        lf.drawRotarySlider (g, 0, 0, 30, 30, pos, rotary.startAngleRadians, rotary.endAngleRadians, slider);
        pos = pos >= 1.0f ? 0.0f : pos + 0.0625f; // a fresh angle each time, as while a knob is dragged
        benchmark::DoNotOptimize (image.getPixelAt (15, 15));
    }
}

void BM_KnobRender30 (benchmark::State& state) { knobRender (state, true); }
void BM_KnobRender30Disabled (benchmark::State& state) { knobRender (state, false); }
} // namespace

BENCHMARK (BM_KnobRender30)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobRender30Disabled)->Unit (benchmark::kMicrosecond);
