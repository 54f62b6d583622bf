#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// The framework's own message dispatch (juce_linux_Messaging.cpp). Plug-in builds have no modal loops,
// so tests that need posted messages, timers or window events delivered pump the queue with this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zarn_test
{
/** Delivers posted messages, timer callbacks and window events for about the given time. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

/** Pumps messages until the condition holds or the time runs out; returns the condition. */
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

inline juce::Image renderedImage (int width, int height, int scale = 1)
{
    return juce::Image (juce::Image::ARGB, width * scale, height * scale, true, juce::SoftwareImageType());
}

/** Every distinct ARGB value of the image's pixels that are fully opaque. */
inline juce::SortedSet<juce::uint32> opaqueColours (const juce::Image& image)
{
    juce::SortedSet<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() == 255)
                colours.add (c.getARGB());
    return colours;
}

/** The editor as a host shows it: zarn_host opens the built VST3's editor in a real window for two seconds
    at the given scale (with any further arguments, e.g. a state) and writes its screenshot to `out`.
    `environment` ("NAME=value" entries) is set for the host alone, through env(1). */
/** Pixels of an editor picture outside the scope (whose picture moves) that differ from the golden one
    by more than 40 in a colour channel; 'compared' gets how many were compared. */
inline int pixelsDifferingOutsideScope (const juce::Image& image, const juce::Image& golden, int& compared)
{
    const juce::Rectangle<int> scopeArea { 16, 74, 549, 200 };
    int differing = 0;
    compared = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (scopeArea.contains (x, y))
                continue;
            ++compared;
            const auto a = image.getPixelAt (x, y), b = golden.getPixelAt (x, y);
            differing += juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                     std::abs (a.getBlue() - b.getBlue())) > 40 ? 1 : 0;
        }
    return differing;
}

inline juce::Image editorScreenshotFromHost (float scale, const juce::File& out, const juce::StringArray& extraArguments = {},
                                             const juce::StringArray& environment = {})
{
    out.deleteFile();
    juce::StringArray command;
    if (! environment.isEmpty())
    {
        command.add ("env");
        command.addArray (environment);
    }
    command.addArray ({ ZARN_HOST_EXE, "editor", ZARN_VST3_BUNDLE });
    command.addArray (extraArguments);
    command.addArray ({ "--seconds", "2", "--scale", juce::String (scale), "--screenshot", out.getFullPathName() });
    juce::ChildProcess host;
    if (! host.start (command))
        return {};
    if (! host.waitForProcessToFinish (60000))
    {
        host.kill();
        ADD_FAILURE() << "zarn_host editor did not finish";
        return {};
    }
    EXPECT_EQ (host.getExitCode(), 0u) << host.readAllProcessOutput();
    return juce::ImageFileFormat::loadFrom (out);
}
} // namespace zarn_test
