#pragma once

#include <cstdint>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

// Checks on kick files that come from drops and from saved states, possibly someone else's: nothing in
// them is trusted before it has been checked against the file itself.

/** Whether a kick path may be opened at all. Every rule on kick paths lives here. */
bool isOpenableKickPath (const juce::String& path);

/** Whether the text of a path has a form that the Windows build opens: drive-absolute
    ("C:\kicks\deep.wav") or UNC ("\\server\share\deep.wav"), with no component that Windows reads
    as a device ("CON", "nul.wav", "COM1"), a stream (':') or a wildcard. Decided from the text alone,
    so that a device such as a pipe ("\\.\pipe\x") is never opened, not even to look at it. Built on
    every system so that its rules are tested everywhere; isOpenableKickPath applies it on Windows. */
bool isWindowsKickPathForm (const juce::String& path);

/** What the checks of a file found, for the format whose reader would open it. */
struct KickFileLayout
{
    /** False when the file breaks a rule of its format that a framework reader or decoder trusts:
        a chunk running past the end of the file, a metadata chunk larger than the bound, too many
        chunks, a frame larger than the readers' buffer, a broken Ogg page or Vorbis header, a FLAC
        stream info out of range, no MP3 frame where one must be. */
    bool sound = true;
    /** Bytes of the sound data that the file really holds; -1 when the file has no such chunks (FLAC,
        Ogg Vorbis, MP3). */
    std::int64_t audioBytes = -1;
    /** Where the type tags of the chunks that the instrument does not use begin: the reader is shown
        them as unknown chunks, so that it parses none of their contents (XML among them). */
    std::vector<std::int64_t> unusedChunkTags;
    /** Where the top byte of an extensible WAV format's channel mask lies when the mask's bit 31 is set:
        the reader is shown that bit clear, since the framework's WAV reader turns the mask into a
        speaker layout through a signed int whose negation is undefined for bit 31 alone. The bit names
        no speaker the instrument plays. */
    std::vector<std::int64_t> channelMaskTopBytes;
};

/** Walks the chunk structure of an untrusted RIFF, RF64 or AIFF/AIFC file before any framework
    reader sees it; any other file gives a sound layout with no chunks. */
KickFileLayout walkKickFileChunks (const juce::File& file);

/** Checks an untrusted file by the rules of the format that would read it (the format's name, as
    the framework's format gives it). A format with no check here is never sound. */
KickFileLayout checkKickFile (const juce::File& file, const juce::String& formatName);

/** The most frames that the file's bytes can hold, for the reader that the framework made for it:
    the data chunk for a chunked file, otherwise the format's densest coding times the file size. */
std::int64_t maxKickFrames (const juce::AudioFormatReader& reader, const KickFileLayout& layout,
                            std::int64_t fileSize);
