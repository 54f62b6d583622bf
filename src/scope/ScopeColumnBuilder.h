#pragma once

#include "analysis/KickSlotTable.h"
#include "analysis/ScopeColumnStats.h"
#include "analysis/ScopeRingBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>

/** The state of one pass over the columns: for each level j, the record j of `position`, `scale` and
    `velocity` holds in its fields `kickMin`, `kickMax`, `bassMin` and `bassMax` the position, time scale
    and inward speed of the four band edges of that level. The other six fields are carried along unused. */
struct BandFollower
{
    static constexpr int numLevels = 5;

    ScopeColumnStats position[numLevels];
    ScopeColumnStats scale[numLevels];
    ScopeColumnStats velocity[numLevels];
};

/** The one-pole smoother of one value of the data texture's row 15, run along the columns of a frame. */
struct ColumnSmoother
{
    bool started = false;
    float coefficient = 1.0f;
    float value = 0.0f;

    /** value = x when not started, else (1 - coefficient) x value + coefficient x x; then started. */
    float step(float x) noexcept
    {
        value = started ? (1.0f - coefficient) * value + coefficient * x : x;
        started = true;
        return value;
    }
};

/** The constants of one band level: its decay exponent, its margin around the signal and its speed. */
struct ScopeLevelConstants
{
    float decayExponent;
    float tolerance;
    float speedFactor;
};

/** The five levels' constants, computed in single precision from decayExponent 0.74, tolerance 0.0036,
    speedFactor 0.36 and spread 2.9: after each level the exponent is multiplied by 0.53, tolerance and
    speed factor by spread + 1, and spread by 0.6. */
std::array<ScopeLevelConstants, BandFollower::numLevels> computeScopeLevelConstants() noexcept;

/** Packs a band's lower edge into alpha (high byte) and red (low byte) and its upper edge into green and
    blue of one ARGB word; each edge, a signal value in -1..1, is stored as (e + 1) / 2 in 16 bits. */
std::uint32_t packScopeBand(float lower, float upper) noexcept;

/** A band edge e made relative to its reference edge r and back, (e - r) + r in this order, as it is
    packed: e itself for values of similar size, but 0 where r is the sentinel of an empty column (the
    largest float or its negative) and e is not, so that a band over a column without entries packs as 0. */
float againstScopeReference(float e, float r) noexcept;

/**
 * The scope's column builder: turns the processor's scope ring (live picture) or the current kick's
 * snapshot (still picture, after a whole view of silence) into the 512 x 16 staging pixels of the scope's
 * data texture and the position of its time grid. Plain C++: no framework and no OpenGL, so that it runs
 * and is tested without a display.
 *
 * Owner and threads: the scope component owns one builder (on the heap: it is about 180 kB) and builds it
 * on the message thread. After that, every member is used by the OpenGL render thread only, except
 * `stillMode`, an atomic that the message thread may read (for its time labels). `buildScopeColumns` runs
 * once per frame on the render thread; it allocates nothing, takes no lock and makes no system call. It
 * reads the current kick through the slot table's render lease, and sets and clears the snapshot's dirty
 * flag. The ring and the slot table must outlive the builder.
 *
 * What it writes for the renderer, after a call that returned n > 0:
 * - `dataPixels[r][x]`: row r of the 512 x 16 texture, column x (0 = oldest, left; 511 = newest, right),
 *   one 32-bit ARGB word (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7), to be uploaded as the
 *   framework's ARGB pixels without a flip. Rows 3j and 3j + 1 (j = 0..4) hold the kick and bass band of
 *   level j (lower edge in alpha and red, upper edge in green and blue, see `packScopeBand`); row 15 holds
 *   the smoothed kick body (alpha), kick tune (red), bass lfo (green) and bass detune (blue) as bytes;
 *   rows 2, 5, 8, 11 and 14 stay 0. With n = 0 nothing changed and nothing needs uploading.
 * - `gridDispl` and `gridSegm` (every call, also with n = 0): the colour pass's `uGridDispl` and
 *   `uGridSegm`. Both are 0 (no grid) when the rate is 0 or not finite.
 */
class ScopeColumnBuilder
{
public:
    /** What the owning component does when the picture switches between live and still. Called on the
        render thread at the end of the `buildScopeColumns` call that switched, after the builder's own
        render lease has ended (with the overload that takes a lease, while the caller's lease is held).
        The owner must not make the render thread wait for the message thread here. */
    struct PictureSwitchListener
    {
        virtual ~PictureSwitchListener() = default;
        /** Shows the kick's title with the still picture and hides it with the live one (visible is the
            new `stillMode`). */
        virtual void setTitleVisible(bool visible) = 0;
        /** Refreshes the time labels from `stillMode` and the view now shown. */
        virtual void updateTimeLabels() = 0;
    };

    /** Message thread. Keeps the addresses of the processor's ring, kick table and host sample rate
        (`ZarnAudioProcessor::sampleRate`, read at each use; a rate of 0 or one that is not finite, as
        before the first prepare, gives no grid); `listener` may be null. Marks the current kick's snapshot
        dirty, so that the first still frame reads it in full. */
    ScopeColumnBuilder(ScopeRingBuffer& ring, KickSlotTable& kickSlots, const double* hostRate,
                       PictureSwitchListener* listener = nullptr);

    ScopeColumnBuilder(const ScopeColumnBuilder&) = delete;
    ScopeColumnBuilder& operator=(const ScopeColumnBuilder&) = delete;

    /** Render thread, once per frame: chooses the picture, reads the new columns, moves the time grid and,
        when there are new columns, rebuilds the bands and `dataPixels`. Returns the number of new columns,
        0 to 512. Takes the slot table's render lease for the call: the render thread must hold no other. */
    int buildScopeColumns() noexcept;

    /** The same with a render lease that the caller already holds for the frame. */
    int buildScopeColumns(const KickSlotTable::Lease& lease) noexcept;

    /** Steps one band edge {scale, velocity, position} toward `target`, keeping `margin` outside it:
        returns false when the edge snapped onto the band (outward, at once), true when it fell freely. */
    static bool stepEnvelopeBoundary(float& scale, float& velocity, float& position, float target, float margin,
                                     float speed, bool isLower) noexcept;

    /** Steps both edges of one signal (the kick, or the bass when `bass`) of level j of a follower toward
        the column's range [targetLo, targetHi], giving each edge's `stepEnvelopeBoundary` result. When the
        band was not inverted, neither edge ends beyond the other's previous position. */
    static void stepBandSignal(BandFollower& follower, int level, bool bass, float targetLo, float targetHi,
                               float margin, float speed, bool& lowerResult, bool& upperResult) noexcept;

    /** Puts every lower edge at 10 and upper edge at -10 (outside any signal) and every scale and velocity
        at 0. */
    static void resetBandFollower(BandFollower& follower) noexcept;

    // The processor's data, not owned.
    ScopeRingBuffer* ring;
    KickSlotTable* kickSlots;
    const double* hostRate; // the processor's host sample rate

    // Written by the render thread, also read by the message thread; a change seen a frame late is harmless.
    std::atomic<bool> stillMode { true };

    // The builder's own state, kept between frames; the owner only reads it. (The band rows of
    // `dataPixels` are rebuilt from the columns the frame changed, so they must stay as the builder left
    // them, as must `columnHistory` and `levelBands`.)

    ScopeColumnStats newColumns[scopeColumnCount];    // the columns read in the present frame
    ScopeColumnStats columnHistory[scopeColumnCount]; // the displayed columns, 0 oldest, 511 newest
    ScopeColumnStats levelBands[scopeColumnCount][BandFollower::numLevels]; // band edges per column, level
    ColumnSmoother rowSmoothers[4];                   // row 15: body, tune, lfo, detune
    BandFollower forward;                             // carries over between frames
    BandFollower backward;                            // restarts in every frame with new columns
    bool kickEdgeActive[2 * BandFollower::numLevels] = {}; // backward pass: 2j lower, 2j + 1 upper edge
    bool bassEdgeActive[2 * BandFollower::numLevels] = {};
    bool passMarker[2 * BandFollower::numLevels] = {};
    float gridDispl = 0.0f;      // distance of the first major grid line from the right edge, in widths
    float gridSegm = 0.0f;       // spacing of the major grid lines, in widths
    int samplesPerColumnInt = 1; // whole samples per column of the last read
    std::uint32_t dataPixels[16][scopeColumnCount] = {}; // staging pixels of the data texture

private:
    int build(KickScopeSnapshot* snapshot, bool& switched) noexcept;
    void updateGrid(const ScopeView& view, double rate) noexcept;
    void shiftHistory(int n) noexcept;
    void runForwardPass(int keep, bool still) noexcept;
    int runBackwardPass(int keep, bool still) noexcept; // returns the oldest column it widened
    void encodeColumns(int n, int firstWidened) noexcept;

    PictureSwitchListener* listener;
    bool pixelsValid = false; // the band rows hold the packing of every column's bands
    std::array<ScopeLevelConstants, BandFollower::numLevels> levels;
};
