#pragma once

#include <cstdint>

#include <juce_audio_formats/juce_audio_formats.h>

// Checks on kick files that come from drops and from saved states, possibly someone else's: nothing in
// them is trusted before it has been checked against the file itself.

/** Whether a kick path may be opened at all. Every rule on kick paths lives here. */
bool isOpenableKickPath (const juce::String& path);

/** What a walk through a file's RIFF, RF64 or AIFF/AIFC chunks found. */
struct KickFileLayout
{
    /** False when a chunk runs past the end of the file, a metadata chunk is larger than the bound, or
        there are too many chunks: the framework's readers trust all of these. */
    bool sound = true;
    /** Bytes of the sound data that the file really holds; -1 when the file has no such chunks (FLAC,
        Ogg Vorbis, MP3). */
    std::int64_t audioBytes = -1;
};

/** Walks the chunk structure of an untrusted file before any framework reader sees it. */
KickFileLayout walkKickFileChunks (const juce::File& file);

/** The most frames that the file's bytes can hold, for the reader that the framework made for it:
    the data chunk for a chunked file, otherwise the format's densest coding times the file size. */
std::int64_t maxKickFrames (const juce::AudioFormatReader& reader, const KickFileLayout& layout,
                            std::int64_t fileSize);
