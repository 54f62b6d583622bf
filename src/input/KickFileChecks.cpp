#include "input/KickFileChecks.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include "input/OggVorbisCheck.h"

namespace
{
// Metadata chunks are read whole into memory, and some are looped over by counts they hold themselves.
constexpr std::int64_t maxMetadataChunkBytes = 1 << 20;
// A kick file has a handful of chunks; walking millions of empty ones would stall the message thread.
constexpr int maxChunks = 4096;
// The framework's WAV and AIFF readers read through a buffer of this many bytes, a whole number of
// frames at a time: a larger frame makes them read no frame, forever.
constexpr std::int64_t readerBufferBytes = 480 * 3 * 4;
// An Ogg file is checked whole in memory; no kick comes near this.
constexpr std::int64_t maxOggBytes = 64 << 20;
// The framework's MP3 reader looks this far for the first frame.
constexpr std::int64_t mp3FrameSearchBytes = 32768;

constexpr std::uint32_t tag (const char (&name)[5])
{
    return (std::uint32_t) (std::uint8_t) name[0] << 24 | (std::uint32_t) (std::uint8_t) name[1] << 16
           | (std::uint32_t) (std::uint8_t) name[2] << 8 | (std::uint32_t) (std::uint8_t) name[3];
}

std::uint32_t readTag (juce::InputStream& in) { return (std::uint32_t) in.readIntBigEndian(); }

/** The layout of a file that breaks a rule of its format. */
KickFileLayout unsoundFile()
{
    KickFileLayout layout;
    layout.sound = false;
    return layout;
}

/** `a + b`, or the largest value when that would overflow (both are not negative). */
std::int64_t saturatingAdd (std::int64_t a, std::int64_t b)
{
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

/** Whether a frame of this many channels and bits fits the framework readers' buffer. They take the
    channel count as a signed 16-bit value, so that 0x8000 and more wrap to billions. */
bool readableFrame (std::uint32_t channels, std::uint32_t bits)
{
    return channels < 0x8000 && bits <= 64 && (std::int64_t) channels * bits / 8 <= readerBufferBytes;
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
            return unsoundFile();
        const auto riff64 = in.readInt64();
        rf64DataBytes = in.readInt64();
        if (riff64 < 0 || rf64DataBytes < 0)
            return unsoundFile();
        end = saturatingAdd (8, riff64);
        pos = 20 + length + (length & 1);
    }

    layout.audioBytes = 0;
    for (int chunks = 0; pos < end && pos < fileSize; ++chunks)
    {
        // A few stray bytes at the end are no chunk: the reader stops there.
        if (fileSize - pos < 8 || chunks >= maxChunks)
            return chunks >= maxChunks ? unsoundFile() : layout;

        in.setPosition (pos);
        const auto type = readTag (in);
        std::int64_t bytes = (std::uint32_t) in.readInt();
        if (rf64 && type == tag ("data") && rf64DataBytes > 0)
            bytes = rf64DataBytes;

        // The pad byte after an odd-sized last chunk may be missing; anything more is not there.
        if (bytes > fileSize - pos - 8)
            return unsoundFile();
        if (type == tag ("data"))
        {
            layout.audioBytes = bytes;
        }
        else if (bytes > maxMetadataChunkBytes)
        {
            return unsoundFile();
        }
        else if (type == tag ("fmt "))
        {
            // PCM, float and the extensible form of either; the reader hands the Ogg Vorbis forms to
            // the Vorbis decoder, which would then see the whole file unchecked.
            const auto formatTag = bytes >= 16 ? (std::uint16_t) in.readShort() : 0;
            if (formatTag != 1 && formatTag != 3 && formatTag != 0xfffe)
                return unsoundFile();
            const auto channels = (std::uint32_t) (std::uint16_t) in.readShort();
            in.skipNextBytes (10);
            if (! readableFrame (channels, (std::uint32_t) (std::uint16_t) in.readShort()))
                return unsoundFile();
            // The reader takes the extensible form's channel mask from a chunk of 40 bytes or more,
            // after the extension's size and valid bits.
            if (formatTag == 0xfffe && bytes >= 40)
            {
                in.skipNextBytes (4);
                if (((std::uint32_t) in.readInt() & 0x80000000u) != 0)
                    layout.channelMaskTopBytes.push_back (pos + 8 + 16 + 4 + 3);
            }
        }
        else if (bytes > 0)
        {
            layout.unusedChunkTags.push_back (pos);
        }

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
            return chunks >= maxChunks ? unsoundFile() : layout;

        in.setPosition (pos);
        const auto type = readTag (in);
        const std::int64_t bytes = (std::uint32_t) in.readIntBigEndian();
        if (bytes > fileSize - pos - 8)
            return unsoundFile();

        if (type == tag ("SSND"))
        {
            // An offset and a block size come before the samples.
            const std::int64_t offset = bytes >= 8 ? in.readIntBigEndian() : -1;
            if (offset < 0 || offset > bytes - 8)
                return unsoundFile();
            layout.audioBytes = bytes - 8 - offset;
        }
        else if (bytes > maxMetadataChunkBytes)
        {
            return unsoundFile();
        }
        else if (type == tag ("COMM"))
        {
            if (bytes < 18)
                return unsoundFile();
            const auto channels = (std::uint32_t) (std::uint16_t) in.readShortBigEndian();
            in.skipNextBytes (4);
            if (! readableFrame (channels, (std::uint32_t) (std::uint16_t) in.readShortBigEndian()))
                return unsoundFile();
        }
        else if (type != tag ("FVER") && bytes > 0)
        {
            layout.unusedChunkTags.push_back (pos);
        }

        const auto chunkEnd = pos + 8 + bytes;
        pos = chunkEnd + (chunkEnd & 1);
    }
    return layout;
}

/** Skips an ID3v2 tag at the stream's position, as FLAC and MP3 decoders do; false when the tag claims
    more bytes than the file holds. */
bool skipId3v2 (juce::InputStream& in, std::int64_t fileSize)
{
    const auto start = in.getPosition();
    std::uint8_t header[10] {};
    if (in.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0 || header[3] == 0xff
        || ((header[6] | header[7] | header[8] | header[9]) & 0x80) != 0)
    {
        in.setPosition (start);
        return true;
    }
    const std::int64_t size = (std::int64_t) header[6] << 21 | header[7] << 14 | header[8] << 7 | header[9];
    const std::int64_t footer = (header[5] & 0x10) != 0 ? 10 : 0;
    if (size + footer > fileSize - start - 10)
        return false;
    in.setPosition (start + 10 + size + footer);
    return true;
}

/** FLAC: the "fLaC" mark, then metadata blocks that each fit the file, the first of them a stream info
    within the format's ranges, then the first frame's sync code. */
bool isSoundFlac (juce::InputStream& in, std::int64_t fileSize)
{
    if (! skipId3v2 (in, fileSize) || readTag (in) != tag ("fLaC"))
        return false;
    for (int block = 0;; ++block)
    {
        const auto header = (std::uint32_t) in.readIntBigEndian();
        const auto type = (header >> 24) & 0x7f;
        const std::int64_t length = header & 0xffffff;
        const auto start = in.getPosition();
        if (block >= maxChunks || in.isExhausted() || type == 127 || length > fileSize - start
            || (block == 0) != (type == 0))
            return false;
        if (type == 0)
        {
            std::uint8_t info[34] {};
            if (length != 34 || in.read (info, 34) != 34)
                return false;
            const auto minBlock = info[0] << 8 | info[1];
            const auto maxBlock = info[2] << 8 | info[3];
            const auto rate = (std::uint32_t) info[10] << 12 | (std::uint32_t) info[11] << 4 | (std::uint32_t) info[12] >> 4;
            const auto bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
            if (minBlock < 16 || maxBlock < minBlock || rate == 0 || bits < 4)
                return false;
        }
        in.setPosition (start + length);
        if ((header & 0x80000000u) != 0)
            break;
    }
    // The first frame follows the last block (a file that ends there holds no audio).
    if (in.isExhausted())
        return true;
    const auto sync = (std::uint32_t) (std::uint16_t) in.readShortBigEndian();
    return sync == 0xfff8 || sync == 0xfff9;
}

/** Whether four bytes are an MPEG audio frame header that names a version, a layer, a bit rate and a
    sample rate. */
bool isMpegFrameHeader (std::uint32_t header)
{
    return (header & 0xffe00000u) == 0xffe00000u && ((header >> 19) & 3) != 1 && ((header >> 17) & 3) != 0
           && ((header >> 12) & 15) != 0 && ((header >> 12) & 15) != 15 && ((header >> 10) & 3) != 3;
}

/** MP3: an ID3v2 tag that fits the file, then a frame header within the distance the reader searches. */
bool isSoundMp3 (juce::InputStream& in, std::int64_t fileSize)
{
    if (! skipId3v2 (in, fileSize))
        return false;
    std::uint32_t header = 0;
    for (std::int64_t i = 0; i < mp3FrameSearchBytes && ! in.isExhausted(); ++i)
    {
        header = header << 8 | (std::uint8_t) in.readByte();
        if (i >= 3 && isMpegFrameHeader (header))
            return true;
    }
    return false;
}

bool isSoundOggFile (juce::InputStream& in, std::int64_t fileSize)
{
    juce::MemoryBlock bytes;
    return fileSize <= maxOggBytes && in.readIntoMemoryBlock (bytes) == (size_t) fileSize
           && isSoundOggVorbis (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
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

bool isWindowsSeparator (juce::juce_wchar c)
{
    return c == '\\' || c == '/';
}

/** Whether Windows maps a path component to a device, in any folder and with any extension. */
bool namesWindowsDevice (const juce::String& component)
{
    // "con.wav", "CON .wav" and "con." all name the console: the stem ends at the first dot, and
    // trailing spaces go.
    const auto stem = component.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    for (const char* device : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$" })
        if (stem == device)
            return true;

    // COM0-COM9 and LPT0-LPT9, also with the superscript digits that Windows counts as digits.
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")))
    {
        const auto digit = stem[3];
        return (digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
    }
    return false;
}

/** Whether a component holds a character that Windows refuses in a file name, or a ':' (which
    would name a stream of the file). */
bool hasForbiddenWindowsCharacter (const juce::String& component)
{
    for (auto c : component)
        if (c < 32 || juce::CharPointer_ASCII ("<>:\"|?*").indexOf (c) >= 0)
            return true;
    return false;
}
} // namespace

bool isWindowsKickPathForm (const juce::String& path)
{
    juce::String rest;
    bool unc = false;
    if (path.length() >= 3 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':'
        && isWindowsSeparator (path[2]))
    {
        rest = path.substring (3); // drive-absolute
    }
    else if (path.length() >= 2 && isWindowsSeparator (path[0]) && isWindowsSeparator (path[1]))
    {
        rest = path.substring (2);
        unc = true;
    }
    else
    {
        // Relative, drive-relative ("C:kick.wav", against that drive's current folder) or rooted on
        // the current drive ("\kick.wav"): each depends on the process's current folders.
        return false;
    }

    juce::StringArray components;
    components.addTokens (rest.replaceCharacter ('/', '\\'), "\\", {});

    // A UNC path names a server and a share first. "\\.\" and "\\?\" lead into the device and raw
    // namespaces instead: "." is refused here, "?" by the character check.
    if (unc && (components.size() < 2 || components[0].isEmpty() || components[1].isEmpty()
                || components[0] == "." || components[0] == ".."))
        return false;

    for (const auto& component : components)
        if (hasForbiddenWindowsCharacter (component) || namesWindowsDevice (component))
            return false;
    return true;
}

bool isOpenableKickPath (const juce::String& path)
{
   #if JUCE_WINDOWS
    // Windows opens devices by name (pipes, the console, ports) from any folder; they are refused by
    // the text before anything asks the file system, which could block on them.
    if (! isWindowsKickPathForm (path))
        return false;
   #endif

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

KickFileLayout checkKickFile (const juce::File& file, const juce::String& formatName)
{
    if (formatName == "WAV file" || formatName == "AIFF file")
        return walkKickFileChunks (file);

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return unsoundFile();
    const auto fileSize = in.getTotalLength();
    KickFileLayout layout;
    if (formatName == "FLAC file")
        layout.sound = isSoundFlac (in, fileSize);
    else if (formatName == "Ogg-Vorbis file")
        layout.sound = isSoundOggFile (in, fileSize);
    else if (formatName == "MP3 file")
        layout.sound = isSoundMp3 (in, fileSize);
    else
        layout.sound = false;
    return layout;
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
