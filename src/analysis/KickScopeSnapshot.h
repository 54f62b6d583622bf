#pragma once

#include "analysis/ScopeColumnStats.h"
#include "analysis/ScopeRingBuffer.h"
#include "engine/KickAnalysis.h"
#include "engine/ScopeEntries.h"

#include <atomic>
#include <vector>

/**
 * The still picture of one kick: the kick played once at its root pitch at the engine rate, one entry per
 * engine sample. Built by the message thread before any other thread can reach it; after that only `view`
 * and `dirty` change, both atomics.
 */
struct KickScopeSnapshot
{
    /** Message thread: sets the view from fractions of `count` and marks the snapshot dirty when the view
        changed. */
    void setViewRange(float lo, float hi) noexcept;

    /** Render thread: while the snapshot is dirty, stores trunc(samplesPerColumn) of its view into
        `samplesPerColumnInt` (when not null), summarises one whole screen of 512 columns ending
        `startOffset` entries before `count` into `columns`, clears `dirty` and returns 512; returns 0 and
        writes nothing when it is not dirty. No allocation, lock or system call. */
    int readColumns(ScopeColumnStats (&columns)[scopeColumnCount], int* samplesPerColumnInt) noexcept;

    std::atomic<bool> dirty { true };  // set by the message thread and the render thread, cleared by the render thread
    double sampleRate = 0.0;           // entries per second: the engine rate the kick was played at
    int numColumns = 512;
    std::vector<KickScopeEntry> entries; // entries from `count` on stay default
    int count = 0;
    std::atomic<ScopeView> view { ScopeView {} }; // message thread writes, render thread reads
};

/** Plays analysis once at its root pitch at engine rate `rate` into `snapshot`, using and moving the
    analysis's own reader; call it only while no other thread can reach the analysis. */
void buildKickSnapshot(KickScopeSnapshot& snapshot, KickAnalysis& analysis, double rate, int numColumns);
