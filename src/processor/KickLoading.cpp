#include "processor/ZarnAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "input/KickFileChecks.h"
#include "input/MaskedChunkInputStream.h"
#include "shared/SharedConstants.h"
#include "shared/Utf8Text.h"

namespace
{
// Kick files come from drops and from saved states, possibly someone else's: their headers are not
// trusted to be sane.
constexpr double minKickRate = 100.0;
constexpr double maxKickRate = 768000.0;
constexpr double maxKickSeconds = 30.0;
// What a kick may decode to, whatever its format claims and however densely it codes it: the frames
// as the analysis takes them (two channels of float; a mono kick gives its one channel twice). The
// analysis then needs some 60 bytes and a microsecond per frame: 30 s of 96 kHz fits, 30 s of 768 kHz
// (184 MB of samples, 22 s and 850 MB to load) does not.
constexpr std::int64_t maxKickDecodedBytes = 24 << 20;

bool namesBuiltInKick (const juce::String& name)
{
    return name.isNotEmpty() && name.startsWithChar ('*') && name.endsWithChar ('*');
}
} // namespace

bool ZarnAudioProcessor::readKick (const juce::String& name, juce::AudioBuffer<float>& samples, double& fileRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::int64_t maxFrames = std::numeric_limits<std::int64_t>::max();
    if (namesBuiltInKick (name))
    {
        for (const auto& entry : kickSampleEntries)
            if (entry.name == name)
                reader.reset (formatManager.createReaderFor (
                    std::make_unique<juce::MemoryInputStream> (entry.wavData, (size_t) entry.size, false)));
    }
    // A file is checked by the rules of each format that would read it before that format's reader or
    // decoder sees it, in the order in which the framework would try them; its frames must fit its bytes.
    else if (isOpenableKickPath (name))
    {
        const juce::File file (name);
        for (int i = 0; i < formatManager.getNumKnownFormats() && reader == nullptr; ++i)
        {
            auto* format = formatManager.getKnownFormat (i);
            if (! format->canHandleFile (file))
                continue;
            auto layout = checkKickFile (file, format->getFormatName());
            auto in = file.createInputStream();
            if (! layout.sound || in == nullptr)
                continue;
            reader.reset (format->createReaderFor (
                new MaskedChunkInputStream (std::move (in), std::move (layout.unusedChunkTags),
                                            std::move (layout.channelMaskTopBytes)),
                true));
            if (reader != nullptr)
                maxFrames = maxKickFrames (*reader, layout, file.getSize());
        }
    }

    if (reader == nullptr)
        return false;

    fileRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    if (! std::isfinite (fileRate) || fileRate < minKickRate || fileRate > maxKickRate
        || reader->numChannels < 1 || length < 0 || length > maxFrames || (double) length > maxKickSeconds * fileRate)
        return false;

    const int channels = (int) juce::jmin (reader->numChannels, 2u);
    if (length > maxKickDecodedBytes / (std::int64_t) (2 * sizeof (float)))
        return false;
    samples.setSize (channels, (int) length);
    samples.clear();
    reader->read (&samples, 0, (int) length, 0, true, true);

    // A float file may hold NaN or infinities; they would poison the peak and the analysis.
    for (int ch = 0; ch < channels; ++ch)
    {
        float* data = samples.getWritePointer (ch);
        for (int i = 0; i < (int) length; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }

    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples.getReadPointer (ch), (int) length);
        peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
    }
    if (peak > 0.0001f)
        samples.applyGain (1.0f / peak);

    return true;
}

void ZarnAudioProcessor::loadKick (const juce::String& name)
{
    const juce::ScopedLock lock (stateLock);
    static const juce::Identifier kickFileName ("kickFileName");

    const bool hadName = apvts.state.hasProperty (kickFileName);
    const juce::String previousName = apvts.state[kickFileName].toString();
    const juce::String kick = name.isNotEmpty() ? name : previousName;

    // No name at all keeps the kick that sounds. So does a name whose bytes are not UTF-8 (a Latin-1
    // file name from a sample pack made on Windows, as a drop hands it over): the state holds text,
    // and no text a save could write would name those bytes again, so the kick would play now and be
    // lost on reopening. Such a name is not recorded either.
    const char* const kickBytes = kick.toRawUTF8();
    if (kick.isEmpty() || ! isValidUtf8 (kickBytes, std::strlen (kickBytes)))
        return;

    if (name.isNotEmpty())
        apvts.state.setProperty (kickFileName, name, nullptr);

    bool loaded = false;
    try
    {
        if (kickSlots.selectByName (kick.toStdString()))
            return;

        juce::AudioBuffer<float> samples;
        double fileRate = 0.0;
        if (readKick (kick, samples, fileRate))
        {
            const float* left = samples.getReadPointer (0);
            const float* right = samples.getNumChannels() > 1 ? samples.getReadPointer (1) : left;
            auto analysis = analyseKick (*kickAnalyser, left, right, (std::uint64_t) samples.getNumSamples(), fileRate);
            loaded = analysis != nullptr && kickSlots.insert (kick.toStdString(), analysis);
        }
    }
    catch (...)
    {
        // Out of memory or a reader's failure: the load fails like an unreadable file.
        loaded = false;
    }

    // The saved state stays true to what sounds, so that nothing the user hears is lost on save. A
    // named kick that cannot be read gives way to the kick still current (or, with none, to the name
    // held before). A name the state already held stays, though it cannot be read now: a file on a
    // drive that is not mounted comes back with the next restore.
    if (! loaded && name.isNotEmpty())
    {
        if (const KickSlot* current = kickSlots.currentSlot())
            apvts.state.setProperty (kickFileName, utf8ToText (current->name.data(), current->name.size()), nullptr);
        else if (hadName)
            apvts.state.setProperty (kickFileName, previousName, nullptr);
        else
            apvts.state.removeProperty (kickFileName, nullptr);
    }
}
