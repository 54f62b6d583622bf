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

/** The state text of a project that names the given kick. */
inline std::string kickState (const juce::String& kick)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"" + kick + "\" version=\"1.0.0\"/>")
        .toStdString();
}

/** Restores a component state block around the given XML text, the way a host restores a project. */
inline void restoreText (juce::AudioPluginInstance& plugin, const std::string& text)
{
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    block.writeInt ((int) text.size());
    block.write (text.data(), text.size());
    block.writeByte (0);
    const auto hostState = zarnhost::hostStateFromComponentState (block.getMemoryBlock());
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}
