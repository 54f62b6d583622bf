#pragma once

// Kick files that once crashed, hung or swamped a host, and valid files of every format that must still
// load. Each is made here from nothing but the framework's writers and one committed recording, so that
// the processor tests, the tests through the built VST3 and the Windows checks under Wine load the same
// bytes.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

namespace hostilekicks
{
/** Little-endian (RIFF) or big-endian (AIFF, FLAC) bytes of a crafted file. */
struct Bytes
{
    std::vector<std::uint8_t> data;
    bool bigEndian = false;

    Bytes& tag (const char* t)
    {
        data.insert (data.end(), t, t + 4);
        return *this;
    }
    Bytes& u8 (std::uint32_t v) { return put (v, 1); }
    Bytes& u16 (std::uint32_t v) { return put (v, 2); }
    Bytes& u32 (std::uint32_t v) { return put (v, 4); }
    Bytes& u64 (std::uint64_t v) { return put (v, 8); }
    Bytes& text (const std::string& s)
    {
        data.insert (data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros (std::size_t n)
    {
        data.insert (data.end(), n, 0);
        return *this;
    }
    Bytes& put (std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            data.push_back ((std::uint8_t) (v >> (8 * (bigEndian ? n - 1 - i : i))));
        return *this;
    }
    /** A 16-byte format chunk. */
    Bytes& fmt (std::uint16_t formatTag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
    {
        const std::uint32_t align = channels * bits / 8u;
        return tag ("fmt ").u32 (16).u16 (formatTag).u16 (channels).u32 (rate).u32 (rate * align).u16 (align).u16 (bits);
    }
    /** A 40-byte WAVE_FORMAT_EXTENSIBLE format chunk of integer PCM with the given channel mask. */
    Bytes& fmtExtensible (std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t channelMask)
    {
        const std::uint32_t align = channels * bits / 8u;
        tag ("fmt ").u32 (40).u16 (0xfffe).u16 (channels).u32 (rate).u32 (rate * align).u16 (align).u16 (bits);
        u16 (22).u16 (bits).u32 (channelMask);
        // KSDATAFORMAT_SUBTYPE_PCM
        return u32 (1).u16 (0).u16 (0x10).u8 (0x80).u8 (0x00).u8 (0x00).u8 (0xaa).u8 (0x00).u8 (0x38).u8 (0x9b).u8 (0x71);
    }
    /** The 80-bit extended float of a whole sample rate. */
    Bytes& rate80 (std::uint32_t rate)
    {
        int exponent = 31;
        std::uint64_t mantissa = rate;
        while ((mantissa & 0x80000000u) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        u16 ((std::uint32_t) (16383 + exponent));
        u32 ((std::uint32_t) mantissa);
        return u32 (0);
    }
    /** Patches the RIFF or FORM size to cover the whole file. */
    Bytes& closeRiff()
    {
        const auto size = (std::uint32_t) (data.size() - 8);
        for (int i = 0; i < 4; ++i)
            data[(size_t) (4 + i)] = (std::uint8_t) (size >> (8 * (bigEndian ? 3 - i : i)));
        return *this;
    }
    bool writeTo (const juce::File& file) const { return file.replaceWithData (data.data(), data.size()); }
};

inline std::vector<std::uint8_t> sineBytes16 (int frames, int channels)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            b.u16 ((std::uint32_t) (std::int16_t) (12000.0 * std::sin (0.02 * i)) & 0xffffu);
    return b.data;
}

/** A short 60 Hz tone in any format the framework writes. */
inline juce::MemoryBlock encoded (juce::AudioFormat& format, double rate, int channels, int bits, int frames, int quality = 0)
{
    juce::MemoryBlock block;
    juce::AudioBuffer<float> audio (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / rate)));
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            new juce::MemoryOutputStream (block, false), rate, (unsigned) channels, bits, {}, quality));
        if (writer == nullptr)
            return {};
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return block;
}

inline juce::MemoryBlock oggVorbis (int channels)
{
    juce::OggVorbisAudioFormat ogg;
    return encoded (ogg, 44100.0, channels, 16, 8820, 4);
}

/** The checksum of an Ogg page whose checksum field is zero. */
inline std::uint32_t oggPageChecksum (const std::uint8_t* page, std::size_t size)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint32_t) page[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

/** The committed mono recording in Ogg Vorbis with one byte of its setup header changed and the page's
    checksum made right again: the decoder fails to build one of the codebooks, keeps a zeroed copy of
    it on its next try and divides by that book's dimensions in the residue decode. */
inline juce::MemoryBlock oggWithBrokenSetup (const juce::File& recording)
{
    juce::MemoryBlock block;
    if (! recording.loadFileAsData (block) || block.getSize() < 4000)
        return {};
    auto* p = static_cast<std::uint8_t*> (block.getData());
    // The second page (offset 58) holds the comment and setup headers behind 14 lacing values.
    const std::size_t page = 58, body = page + 27 + p[page + 26];
    std::size_t bodyBytes = 0;
    for (std::size_t i = 0; i < p[page + 26]; ++i)
        bodyBytes += p[page + 27 + i];
    p[body + 1404] = 0xff;
    std::memset (p + page + 22, 0, 4);
    const auto crc = oggPageChecksum (p + page, body + bodyBytes - page);
    for (int i = 0; i < 4; ++i)
        p[page + 22 + (std::size_t) i] = (std::uint8_t) (crc >> (8 * i));
    return block;
}

/** FLAC bit writer for hand-made frames, with the format's CRC-8 and CRC-16. */
struct FlacFrames
{
    static std::uint32_t crc (const std::vector<std::uint8_t>& bytes, std::size_t from, std::uint32_t poly, int width)
    {
        std::uint32_t r = 0;
        const std::uint32_t top = 1u << (width - 1), mask = (width == 32 ? 0u : (1u << width)) - 1u;
        for (std::size_t i = from; i < bytes.size(); ++i)
        {
            r ^= (std::uint32_t) bytes[i] << (width - 8);
            for (int bit = 0; bit < 8; ++bit)
                r = ((r & top) != 0 ? (r << 1) ^ poly : r << 1) & mask;
        }
        return r;
    }

    /** `seconds` of digital silence at `rate`, stereo 16-bit, in frames of 65,535 samples whose
        subframes are constants: a few bytes per frame. */
    static Bytes silence (std::uint32_t rate, double seconds)
    {
        const auto total = (std::uint64_t) (seconds * rate);
        constexpr std::uint32_t block = 65535;
        Bytes b;
        b.bigEndian = true;
        b.tag ("fLaC").u8 (0x80).put (34, 3); // the last metadata block: stream info
        b.u16 (block).u16 (block).put (0, 3).put (0, 3);
        // rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36)
        const std::uint64_t packed = (std::uint64_t) rate << 44 | (std::uint64_t) 1 << 41 | (std::uint64_t) 15 << 36 | total;
        b.put (packed, 8).zeros (16);
        std::uint32_t frame = 0;
        for (std::uint64_t done = 0; done < total; done += block, ++frame)
        {
            const auto size = (std::uint32_t) std::min<std::uint64_t> (block, total - done);
            const auto start = b.data.size();
            // Fixed block size; block size in 16 bits after the header; rate from the stream info;
            // two independent channels; 16 bits.
            b.u8 (0xff).u8 (0xf8).u8 (0x70).u8 (0x18);
            if (frame < 0x80)
                b.u8 (frame);
            else
                b.u8 (0xc0 | (frame >> 6)).u8 (0x80 | (frame & 0x3f)); // frame numbers stay below 2,048
            b.u16 (size - 1);
            b.u8 (crc (b.data, start, 0x07, 8));
            for (int ch = 0; ch < 2; ++ch)
                b.u8 (0x00).u16 (0); // a constant subframe of 0
            b.u16 (crc (b.data, start, 0x8005, 16));
        }
        return b;
    }
};

/** MPEG-1 layer III frames of silence at 44.1 kHz (128 kbit/s): headers and empty side information. */
inline Bytes silentMp3 (int frames)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
        b.u8 (0xff).u8 (0xfb).u8 (0x90).u8 (0x00).zeros (417 - 4);
    return b;
}

struct HostileKick
{
    const char* what;
    const char* name;
    bool loads;
    std::function<bool (const juce::File&)> make;
};

/** The crafted files, each with whether it must load. `recordingDir` holds the committed recordings;
    its sibling fuzz-findings, the fuzzer's finds. */
inline std::vector<HostileKick> hostileKicks (const juce::File& recordingDir)
{
    const auto ogg = recordingDir.getChildFile ("EE_Kick_Stomp.ogg");
    const auto writeBlock = [] (const juce::File& f, const juce::MemoryBlock& m) {
        return m.getSize() > 0 && f.replaceWithData (m.getData(), m.getSize());
    };
    const auto nested = [] (const char* chunk) {
        return [chunk] (const juce::File& f) {
            Bytes b;
            b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 1, 44100, 16);
            const auto audio = sineBytes16 (4000, 1);
            b.tag ("data").u32 ((std::uint32_t) audio.size());
            b.data.insert (b.data.end(), audio.begin(), audio.end());
            std::string xml;
            for (int i = 0; i < 60000; ++i)
                xml += "<a>";
            b.tag (chunk).u32 ((std::uint32_t) xml.size()).text (xml);
            return b.closeRiff().writeTo (f);
        };
    };
    std::vector<HostileKick> kicks;
    kicks.push_back ({ "chained Ogg Vorbis: a stereo stream, then a mono one", "chained-2-1.ogg", false, [=] (const juce::File& f) {
        auto m = oggVorbis (2);
        m.append (oggVorbis (1).getData(), oggVorbis (1).getSize());
        return writeBlock (f, m);
    } });
    kicks.push_back ({ "Ogg Vorbis with one setup header byte changed", "setup.ogg", false, [=] (const juce::File& f) {
        return writeBlock (f, oggWithBrokenSetup (ogg));
    } });
    kicks.push_back ({ "WAV whose format tag would hand it to the Vorbis decoder", "setup-in.wav", false, [=] (const juce::File& f) {
        const auto inner = oggWithBrokenSetup (ogg);
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (0x6750, 1, 44100, 16).tag ("data").u32 ((std::uint32_t) inner.getSize());
        const auto* p = static_cast<const std::uint8_t*> (inner.getData());
        b.data.insert (b.data.end(), p, p + inner.getSize());
        return inner.getSize() > 0 && b.closeRiff().writeTo (f);
    } });
    kicks.push_back ({ "WAV of 5,761 channels of 8 bits", "wide-frame.wav", false, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 5761, 44100, 8).tag ("data").u32 (5761).zeros (5761);
        return b.closeRiff().writeTo (f);
    } });
    kicks.push_back ({ "AIFF of 5,761 channels of 8 bits", "wide-frame.aiff", false, [] (const juce::File& f) {
        Bytes b;
        b.bigEndian = true;
        b.tag ("FORM").u32 (0).tag ("AIFF").tag ("COMM").u32 (18).u16 (5761).u32 (1).u16 (8).rate80 (44100);
        b.tag ("SSND").u32 (8 + 5761).u32 (0).u32 (0).zeros (5761 + 1);
        return b.closeRiff().writeTo (f);
    } });
    kicks.push_back ({ "WAV whose axml chunk nests 60,000 elements", "nested-axml.wav", true, nested ("axml") });
    kicks.push_back ({ "WAV whose iXML chunk nests 60,000 elements", "nested-ixml.wav", true, nested ("iXML") });
    // The framework's WAV reader turns the channel mask into a layout through a signed int, whose
    // negation is undefined for bit 31 alone: the reader is shown the mask without it, and the one frame
    // loads.
    kicks.push_back ({ "extensible WAV of 70 bytes, channel mask 0x80000000", "mask-bit31.wav", true, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmtExtensible (1, 44100, 16, 0x80000000u).tag ("data").u32 (2).u16 (0x1234);
        return b.closeRiff().data.size() == 70 && b.writeTo (f);
    } });
    kicks.push_back ({ "FLAC of 30 s at 768 kHz in a few kilobytes", "long.flac", false, [] (const juce::File& f) {
        return FlacFrames::silence (768000, 30.0).writeTo (f);
    } });
    kicks.push_back ({ "FLAC of 30 s at 112 kHz, just past the decoded size a kick may have", "past-cap.flac", false, [] (const juce::File& f) {
        return FlacFrames::silence (112000, 30.0).writeTo (f);
    } });
    kicks.push_back ({ "MP3 whose ID3 tag claims more than the file", "id3.mp3", false, [] (const juce::File& f) {
        Bytes b;
        b.text ("ID3").u8 (4).u8 (0).u8 (0).u8 (0x7f).u8 (0x7f).u8 (0x7f).u8 (0x7f);
        const auto frames = silentMp3 (10);
        b.data.insert (b.data.end(), frames.data.begin(), frames.data.end());
        return b.writeTo (f);
    } });
    // Our fuzzer's finds, committed as they were found (tests/data/fuzz-findings).
    const std::pair<const char*, const char*> finds[] {
        { "MP3 with intensity stereo over the last long band (fuzzer find 1)", "intensity-stereo.mp3" },
        { "MP3 with intensity stereo over the last long band (fuzzer find 2)", "intensity-stereo-2.mp3" } };
    for (const auto& find : finds)
        kicks.push_back ({ find.first, find.second, true, [recordingDir, name = find.second] (const juce::File& f) {
            return recordingDir.getSiblingFile ("fuzz-findings").getChildFile (name).copyFileTo (f);
        } });
    kicks.push_back ({ "MP3 with no frame", "noise.mp3", false, [] (const juce::File& f) {
        juce::Random random (7);
        Bytes b;
        for (int i = 0; i < 40000; ++i)
            b.u8 ((std::uint32_t) random.nextInt (0xff)); // 0xff never comes, so no frame sync either
        return b.writeTo (f);
    } });

    // Valid files of every format, and the cases the checks must not refuse.
    kicks.push_back ({ "chained Ogg Vorbis: two stereo streams", "chained-2-2.ogg", true, [=] (const juce::File& f) {
        auto m = oggVorbis (2);
        const auto second = oggVorbis (2);
        m.append (second.getData(), second.getSize());
        return writeBlock (f, m);
    } });
    kicks.push_back ({ "Ogg Vorbis recording", "recording.ogg", true, [=] (const juce::File& f) { return ogg.copyFileTo (f); } });
    kicks.push_back ({ "FLAC", "tone.flac", true, [=] (const juce::File& f) {
        juce::FlacAudioFormat flac;
        return writeBlock (f, encoded (flac, 44100.0, 1, 16, 8820));
    } });
    kicks.push_back ({ "FLAC of 0.25 s silence at 768 kHz, hand-made frames", "silence.flac", true, [] (const juce::File& f) {
        return FlacFrames::silence (768000, 0.25).writeTo (f);
    } });
    kicks.push_back ({ "AIFF", "tone.aiff", true, [=] (const juce::File& f) {
        juce::AiffAudioFormat aiff;
        return writeBlock (f, encoded (aiff, 48000.0, 2, 16, 9600));
    } });
    kicks.push_back ({ "MP3 of silence behind an ID3 tag", "silence.mp3", true, [] (const juce::File& f) {
        Bytes b;
        b.text ("ID3").u8 (4).u8 (0).u8 (0).u8 (0).u8 (0).u8 (0).u8 (20).zeros (20);
        const auto frames = silentMp3 (40);
        b.data.insert (b.data.end(), frames.data.begin(), frames.data.end());
        return b.writeTo (f);
    } });
    kicks.push_back ({ "extensible stereo WAV whose channel mask 0x80000003 has bit 31 set", "mask-bit31-stereo.wav", true, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmtExtensible (2, 44100, 16, 0x80000003u);
        const auto audio = sineBytes16 (4000, 2);
        b.tag ("data").u32 ((std::uint32_t) audio.size());
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        return b.closeRiff().writeTo (f);
    } });
    kicks.push_back ({ "WAV with an odd-sized chunk, its pad byte and a small iXML", "padded.wav", true, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 2, 44100, 16);
        b.tag ("note").u32 (3).text ("abc").u8 (0);
        b.tag ("iXML").u32 (40).text ("<BWFXML><PROJECT>kick</PROJECT></BWFXML>");
        const auto audio = sineBytes16 (4000, 2);
        b.tag ("data").u32 ((std::uint32_t) audio.size());
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        return b.closeRiff().writeTo (f);
    } });
    return kicks;
}
/** Writes every file into a folder, and a list of them ("<name> <loads 1|0> <what>" per line), for the
    checks of other builds; 0 when all were written. */
inline int writeAll (const juce::File& recordingDir, const juce::File& dir)
{
    if (! dir.createDirectory())
        return 1;
    juce::String list;
    for (const auto& kick : hostileKicks (recordingDir))
    {
        if (! kick.make (dir.getChildFile (kick.name)))
            return 1;
        list << kick.name << " " << (kick.loads ? 1 : 0) << " " << kick.what << "\n";
    }
    return dir.getChildFile ("list.txt").replaceWithText (list) ? 0 : 1;
}
} // namespace hostilekicks
