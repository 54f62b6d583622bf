#pragma once

#include "engine/KickAnalysis.h"
#include "engine/ScopeEntries.h"
#include "engine/VoiceOutput.h"

/** Fades the kick out after a hold time, counted only while bass notes are held. */
struct KickBassBlendGate
{
    const double* rate = nullptr; // the processor's engine rate
    double holdSeconds = 0.0;
    double blendSeconds = 0.0;
    int holdCount = 0;
    int blendCount = 0;           // fade steps left minus one; -1 = fade finished
    double gain = 0.0;
};

/** Plays the current kick analysis at the kick voice's pitch. */
struct KickPlayer
{
    const double* rate = nullptr;
    KickAnalysis* current = nullptr; // set once per block by the audio thread; not owned
    KickBassBlendGate* gate = nullptr;
    double level = 0.0;
    double blend = 0.0;
    double cycleRate = 0.0;
};

// The functions that step these (resetKickReader, stepKickReader, tickBlendGate, tickKickPlayer and
// the pitch-match construction of a KickScopeEntry) follow in this header.
