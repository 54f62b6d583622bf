/*
 * Builds malformed audio files byte by byte, alongside valid controls, in a fresh temp folder, and
 * checks that loading each one as a kick gives the expected outcome. craftedFiles pairs each file
 * name with a description, the expected outcome and a writer. The test writes each file in turn
 * and hands it to kickloadinchild::expectLoad with the --load-kick flag. measureKickLoad is the
 * measured side: it prepares a processor, loads the given path, and reports whether a kick slot
 * was filled, the elapsed milliseconds and the rise in peak memory. Most malformed files claim
 * sizes, counts or durations far beyond the bytes they hold.
 */
#include <gtest/gtest.h>

#include "processor/ZarnAudioProcessor.h"

#include "../support/HostileKickFiles.h"
#include "../support/KickLoadInChild.h"
#include "../../tools/host/UniqueTempFolder.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

namespace
{
using hostilekicks::Bytes;
using hostilekicks::sineBytes16;

// Writes a 60 Hz sine at half level on every channel. The file is deleted first, so the writer
// starts from an empty file rather than adding to an old one; quality selects one of the format's
// quality options.
void writeWith (juce::AudioFormat& format, const juce::File& file, double rate, int channels, int bits, int frames,
                int quality = 0)
{
    file.deleteFile();
    juce::AudioBuffer<float> audio (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / rate)));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (file.createOutputStream().release(), rate, (unsigned) channels, bits, {}, quality));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
}

// name is the file name within the shared folder and must be unique, loads is the expected
// outcome, and make writes the file at the given path.
struct CraftedFile
{
    const char* what;
    const char* name;
    bool loads;
    std::function<void (const juce::File&)> make;
};

// Writes the bytes exactly as built, replacing any earlier file at that path.
void writeBytes (const juce::File& file, const Bytes& b) { ASSERT_TRUE (file.replaceWithData (b.data.data(), b.data.size())); }

std::vector<CraftedFile> craftedFiles()
{
    std::vector<CraftedFile> files;
    files.push_back ({ "LIST/adtl chunk running past the end", "adtl.wav", false, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 1, 44100, 16);
        const auto audio = sineBytes16 (2000, 1);
        b.tag ("data").u32 ((std::uint32_t) audio.size());
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        // The LIST chunk claims 4096 bytes but holds only a short label, and the resize below then
        // cuts the label's tail.
        b.tag ("LIST").u32 (4096).tag ("adtl").tag ("labl").u32 (8).u32 (1).tag ("abc");
        b.closeRiff();
        b.data.resize (b.data.size() - 2); // the last sub-chunk is cut short
        writeBytes (f, b);
    } });
    files.push_back ({ "smpl chunk claiming 64 MB and 2^31 - 1 loops", "smpl.wav", false, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 1, 44100, 16);
        const auto audio = sineBytes16 (20000, 1);
        b.tag ("data").u32 ((std::uint32_t) audio.size());
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        // 64u << 20 is 67108864 bytes; 0x7fffffff is the loop count, and only 2400 bytes of loop
        // records follow it.
        b.tag ("smpl").u32 (64u << 20).zeros (28).u32 (0x7fffffff).u32 (0).zeros (24 * 100);
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "bext chunk of 0x7ffffff0 bytes", "bext.wav", false, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 1, 44100, 16);
        // Placed before the data chunk, so a reader must get past the oversized claim to reach the
        // audio.
        b.tag ("bext").u32 (0x7ffffff0u).zeros (600);
        const auto audio = sineBytes16 (2000, 1);
        b.tag ("data").u32 ((std::uint32_t) audio.size());
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "140 bytes claiming 29.9 s at 768 kHz, float stereo", "claim.wav", false, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (3, 2, 768000, 32);
        // 29.9 × 768000 = 22963200 frames of 8 bytes (two 4-byte floats) makes a claim of
        // 183705600 bytes, of which only 96 are present.
        b.tag ("data").u32 ((std::uint32_t) (29.9 * 768000) * 8u).zeros (96);
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "RF64 whose ds64 data size runs past the end", "claim64.wav", false, [] (const juce::File& f) {
        Bytes b;
        // 0xffffffff in the RIFF and data sizes defers both to ds64, which claims 2^32 bytes of
        // file and 183705600 bytes of data. Only 256 bytes follow, and closeRiff is not called, so
        // the header sizes stay as written.
        b.tag ("RF64").u32 (0xffffffffu).tag ("WAVE");
        const auto frames = (std::uint64_t) (29.9 * 768000);
        b.tag ("ds64").u32 (28).u64 (0x100000000ull).u64 (frames * 8u).u64 (frames).u32 (0);
        b.fmt (3, 2, 768000, 32).tag ("data").u32 (0xffffffffu).zeros (256);
        writeBytes (f, b);
    } });
    files.push_back ({ "metadata chunk just over 1 MB", "ixml.wav", false, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 1, 44100, 16);
        // 1048578 bytes, all of them present: the chunk is complete, yet the file is expected to
        // be refused.
        b.tag ("iXML").u32 ((1u << 20) + 2).zeros ((1u << 20) + 2);
        const auto audio = sineBytes16 (2000, 1);
        b.tag ("data").u32 ((std::uint32_t) audio.size());
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "AIFF whose sound chunk claims 29.9 s at 768 kHz", "claim.aiff", false, [] (const juce::File& f) {
        Bytes b;
        b.bigEndian = true;
        b.tag ("FORM").u32 (0).tag ("AIFF");
        const auto frames = (std::uint32_t) (29.9 * 768000);
        // COMM holds 2 channels, 22963200 frames, 16 bits and the rate as an 80-bit float. SSND
        // claims 8 + 4 bytes per frame, 91852808 in all, but holds 64.
        b.tag ("COMM").u32 (18).u16 (2).u32 (frames).u16 (16).rate80 (768000);
        b.tag ("SSND").u32 (8 + frames * 4).u32 (0).u32 (0).zeros (64);
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "AIFF whose frames outnumber its sound bytes", "short.aiff", false, [] (const juce::File& f) {
        Bytes b;
        b.bigEndian = true;
        b.tag ("FORM").u32 (0).tag ("AIFF");
        // 1000000 mono 16-bit frames are claimed, while the 200 sound bytes hold only 100 frames.
        b.tag ("COMM").u32 (18).u16 (1).u32 (1000000).u16 (16).rate80 (44100);
        b.tag ("SSND").u32 (8 + 200).u32 (0).u32 (0).zeros (200);
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "AIFF marker chunk running past the end", "mark.aiff", false, [] (const juce::File& f) {
        Bytes b;
        b.bigEndian = true;
        b.tag ("FORM").u32 (0).tag ("AIFF");
        b.tag ("COMM").u32 (18).u16 (1).u32 (100).u16 (16).rate80 (44100);
        b.tag ("SSND").u32 (8 + 200).u32 (0).u32 (0).zeros (200);
        // MARK claims 60000 bytes and 65535 markers but holds only 10 bytes.
        b.tag ("MARK").u32 (60000).u16 (65535).zeros (10);
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "FLAC whose stream info claims 29.9 s at 384 kHz", "claim.flac", false, [] (const juce::File& f) {
        juce::FlacAudioFormat flac;
        writeWith (flac, f, 384000.0, 2, 16, 1000);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (f.loadFileAsData (bytes));
        auto* p = static_cast<std::uint8_t*> (bytes.getData());
        ASSERT_EQ (std::memcmp (p, "fLaC", 4), 0);
        const auto frames = (std::uint64_t) (29.9 * 384000);
        // The 36-bit total-sample count in STREAMINFO spans the low 4 bits of byte 21 and bytes 22
        // to 25, most significant first. 11481600 frames fit in the low 32 bits, so that nibble
        // becomes 0.
        p[21] = (std::uint8_t) ((p[21] & 0xf0) | ((frames >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            p[22 + i] = (std::uint8_t) (frames >> (8 * (3 - i)));
        ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_LT (f.getSize(), 1000); // so small that those frames cannot be in it
    } });
    // Controls that must still load.
    files.push_back ({ "192 kHz, 8 channels", "wide.wav", true, [] (const juce::File& f) {
        juce::WavAudioFormat wav;
        // 0.2 s of 8-channel 24-bit audio at 192 kHz, 921600 bytes of samples, must still load.
        writeWith (wav, f, 192000.0, 8, 24, 38400);
    } });
    // A chunk of odd size is followed by a pad byte that its size does not count: the next chunk starts
    // after it. Read without the pad, the data chunk's tag and size would be taken one byte early.
    files.push_back ({ "WAV with a 5-byte chunk and its pad byte before the data", "odd.wav", true, [] (const juce::File& f) {
        Bytes b;
        b.tag ("RIFF").u32 (0).tag ("WAVE").fmt (1, 1, 44100, 16);
        b.tag ("note").u32 (5).tag ("abcd").zeros (1).zeros (1); // 5 bytes, then the pad
        const auto audio = sineBytes16 (8820, 1);
        b.tag ("data").u32 ((std::uint32_t) audio.size());
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "AIFF with a 5-byte chunk and its pad byte before the sound", "odd.aiff", true, [] (const juce::File& f) {
        Bytes b;
        b.bigEndian = true;
        b.tag ("FORM").u32 (0).tag ("AIFF");
        b.tag ("COMM").u32 (18).u16 (1).u32 (8820).u16 (16).rate80 (44100);
        b.tag ("NAME").u32 (5).tag ("kick").zeros (1).zeros (1); // 5 bytes, then the pad
        const auto audio = sineBytes16 (8820, 1); // little-endian: read big-endian, still a loud wave
        // The SSND size also counts its 8 bytes of offset and block-size fields.
        b.tag ("SSND").u32 ((std::uint32_t) audio.size() + 8).u32 (0).u32 (0);
        b.data.insert (b.data.end(), audio.begin(), audio.end());
        b.closeRiff();
        writeBytes (f, b);
    } });
    files.push_back ({ "AIFF", "good.aiff", true, [] (const juce::File& f) {
        juce::AiffAudioFormat aiff;
        writeWith (aiff, f, 48000.0, 2, 16, 9600);
    } });
    files.push_back ({ "FLAC", "good.flac", true, [] (const juce::File& f) {
        juce::FlacAudioFormat flac;
        writeWith (flac, f, 44100.0, 1, 16, 8820);
    } });
    files.push_back ({ "Ogg Vorbis", "good.ogg", true, [] (const juce::File& f) {
        juce::OggVorbisAudioFormat ogg;
        // Quality option 4 for the Ogg encoder.
        writeWith (ogg, f, 44100.0, 2, 16, 8820, 4);
    } });
    // Files that crashed, hung or swamped the loader before each format was checked, and valid files
    // of every format beside them.
    for (const auto& kick : hostilekicks::hostileKicks (juce::File (ZARN_TEST_DATA_DIR).getChildFile ("ElectricEmpireKit")))
        files.push_back ({ kick.what, kick.name, kick.loads, [make = kick.make] (const juce::File& f) { ASSERT_TRUE (make (f)); } });
    return files;
}
} // namespace

int measureKickLoad (const char* path)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    // Peak memory is read before and after the load, so the reported figure is the rise during the
    // load, not the process total.
    const double before = kickloadinchild::peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    p.loadKick (juce::String::fromUTF8 (path));
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    // A filled current slot counts as a successful load.
    kickloadinchild::report (p.kickSlots.currentSlot() != nullptr, elapsed.count(), kickloadinchild::peakMegabytes() - before);
    // Returns 0 whatever the outcome; the result is passed on only through report.
    return 0;
}

TEST (CraftedKickFiles, EachIsRefusedOrLoadedWithinTimeAndMemoryBounds)
{
    const auto dir = zarnhost::claimTempFolder ("zarn-crafted-kicks-");
    ASSERT_TRUE (dir.isDirectory());

    std::set<juce::String> names;
    for (const auto& c : craftedFiles())
    {
        // A repeated name would overwrite an earlier file in the shared folder, so each name must
        // be new.
        ASSERT_TRUE (names.insert (c.name).second) << c.name;
        SCOPED_TRACE (c.what);
        const auto file = dir.getChildFile (c.name);
        c.make (file);
        kickloadinchild::expectLoad ("--load-kick", file, c.loads, c.what);
    }
    dir.deleteRecursively();
}
