#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/VoiceOutput.h"

/** One held note: its MIDI note number and its velocity (0..1). */
struct NoteEntry
{
    int note = 0;
    float velocity = 0.0f;
};

/** What the top of an empty note stack reads as: a key no range contains. */
constexpr NoteEntry emptyNoteEntry { INT_MAX, 0.0f };

/** A linear glide toward `target` in `steps` + 1 equal steps; it has no value of its own. */
struct Glide
{
    const double* rate = nullptr; // the engine rate
    double target = 0.0;
    double seconds = 0.0;
    int steps = -1;               // -1 = idle
};

/** The next value of a glide from the current value v; an idle glide returns v. */
inline double advanceGlide (Glide& g, double v) noexcept
{
    if (g.steps < 0)
        return v;

    const double next = v + (g.target - v) / (double) (g.steps + 1);
    --g.steps;
    return next;
}

/** Starts a glide to x that lands on it after (int) (seconds x rate) + 1 ticks. */
inline void retargetGlide (Glide& g, double x) noexcept
{
    g.target = x;
    g.steps = (int) (g.seconds * *g.rate);
}

/** A monophonic note voice: key range, transposition, last-note-priority stack, ADSR and two glides. */
struct MonoVoice
{
    static constexpr int stackSize = 8;

    int state = 0; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    float attack = 0.1f;
    float decay = 0.1f;
    float sustain = 1.0f;
    float release = 0.1f;
    const double* rate = nullptr; // the processor's engine rate, read at each use
    float envelope = 0.0f;
    float sustainLevel = 0.0f;
    float attackRate = 0.0f;
    float decayRate = 0.0f;
    float releaseRate = 0.0f;
    Glide freqGlide;
    Glide velGlide;
    int lowNote = 0;
    int highNote = 0;
    int transpose = 0;
    VoiceOutput output;
    NoteEntry stack[stackSize] {};
    uint64_t count = 0;
    uint8_t pendingStart = 0;

    // The inputs of the last rate computation and its results; NaN inputs never match.
    float ratesAttack = std::numeric_limits<float>::quiet_NaN();
    float ratesDecay = std::numeric_limits<float>::quiet_NaN();
    float ratesSustain = std::numeric_limits<float>::quiet_NaN();
    double ratesRate = std::numeric_limits<double>::quiet_NaN();
    float ratesAttackRate = -1.0f;
    float ratesDecayRate = -1.0f;

    /** A voice that reads the engine rate through engineRate at each use; idle, empty, range [0, 0). */
    explicit MonoVoice (const double* engineRate) noexcept
        : rate (engineRate)
    {
        freqGlide.rate = engineRate;
        velGlide.rate = engineRate;
    }

    /** Silences the voice at once and forgets its held notes; `output` keeps the last tick's values. */
    void reset() noexcept
    {
        state = 0;
        envelope = 0.0f;
        count = 0;
        freqGlide.steps = -1;
        velGlide.steps = -1;
    }

    /** Keys from low up to, not including, high; a changed range resets the voice first. */
    void setKeyRange (int low, int high) noexcept
    {
        if (lowNote != low || highNote != high)
            reset();
        lowNote = low;
        highNote = high;
    }

    /** Transposition in semitones; a changed value resets the voice first. */
    void setTranspose (int semitones) noexcept
    {
        if (transpose != semitones)
            reset();
        transpose = semitones;
    }

    /** The frequency in Hz of note n under the current transposition. */
    double noteFrequency (int n) const noexcept
    {
        return 440.0 * std::pow (2.0, (double) (transpose + n - 69) / 12.0);
    }

    /** The envelope times and glide time of this engine sample; called before each tick. */
    void setParameters (float attackSeconds, float decaySeconds, float sustainValue, float releaseSeconds,
                        double glideSeconds) noexcept
    {
        attack = attackSeconds;
        decay = decaySeconds;
        sustain = sustainValue;
        release = releaseSeconds;
        sustainLevel = sustainValue;

        const double r = *rate;
        // The rates divide in double from the float times and are kept as float, like the envelope itself.
        // They change only with their inputs, so the divisions run only then.
        if (attack != ratesAttack || decay != ratesDecay || sustain != ratesSustain || r != ratesRate)
        {
            ratesAttack = attack;
            ratesDecay = decay;
            ratesSustain = sustain;
            ratesRate = r;
            ratesAttackRate = attack > 0.0f ? (float) (1.0 / ((double) attack * r)) : -1.0f;
            ratesDecayRate = decay > 0.0f ? (float) ((double) (1.0f - sustain) / ((double) decay * r)) : -1.0f;
        }
        attackRate = ratesAttackRate;
        decayRate = ratesDecayRate;

        if (state == 1 && attackRate <= 0.0f)
            state = decayRate > 0.0f ? 2 : 3;
        else if (state == 2 && decayRate <= 0.0f)
            state = 3;
        else if (state == 4 && releaseRate <= 0.0f)
        {
            envelope = 0.0f;
            state = 0;
        }

        freqGlide.seconds = glideSeconds;
        velGlide.seconds = glideSeconds;
    }

    /** Appends a note; a full stack drops its oldest entry. */
    void pushNote (NoteEntry entry) noexcept
    {
        if (count < (uint64_t) stackSize)
        {
            stack[count++] = entry;
            return;
        }

        for (int i = 1; i < stackSize; ++i)
            stack[i - 1] = stack[i];
        stack[stackSize - 1] = entry;
    }

    /** Removes the oldest entry of the note, whatever its velocity; an absent note changes nothing. */
    void removeNote (int note) noexcept
    {
        for (uint64_t i = 0; i < count; ++i)
        {
            if (stack[i].note == note)
            {
                for (uint64_t j = i + 1; j < count; ++j)
                    stack[j - 1] = stack[j];
                --count;
                return;
            }
        }
    }

    /** The top of the stack, or the empty entry. */
    NoteEntry topNote() const noexcept
    {
        return count == 0 ? emptyNoteEntry : stack[count - 1];
    }

    /** One MIDI event as its raw bytes: note on/off (on with velocity 0 is off), controller 123 and
        MIDI Start (0xFA); everything else, and any message that is empty or longer than 3 bytes, is ignored. */
    void handleMidiEvent (const uint8_t* data, int size) noexcept
    {
        // Longer messages (system exclusive) carry nothing a voice handles.
        if (data == nullptr || size < 1 || size > 3)
            return;

        const int status = data[0];
        const int data1 = size > 1 ? data[1] : 0; // a truncated message reads its missing bytes as 0
        const int data2 = size > 2 ? data[2] : 0;
        const int type = status & 0xF0;

        if (type == 0xB0 && data1 == 123) // all notes off, on any channel
        {
            count = 0;
            startRelease();
            return;
        }

        if (status == 0xFA) // MIDI Start: immediate silence
        {
            freqGlide.steps = -1;
            velGlide.steps = -1;
            count = 0;
            envelope = 0.0f;
            state = 0;
            return;
        }

        const bool noteOn = type == 0x90 && data2 != 0;
        const bool noteOff = type == 0x80 || (type == 0x90 && data2 == 0);
        if (! noteOn && ! noteOff)
            return; // any other message is a key outside every range

        // The same float arithmetic as the framework's velocity, so both read the same bits.
        const NoteEntry entry { data1, (float) data2 * (1.0f / 127.0f) };
        if (entry.note < lowNote || entry.note >= highNote)
            return;

        const bool wasEmpty = count == 0;
        const NoteEntry previous = topNote();

        if (noteOn)
            pushNote (entry);
        else
            removeNote (entry.note);

        const NoteEntry top = topNote();
        if (top.note == previous.note && top.velocity == previous.velocity)
            return;

        if (wasEmpty)
        {
            if (attackRate > 0.0f)
                state = 1;
            else if (decayRate > 0.0f)
            {
                envelope = 1.0f;
                state = 2;
            }
            else
                state = 3;

            // The attack rises from the current envelope, e.g. from a release still in progress.
            freqGlide.steps = -1;
            output.frequency = noteFrequency (top.note);
            output.velocity = top.velocity;
            pendingStart = 1;
            return;
        }

        if (count == 0)
        {
            startRelease();
            return;
        }

        // Legato: glide to the new top without restarting the envelope.
        retargetGlide (freqGlide, noteFrequency (top.note));
        retargetGlide (velGlide, (double) top.velocity);
    }

    /** Advances the voice by one engine sample. */
    const VoiceOutput& tick() noexcept
    {
        float env = 0.0f;

        if (state == 0)
        {
            output.frequency = 0.0;
            output.velocity = 0.0f;
        }
        else
        {
            output.frequency = advanceGlide (freqGlide, output.frequency);
            output.velocity = (float) advanceGlide (velGlide, (double) output.velocity);

            switch (state)
            {
                case 1:
                    envelope += attackRate;
                    if (envelope >= 1.0f)
                    {
                        envelope = 1.0f;
                        state = decayRate > 0.0f ? 2 : 3;
                    }
                    break;
                case 2:
                    envelope -= decayRate;
                    if (sustainLevel >= envelope)
                    {
                        envelope = sustainLevel;
                        state = 3;
                    }
                    break;
                case 3:
                    envelope = sustainLevel;
                    break;
                default:
                    envelope -= releaseRate;
                    if (envelope <= 0.0f)
                    {
                        envelope = 0.0f;
                        state = 0;
                    }
                    break;
            }

            env = envelope;
        }

        output.started = pendingStart;
        pendingStart = 0;
        output.envelope = env;
        output.noNotes = count == 0 ? 1 : 0;
        return output;
    }

private:
    // Linear fall from the current level to 0 over `release` seconds; a voice already idle stays so.
    void startRelease() noexcept
    {
        if (state != 0)
        {
            if (release > 0.0f)
            {
                state = 4;
                releaseRate = (float) ((double) envelope / ((double) release * *rate));
            }
            else
            {
                state = 0;
                envelope = 0.0f;
            }
        }

        freqGlide.steps = -1;
        velGlide.steps = -1;
    }
};
