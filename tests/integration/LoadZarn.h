#pragma once

#include <gtest/gtest.h>

#include "PluginHost.h"

/** The built ZARN.vst3 bundle, loaded through the framework's VST3 hosting. */
inline std::unique_ptr<juce::AudioPluginInstance> loadZarn (double rate = 44100.0, int block = 512)
{
    juce::String error;
    auto plugin = zarnhost::loadPlugin (juce::File (ZARN_VST3_BUNDLE), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
