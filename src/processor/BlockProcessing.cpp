#include "processor/ZarnAudioProcessor.h"

#include <cmath>
#include <limits>

#include "engine/BassSynthBlock.h"

namespace
{
/** A raw choice value as the engine reads it: a non-finite value, which only a host could send, counts
    as the parameter's default, so that no integer conversion ever sees it. */
float finiteChoice (const std::atomic<float>* raw, int choice)
{
    const float v = raw->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : (float) choiceParamDefaults[(size_t) choice];
}

/** Both voices silent with no start pending and no bass note held, the bass synthesiser silent and reset:
    the first condition for skipping engine samples, checked inline before the out-of-line skip. */
ZARN_ALWAYS_INLINE bool engineIdle (const MonoVoice& kickVoice, const MonoVoice& bassVoice,
                                    const BassSynth& bassSynth) noexcept
{
    if (kickVoice.state != 0 || bassVoice.state != 0 || kickVoice.pendingStart != 0 || bassVoice.pendingStart != 0
        || bassVoice.count != 0 || bassSynth.active != 0)
        return false;
    for (int k = 0; k < BassSynth::numTablePartials; ++k)
        if (bassSynth.ampValue[k] > 1e-5)
            return false;
    return true;
}

/** The sample position of an iterator's event, or past every block's end at the buffer's end. */
int eventPosition (juce::MidiBufferIterator it, juce::MidiBufferIterator end) noexcept
{
    return it != end ? (*it).samplePosition : std::numeric_limits<int>::max();
}

} // namespace

void ZarnAudioProcessor::routeToBuses (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const float split = apvts.getRawParameterValue ("split")->load (std::memory_order_relaxed);
    if (split > 0.5f && getTotalNumOutputChannels() > 2)
    {
        for (int ch = 0; ch < 3; ++ch)
            buffer.copyFrom (ch, start, workBuffer, ch, 0, n);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            float* out = buffer.getWritePointer (ch, start);
            juce::FloatVectorOperations::add (out, workBuffer.getReadPointer (ch), workBuffer.getReadPointer (2), n);
        }
    }

    // With the filter's input memory all zero, the only memory left is the fractional delay's feedback
    // state, which is the last output sample of each channel: once that is 0 too, every further silent
    // block would come out as exact silence and leave the memory as it is.
    if (silentEngineSamples >= drainEngineSamples && workBuffer.getSample (0, n - 1) == 0.0f
        && workBuffer.getSample (1, n - 1) == 0.0f && workBuffer.getSample (2, n - 1) == 0.0f)
        downSamplerDrained = true;
}

void ZarnAudioProcessor::prepareToPlay (double rate, int maxBlock)
{
    maxBlock = juce::jmax (1, maxBlock);
    if (workBuffer.getNumChannels() != 3 || workBuffer.getNumSamples() != maxBlock)
        workBuffer.setSize (3, maxBlock);

    oversampler->reset();
    oversampler->initProcessing ((size_t) maxBlock);
    downsamplerReady = downsampler.prepare (maxBlock, *oversampler);
    jassert (downsamplerReady);

    // The engine renders straight into the oversampler's two-times buffer, which the framework hands
    // out only as the result of up-sampling. When one up-sampled sample yields the same buffer as a
    // whole block, the per-block up-sampling of silence can be cut to one sample.
    {
        juce::dsp::AudioBlock<float> silence (workBuffer);
        silence.clear();
        const auto whole = oversampler->processSamplesUp (silence);
        const auto one = oversampler->processSamplesUp (silence.getSubBlock (0, 1));
        engineBufferReusable = whole.getNumSamples() == 2 * (size_t) maxBlock;
        for (size_t ch = 0; ch < 3; ++ch)
            engineBufferReusable = engineBufferReusable && whole.getChannelPointer (ch) == one.getChannelPointer (ch);
        oversampler->reset();
    }

#if ZARN_ENGINE_AVX2
    __builtin_cpu_init();
    useAvx2 = wideInstructionsAllowed && __builtin_cpu_supports ("avx2") != 0;
#endif
    // The down-sampler is a half-band FIR followed by a fractional delay of under two host samples.
    // Its reported latency is half the two FIR orders (in host samples) plus that delay, so four times
    // the latency, in engine samples, covers the down-sampling FIR's whole span; eight more cover the
    // delay line. After that many zero engine samples the FIR and the delay line hold only zeros.
    drainEngineSamples = 4 * (int) std::ceil (oversampler->getLatencyInSamples()) + 8;
    downSamplerDrained = true; // reset above: nothing remembered
    silentEngineSamples = drainEngineSamples;

    sampleRate = rate;
    oversampledRate = rate * (double) (int) std::pow (2.0, 1.0);

    kickScopeBlock.resize ((size_t) maxBlock);
    bassScopeBlock.resize ((size_t) maxBlock);

    prepareSmoothers (paramSmoothers.data(), controlInterval, controlCounter, oversampledRate);
    smoothersMoving = true;

    kickVoice.reset();
    bassVoice.reset();
    prepareBassSynth (bassSynth);

    setLatencySamples ((int) oversampler->getLatencyInSamples());
}

void ZarnAudioProcessor::releaseResources() {}

void ZarnAudioProcessor::reset()
{
    kickVoice.reset();
    bassVoice.reset();
}

void ZarnAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // With a latency above 0 the framework's own bypass path asserts; the host hears the same silence.
    buffer.clear();
}

void ZarnAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    processBlockUsing (buffer, midiMessages, false);
}

void ZarnAudioProcessor::processBlockUsing (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages,
                                            bool reference)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();

    // Before the first prepareToPlay there is nothing to render into.
    if (workBuffer.getNumChannels() != 3)
    {
        buffer.clear();
        return;
    }

    const int p = (int) finiteChoice (borderNoteValue, 2);
    const int o = (int) finiteChoice (borderOctaveValue, 3);
    const int borderKey = p + 12 * o + 13;
    kickVoice.setKeyRange (0, borderKey);
    bassVoice.setKeyRange (borderKey, 2147483647);
    kickVoice.setTranspose ((int) -(12.0f * finiteChoice (kickTransposeValue, 0)));
    bassVoice.setTranspose ((int) -(12.0f * finiteChoice (bassTransposeValue, 1)));

    // The current kick stays alive and is stepped by this thread alone until the lease ends.
    const auto kick = kickSlots.acquire (KickReaderThread::audio);
    kickPlayer.current = kick.analysis();

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, n);

    if (getTotalNumOutputChannels() >= 2)
    {
        // A host that sends more than it announced gets its block rendered in pieces that fit.
        const int maxBlock = workBuffer.getNumSamples();
        for (int start = 0; start < n; start += maxBlock)
        {
            if (reference)
                renderBlockReference (buffer, midiMessages, start, juce::jmin (maxBlock, n - start));
            else
                renderBlock (buffer, midiMessages, start, juce::jmin (maxBlock, n - start));
        }
        midiMessages.clear();
    }

    kickPlayer.current = nullptr;
}

void ZarnAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages,
                                      int start, int n)
{
    if (! downsamplerReady)
    {
        renderBlockReference (buffer, midiMessages, start, n);
        return;
    }

    // The engine writes its samples straight into the down-sampler's arrays, even and odd apart.
    float* const even[3] = { downsampler.evenSamples (0), downsampler.evenSamples (1), downsampler.evenSamples (2) };
    float* const odd[3] = { downsampler.oddSamples (0), downsampler.oddSamples (1), downsampler.oddSamples (2) };

    bassSynth.beginBlock();
#if ZARN_ENGINE_AVX2
    const bool anyNonZero = useAvx2 ? renderEngineSamplesAvx2 (midiMessages, start, n, even, odd)
                                    : renderEngineSamples (midiMessages, start, n, even, odd);
#else
    const bool anyNonZero = renderEngineSamples (midiMessages, start, n, even, odd);
#endif
    bassSynth.endBlock();

    // The silent-block rule of renderBlockReference, on the same counts.
    if (anyNonZero)
    {
        downSamplerDrained = false;
        // Zero engine samples at the end of this block already count towards draining the filter.
        silentEngineSamples = 0;
        for (int s = 2 * n - 1; s >= 0 && silentEngineSamples < drainEngineSamples; --s)
        {
            const int j = s / 2;
            const bool zero = s % 2 == 0 ? (even[0][j] == 0.0f && even[1][j] == 0.0f && even[2][j] == 0.0f)
                                         : (odd[0][j] == 0.0f && odd[1][j] == 0.0f && odd[2][j] == 0.0f);
            if (! zero)
                break;
            ++silentEngineSamples;
        }
    }
    else
    {
        silentEngineSamples = juce::jmin (drainEngineSamples, silentEngineSamples + 2 * n);
    }

    // A silent block still runs the down-sampler until its memory has drained.
    if (! downSamplerDrained)
    {
        float* const work[3] = { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1),
                                 workBuffer.getWritePointer (2) };
#if ZARN_ENGINE_AVX2
        if (useAvx2)
            downsampleAvx2 (n, work);
        else
#endif
            downsampler.process (n, work);

        routeToBuses (buffer, start, n);
    }

    scopeRing.push (kickScopeBlock.data(), bassScopeBlock.data(), (std::uint64_t) n);
}

// The 2n engine samples of a block, in the order of renderBlockReference, except that the bass sample's sum
// over its partials is taken four engine samples at a time (BassSumBatch). Inlined into each variant below.
template <typename Lanes>
ZARN_ALWAYS_INLINE bool ZarnAudioProcessor::engineSamples (juce::MidiBuffer& midiMessages, int start, int n,
                                                           float* const* even, float* const* odd) noexcept
{

    const auto& slot = paramSmoothers;
    auto midi = midiMessages.findNextSamplePosition (start);
    const auto midiEnd = midiMessages.cend();
    auto eventsOfSample = midi;
    // Where midi stands, read once per move: the framework's iterator is out of line, and a wide variant
    // calls nothing it can avoid.
    int midiPosition = eventPosition (midi, midiEnd);
    bool anyNonZero = false;

    BassSumBatch batch;
    float batchVolume[BassSumBatch::lanes] {};
    // The pitch match's inputs of the batch's even lanes: log2f runs once the batch is summed.
    float batchCycleRate[BassSumBatch::lanes] {};
    float batchFrequency[BassSumBatch::lanes] {};
    float matchCycleRate = 0.0f, matchFrequency = 0.0f;
    float pitchMatch = pitchMatchOf (matchCycleRate, matchFrequency);
    int lane = 0;

    for (int s = 0; s < 2 * n; ++s)
    {
        // Stretches in which nothing sounds or changes are written out whole (an empty bass batch first).
        if (lane == 0 && ! smoothersMoving && controlCounter != 0 && engineIdle (kickVoice, bassVoice, bassSynth))
        {
            vector_lanes::leaveWideState<Lanes>();
            const int skipped = skipIdleSamples (midiMessages, midi, start, n, s, even, odd);
            if (skipped > 0)
            {
                eventsOfSample = midi;
                midiPosition = eventPosition (midi, midiEnd);
                s += skipped - 1;
                continue;
            }
        }

        const int i = s / 2;
        const int h = s % 2;

        tickParamSmoothers (paramSmoothers.data(), controlInterval, controlCounter, smoothersMoving);

        // Both engine samples of a host sample receive its events, in buffer order.
        if (h == 0)
        {
            if (midiPosition < start + i)
            {
                vector_lanes::leaveWideState<Lanes>();
                while (midi != midiEnd && (*midi).samplePosition < start + i)
                    ++midi;
                midiPosition = eventPosition (midi, midiEnd);
            }
            eventsOfSample = midi;
        }
        // eventsOfSample is midi here, so midiPosition is its event's position.
        if (midiPosition == start + i)
        {
            vector_lanes::leaveWideState<Lanes>();
            for (auto e = eventsOfSample; e != midiEnd && (*e).samplePosition == start + i; ++e)
            {
                const auto event = *e;
                kickVoice.handleMidiEvent (event.data, event.numBytes);
                bassVoice.handleMidiEvent (event.data, event.numBytes);
            }
        }

        applyVoiceParameters();

        const VoiceOutput& k = kickVoice.tick();
        // Read in place: a copy of the output just written would load it whole from stores of its parts.
        const VoiceOutput& b = bassVoice.tick();

        if (slot[ParamIndex::tune].value != lastTune)
        {
            vector_lanes::leaveWideState<Lanes>();
            lastTune = slot[ParamIndex::tune].value;
            tuning = (float) std::pow (2.0, (double) lastTune / 12.0);
        }
        const double kickFrequency = k.frequency * (double) tuning;
        const double bassFrequency = b.frequency * (double) tuning;

        tickBlendGate (blendGate, k, b);

        const float volume = slot[ParamIndex::volume].value;
        // The scope keeps the entries of sub-sample 0 only, so only they need a pitch match: the player's
        // cycle rate and the frequency as tickKickPlayer would pass them, for the batch's end.
        const KickScopeEntry kickOut = tickKickPlayer (kickPlayer, k, kickFrequency, false);
        batchCycleRate[lane] = (float) kickPlayer.cycleRate;
        batchFrequency[lane] = (float) kickFrequency;
        const BassSynthOutput bassOut = bassSynth.renderSampleInto<Lanes> (b, bassFrequency, batch, lane);

        const float kickLeft = kickOut.left * volume;
        const float kickRight = kickOut.right * volume;
        if (h == 0)
        {
            even[0][i] = kickLeft;
            even[1][i] = kickRight;
        }
        else
        {
            odd[0][i] = kickLeft;
            odd[1][i] = kickRight;
        }
        anyNonZero = anyNonZero || kickLeft != 0.0f || kickRight != 0.0f;

        if (h == 0)
        {
            kickScopeBlock[(size_t) i] = { kickLeft, kickRight, -1.0f }; // the pitch match follows
            bassScopeBlock[(size_t) i] = { 0.0f, bassOut.lfoView, bassOut.detuneView }; // the sample follows
        }

        batchVolume[lane] = volume;
        if (++lane == BassSumBatch::lanes || s == 2 * n - 1)
        {
            float sums[BassSumBatch::lanes];
            batch.sum<Lanes> (sums);
            const int first = s + 1 - lane;
            for (int j = 0; j < lane; ++j)
            {
                const int t = first + j;
                const float bass = sums[j] * batchVolume[j];
                anyNonZero = anyNonZero || bass != 0.0f;
                if (t % 2 == 0)
                {
                    even[2][t / 2] = bass;
                    bassScopeBlock[(size_t) (t / 2)].sample = bass;
                    // Equal inputs give the same match (zeros of either sign all give -1), so log2f runs only
                    // when the cycle rate or the frequency has moved since the last even sample.
                    if (! (batchCycleRate[j] == matchCycleRate && batchFrequency[j] == matchFrequency))
                    {
                        vector_lanes::leaveWideState<Lanes>(); // log2f
                        matchCycleRate = batchCycleRate[j];
                        matchFrequency = batchFrequency[j];
                        pitchMatch = pitchMatchOf (matchCycleRate, matchFrequency);
                    }
                    kickScopeBlock[(size_t) (t / 2)].pitchMatch = pitchMatch;
                }
                else
                {
                    odd[2][t / 2] = bass;
                }
                batch.direct[j] = false;
            }
            lane = 0;
        }
    }
    return anyNonZero;
}

int ZarnAudioProcessor::skipIdleSamples (const juce::MidiBuffer& midiMessages, juce::MidiBufferIterator& midi,
                                         int start, int n, int s, float* const* even, float* const* odd) noexcept
{
    // Idle: both voices silent with no start pending and no bass note held (the blend gate stands still), the
    // bass synthesiser silent and reset. Each engine sample would then tick the voices to the same silent
    // output, leave the gate, the kick player and the bass synthesiser as they are, and write the same
    // entries; the smoothers only count toward their next refresh, which runs as a normal sample.
    if (! engineIdle (kickVoice, bassVoice, bassSynth))
        return 0;

    // Up to the next event: the events of a host sample reach both of its engine samples.
    const int i = s / 2;
    auto next = midi;
    const auto midiEnd = midiMessages.cend();
    while (next != midiEnd && (*next).samplePosition < start + i)
        ++next;
    int length = juce::jmin (2 * n - s, controlInterval - controlCounter);
    if (next != midiEnd)
        length = juce::jmin (length, 2 * ((*next).samplePosition - start) - s);
    if (length <= 0)
        return 0;

    const auto& slot = paramSmoothers;
    if (slot[ParamIndex::tune].value != lastTune)
    {
        lastTune = slot[ParamIndex::tune].value;
        tuning = (float) std::pow (2.0, (double) lastTune / 12.0);
    }
    if (! std::isfinite (tuning))
        return 0; // 0 Hz times the tuning would not be 0

    midi = next;
    controlCounter += length;
    if (controlCounter >= controlInterval)
        controlCounter = 0;

    applyVoiceParameters();
    const VoiceOutput& k = kickVoice.tick();
    bassVoice.tick();
    tickKickPlayer (kickPlayer, k, k.frequency * (double) tuning, false);

    const float volume = slot[ParamIndex::volume].value;
    const float silence = 0.0f * volume;
    const float detuneView = std::sqrt (std::fabs (slot[ParamIndex::detune].value));
    const int end = s + length;
    for (int ch = 0; ch < 3; ++ch)
    {
        std::fill (even[ch] + (s + 1) / 2, even[ch] + (end + 1) / 2, silence);
        std::fill (odd[ch] + s / 2, odd[ch] + end / 2, silence);
    }
    for (int j = (s + 1) / 2; j < (end + 1) / 2; ++j)
    {
        kickScopeBlock[(size_t) j] = { silence, silence, -1.0f };
        bassScopeBlock[(size_t) j] = { silence, 0.0f, detuneView };
    }
    return length;
}

bool ZarnAudioProcessor::renderEngineSamples (juce::MidiBuffer& midiMessages, int start, int n,
                                              float* const* even, float* const* odd) noexcept
{
    return engineSamples<vector_lanes::BaselineLanes> (midiMessages, start, n, even, odd);
}

#if ZARN_ENGINE_AVX2
// The same engine samples compiled for AVX2 (without FMA: no contraction, each operation rounds as in the
// baseline); chosen by prepareToPlay when the processor runs on a CPU that has it.
__attribute__ ((target ("avx2"))) bool ZarnAudioProcessor::renderEngineSamplesAvx2 (juce::MidiBuffer& midiMessages,
                                                                                    int start, int n,
                                                                                    float* const* even,
                                                                                    float* const* odd) noexcept
{
    return engineSamples<vector_lanes::WideLanes> (midiMessages, start, n, even, odd);
}

__attribute__ ((target ("avx2"))) void ZarnAudioProcessor::downsampleAvx2 (int n, float* const* out) noexcept
{
    downsampler.process (n, out);
}
#endif
