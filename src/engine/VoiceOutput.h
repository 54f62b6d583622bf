#pragma once

#include <cstdint>

/** One engine sample of a note voice. */
struct VoiceOutput
{
    double frequency = 0.0; // Hz, the frequency glide's value; 0 while idle
    float velocity = 0.0f;  // 0..1, the velocity glide's value
    float envelope = 0.0f;  // this tick's envelope value
    uint8_t started = 0;    // 1 for exactly one tick after a note start from an empty stack
    uint8_t noNotes = 1;    // 1 while no note is held
};
