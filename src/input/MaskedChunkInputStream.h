#pragma once

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

/** A file as a framework reader is shown it: the type tags at the given positions read as "JUNK",
    so that the reader steps over those chunks as unknown ones instead of parsing what they hold, and
    the bytes at the other positions read with their top bit clear. */
class MaskedChunkInputStream : public juce::InputStream
{
public:
    MaskedChunkInputStream (std::unique_ptr<juce::InputStream> source, std::vector<std::int64_t> maskedTags,
                            std::vector<std::int64_t> clearedTopBits);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<std::int64_t> maskedTags;
    std::vector<std::int64_t> clearedTopBits;
};
