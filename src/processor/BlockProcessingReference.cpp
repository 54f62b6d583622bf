#include "processor/ZarnAudioProcessor.h"

// The block's engine in its plain form, one engine sample after another through each part's per-sample
// function: the reference that renderBlock reproduces bit for bit. Tests and benchmarks run it through
// processBlockReference; a host never does.

void ZarnAudioProcessor::processBlockReference (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    processBlockUsing (buffer, midiMessages, true);
}

void ZarnAudioProcessor::renderBlockReference (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages,
                                               int start, int n)
{
    juce::dsp::AudioBlock<float> work (workBuffer.getArrayOfWritePointers(), 3, (size_t) n);
    // The oversampler hands out its two-times buffer only as the result of up-sampling: up-sample
    // silence, then overwrite every one of the 2n samples.
    auto silence = engineBufferReusable ? work.getSubBlock (0, 1) : work;
    silence.clear();
    const auto engineBlock = oversampler->processSamplesUp (silence);
    float* kickLeftChannel = engineBlock.getChannelPointer (0);
    float* kickRightChannel = engineBlock.getChannelPointer (1);
    float* bassChannel = engineBlock.getChannelPointer (2);

    const auto& slot = paramSmoothers;
    auto midi = midiMessages.findNextSamplePosition (start);
    const auto midiEnd = midiMessages.cend();
    auto eventsOfSample = midi;
    bool anyNonZero = false;

    for (int s = 0; s < 2 * n; ++s)
    {
        const int i = s / 2;
        const int h = s % 2;

        tickParamSmoothers (paramSmoothers.data(), controlInterval, controlCounter, smoothersMoving);

        // Both engine samples of a host sample receive its events, in buffer order.
        if (h == 0)
        {
            while (midi != midiEnd && (*midi).samplePosition < start + i)
                ++midi;
            eventsOfSample = midi;
        }
        for (auto e = eventsOfSample; e != midiEnd && (*e).samplePosition == start + i; ++e)
        {
            const auto event = *e;
            kickVoice.handleMidiEvent (event.data, event.numBytes);
            bassVoice.handleMidiEvent (event.data, event.numBytes);
        }

        applyVoiceParameters();

        const VoiceOutput& k = kickVoice.tick();
        VoiceOutput b = bassVoice.tick();

        if (slot[ParamIndex::tune].value != lastTune)
        {
            lastTune = slot[ParamIndex::tune].value;
            tuning = (float) std::pow (2.0, (double) lastTune / 12.0);
        }
        const double kickFrequency = k.frequency * (double) tuning;
        b.frequency = b.frequency * (double) tuning;

        tickBlendGate (blendGate, k, b);

        const float volume = slot[ParamIndex::volume].value;
        // The scope keeps the entries of sub-sample 0 only, so only they need a pitch match.
        const KickScopeEntry kickOut = tickKickPlayer (kickPlayer, k, kickFrequency, h == 0);
        const BassSynthOutput bassOut = bassSynth.renderSample (b);

        const float kickLeft = kickOut.left * volume;
        const float kickRight = kickOut.right * volume;
        const float bass = bassOut.sample * volume;
        kickLeftChannel[s] = kickLeft;
        kickRightChannel[s] = kickRight;
        bassChannel[s] = bass;
        if (! anyNonZero && (kickLeft != 0.0f || kickRight != 0.0f || bass != 0.0f))
            anyNonZero = true;

        if (h == 0)
        {
            kickScopeBlock[(size_t) i] = { kickLeft, kickRight, kickOut.pitchMatch };
            bassScopeBlock[(size_t) i] = { bass, bassOut.lfoView, bassOut.detuneView };
        }
    }

    if (anyNonZero)
    {
        downSamplerDrained = false;
        // Zero engine samples at the end of this block already count towards draining the filter.
        silentEngineSamples = 0;
        for (int s = 2 * n - 1; s >= 0 && kickLeftChannel[s] == 0.0f && kickRightChannel[s] == 0.0f
                                && bassChannel[s] == 0.0f && silentEngineSamples < drainEngineSamples;
             --s)
            ++silentEngineSamples;
    }
    else
    {
        silentEngineSamples = juce::jmin (drainEngineSamples, silentEngineSamples + 2 * n);
    }

    // A silent block still runs the down-sampler until its memory has drained: the last moments of a
    // sound that stopped come out now, not at the start of the next note.
    if (! downSamplerDrained)
    {
        oversampler->processSamplesDown (work);

        routeToBuses (buffer, start, n);
    }

    scopeRing.push (kickScopeBlock.data(), bassScopeBlock.data(), (std::uint64_t) n);
}
