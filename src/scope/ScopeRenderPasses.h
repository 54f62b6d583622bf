#pragma once

// The scope's two drawing passes as plain functions of their GL objects, so that the renderer callbacks
// of Oscilloscope2D stay short and the passes can be run on any target (the tests draw into their own
// frame buffers and read the pixels back).

#include <atomic>
#include <cstdint>

#include <juce_opengl/juce_opengl.h>

class ShaderProgramWithUniforms;

namespace scopegl
{
/** Size of the two persistence pictures. */
constexpr int persistenceWidth = 512;
constexpr int persistenceHeight = 256;

/** Eight vertices (x, y, u, v): the full-viewport quad, then one that lies right of the clip area. */
extern const float quadVertices[32];
/** Two triangles per quad. */
extern const GLuint quadIndices[12];

/** The persistence blend step for n new columns: 1 / (2.5 / max (0.5, n) + 1), 1/6 for n = 0. */
float spreadStep (int newColumns) noexcept;

/** The random seed of a frame: the tick count modulo 991, as a fraction of 991. */
float randSeedFromTicks (std::int64_t ticks) noexcept;

/** The colour viewport of a component size at a rendering scale, each side rounded to the nearest
    integer with halves to even (549 x 200 at 1.5 gives 824 x 300). */
juce::Point<int> colourViewportSize (float width, float height, float scale) noexcept;

/** Index of the frame buffer written in the next frame: 0 and 1 alternate. */
constexpr int nextPingPong (int pingPong) noexcept { return (pingPong - 1) & 1; }

/** A test-only fixed seed (0 to 1) in place of the tick-based one; a negative value switches it off. */
void overrideRandSeedForTests (float seed) noexcept;
/** The seed of this frame: the override when one is set, else randSeedFromTicks of the present time. */
float frameRandSeed() noexcept;

/** Test-only: programs built from now on get a fragment source that does not compile. */
void breakShadersForTests (bool broken) noexcept;
bool shadersBrokenForTests() noexcept;

/** Binds a texture on a unit with the scope's filters (minification nearest, magnification linear). */
void bindTextureWithFilters (GLenum unit, GLuint texture);

/** Streams the first numFloats floats of quadVertices and numIndices entries of quadIndices into the two
    buffers and draws them as triangles; leaves attribute arrays 0 and 1 disabled again afterwards. */
void drawQuads (GLuint vertexBuffer, GLuint indexBuffer, int numFloats, int numIndices);

/** The persistence pass onto the bound target, whose viewport is already set: uniforms, textures
    (data on unit 0, previous picture on unit 1) and both quads. */
void drawPersistence (ShaderProgramWithUniforms& program, GLuint dataTexture, GLuint previousPicture,
                      float spreadStepValue, float randSeed, GLuint vertexBuffer, GLuint indexBuffer);

/** The colour pass onto the bound target: uniforms, viewport, this frame's picture on unit 1 (unit 0
    must still hold the data texture) and the full-viewport quad. */
void drawColour (ShaderProgramWithUniforms& program, GLuint picture, float gridDispl, float gridSegm,
                 juce::Point<int> viewport, GLuint vertexBuffer, GLuint indexBuffer);

/** Unbinds both texture units and both buffer targets, as every frame ends. */
void unbindFrameState();

/**
 * Paces a render loop to a refresh rate where the swap interval is not honoured (no vertical sync, as
 * under a virtual display or on some drivers), so that continuous repainting does not spin a core.
 * With vertical sync the frames already arrive at the period and the wait is (nearly) nothing.
 * Render thread only, except setRefreshRate, which is called before the context attaches.
 */
class FramePacer
{
public:
    /** A rate that is not known (0 or less, or not finite) counts as 60 Hz. */
    void setRefreshRate (double hz) noexcept;
    double getRefreshRate() const noexcept { return rateHz; }
    /** Sleeps until one period after the previous frame; a frame that is already late does not wait, and
        a loop that fell behind by more than a period starts counting afresh instead of catching up. */
    void waitForNextFrame();

private:
    double rateHz = 60.0;
    std::int64_t periodTicks = 0;
    std::int64_t nextTicks = 0;
};
} // namespace scopegl
