#include "processor/KickFileChecks.h"

#include <filesystem>
#include <limits>

namespace
{
// Metadata chunks are read whole into memory, and some are looped over by counts they hold themselves.
constexpr std::int64_t maxMetadataChunkBytes = 1 << 20;
// A kick file has a handful of chunks; walking millions of empty ones would stall the message thread.
constexpr int maxChunks = 4096;

constexpr std::uint32_t tag (const char (&name)[5])
{
    return (std::uint32_t) (std::uint8_t) name[0] << 24 | (std::uint32_t) (std::uint8_t) name[1] << 16
           | (std::uint32_t) (std::uint8_t) name[2] << 8 | (std::uint32_t) (std::uint8_t) name[3];
}

std::uint32_t readTag (juce::InputStream& in) { return (std::uint32_t) in.readIntBigEndian(); }

/** `a + b`, or the largest value when that would overflow (both are not negative). */
std::int64_t saturatingAdd (std::int64_t a, std::int64_t b)
{
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

/** RIFF/WAVE and RF64/WAVE, walked as the framework's WAV reader steps through them. */
KickFileLayout walkRiff (juce::InputStream& in, std::int64_t fileSize, bool rf64)
{
    KickFileLayout layout;
    const auto riffSize = (std::uint32_t) in.readInt();
    if (readTag (in) != tag ("WAVE"))
        return layout; // no reader takes it

    std::int64_t end = 8 + (std::int64_t) riffSize;
    std::int64_t rf64DataBytes = 0;
    std::int64_t pos = 12;
    if (rf64)
    {
        // The sizes that do not fit 32 bits are in a "ds64" chunk that must come first.
        if (fileSize < 20 || readTag (in) != tag ("ds64"))
            return layout;
        const auto length = (std::int64_t) (std::uint32_t) in.readInt();
        if (length < 28 || length > maxMetadataChunkBytes || 20 + length > fileSize)
            return { false, -1 };
        const auto riff64 = in.readInt64();
        rf64DataBytes = in.readInt64();
        if (riff64 < 0 || rf64DataBytes < 0)
            return { false, -1 };
        end = saturatingAdd (8, riff64);
        pos = 20 + length + (length & 1);
    }

    layout.audioBytes = 0;
    for (int chunks = 0; pos < end && pos < fileSize; ++chunks)
    {
        // A few stray bytes at the end are no chunk: the reader stops there.
        if (fileSize - pos < 8 || chunks >= maxChunks)
            return chunks >= maxChunks ? KickFileLayout { false, -1 } : layout;

        in.setPosition (pos);
        const auto type = readTag (in);
        std::int64_t bytes = (std::uint32_t) in.readInt();
        if (rf64 && type == tag ("data") && rf64DataBytes > 0)
            bytes = rf64DataBytes;

        // The pad byte after an odd-sized last chunk may be missing; anything more is not there.
        if (bytes > fileSize - pos - 8)
            return { false, -1 };
        if (type == tag ("data"))
            layout.audioBytes = bytes;
        else if (bytes > maxMetadataChunkBytes)
            return { false, -1 };

        pos += 8 + bytes + (bytes & 1);
    }
    return layout;
}

/** AIFF and AIFC (big-endian), walked as the framework's AIFF reader steps through them. */
KickFileLayout walkAiff (juce::InputStream& in, std::int64_t fileSize)
{
    KickFileLayout layout;
    const auto formSize = in.readIntBigEndian(); // signed, as the reader takes it
    const auto formType = readTag (in);
    if (formType != tag ("AIFF") && formType != tag ("AIFC"))
        return layout;

    layout.audioBytes = 0;
    const std::int64_t end = 8 + (std::int64_t) formSize;
    std::int64_t pos = 12;
    for (int chunks = 0; pos < end; ++chunks)
    {
        if (fileSize - pos < 8 || chunks >= maxChunks)
            return chunks >= maxChunks ? KickFileLayout { false, -1 } : layout;

        in.setPosition (pos);
        const auto type = readTag (in);
        const std::int64_t bytes = (std::uint32_t) in.readIntBigEndian();
        if (bytes > fileSize - pos - 8)
            return { false, -1 };

        if (type == tag ("SSND"))
        {
            // An offset and a block size come before the samples.
            const std::int64_t offset = bytes >= 8 ? in.readIntBigEndian() : -1;
            if (offset < 0 || offset > bytes - 8)
                return { false, -1 };
            layout.audioBytes = bytes - 8 - offset;
        }
        else if (bytes > maxMetadataChunkBytes)
        {
            return { false, -1 };
        }

        const auto chunkEnd = pos + 8 + bytes;
        pos = chunkEnd + (chunkEnd & 1);
    }
    return layout;
}

// Frames per byte of each compressed format's densest coding: FLAC's largest block (65,535 frames) in
// a frame of a dozen bytes; Vorbis packets of up to 4,096 frames in a couple of bytes; MP3 frames of
// 576 or 1,152 frames in no fewer than 72 bytes.
struct FrameDensity
{
    const char* formatName;
    std::int64_t framesPerByte;
};
constexpr FrameDensity compressedFrameDensities[] = {
    { "FLAC file", 8192 },
    { "Ogg-Vorbis file", 4096 },
    { "MP3 file", 16 },
};
constexpr std::int64_t otherFormatFramesPerByte = 8192;
} // namespace

bool isOpenableKickPath (const juce::String& path)
{
    // juce::File would resolve a relative path against the working directory.
    if (! juce::File::isAbsolutePath (path))
        return false;

    // Only a regular file is opened (a FIFO would block the message thread). The check looks at the
    // framework's reading of the path, which is what gets opened: it expands "~" (and leaves
    // "~nobody/x" relative) and drops "dir/.." as text, where the file system would resolve ".."
    // after following a link.
    const auto fsPath = std::filesystem::u8path (juce::File (path).getFullPathName().toStdString());
    std::error_code error;
    const auto status = std::filesystem::status (fsPath, error);
    return fsPath.is_absolute() && ! error && std::filesystem::is_regular_file (status);
}

KickFileLayout walkKickFileChunks (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return {}; // no reader will open it either

    const auto fileSize = in.getTotalLength();
    if (fileSize < 12)
        return {};

    const auto first = readTag (in);
    if (first == tag ("RIFF") || first == tag ("RF64"))
        return walkRiff (in, fileSize, first == tag ("RF64"));
    if (first == tag ("FORM"))
        return walkAiff (in, fileSize);
    return {};
}

std::int64_t maxKickFrames (const juce::AudioFormatReader& reader, const KickFileLayout& layout, std::int64_t fileSize)
{
    if (layout.audioBytes >= 0)
    {
        const auto bytesPerFrame = juce::jmax<std::int64_t> (1, (std::int64_t) reader.numChannels * reader.bitsPerSample / 8);
        return layout.audioBytes / bytesPerFrame;
    }

    auto framesPerByte = otherFormatFramesPerByte;
    for (const auto& density : compressedFrameDensities)
        if (reader.getFormatName() == density.formatName)
            framesPerByte = density.framesPerByte;
    return fileSize > std::numeric_limits<std::int64_t>::max() / framesPerByte ? std::numeric_limits<std::int64_t>::max()
                                                                                 : fileSize * framesPerByte;
}
