#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GlHarness.h"
#include "scope/ScopeRenderPasses.h"
#include "scope/ShaderProgramWithUniforms.h"
#include "shared/SharedConstants.h"

using namespace juce::gl;

namespace
{
// One 8-bit edge as the column builder packs it: (high, low) of ((e + 1) / 2) in 1/255 steps.
std::pair<int, int> packEdge (float e)
{
    const float v = juce::jlimit (0.0f, 1.0f, (e + 1.0f) * 0.5f);
    const int hi = (int) (v * 255.0f);
    const int lo = (int) ((v * 255.0f - (float) hi) * 255.0f);
    return { hi, lo };
}

// The value the shaders decode from a packed edge, in float as they compute it.
float decodedEdge (float e)
{
    const auto [hi, lo] = packEdge (e);
    return ((float) hi / 255.0f + ((float) lo / 255.0f) / 255.0f) * 2.0f - 1.0f;
}

juce::uint32 bandTexel (float lower, float upper)
{
    const auto [lh, ll] = packEdge (lower);
    const auto [uh, ul] = packEdge (upper);
    return ((juce::uint32) lh << 24) | ((juce::uint32) ll << 16) | ((juce::uint32) uh << 8) | (juce::uint32) ul;
}

struct Band
{
    float lower, upper;
};

// A 512 x 16 data texture whose every column holds the same kick bands; the bass bands are inverted
// (lower edge at the top, upper at the bottom), so they cover nothing.
std::vector<juce::uint32> dataTexture (const std::array<Band, 5>& kick, juce::uint32 row15 = 0)
{
    std::vector<juce::uint32> pixels (16 * 512, 0);
    for (int x = 0; x < 512; ++x)
    {
        for (int j = 0; j < 5; ++j)
        {
            pixels[(size_t) (3 * j) * 512 + (size_t) x] = bandTexel (kick[(size_t) j].lower, kick[(size_t) j].upper);
            pixels[(size_t) (3 * j + 1) * 512 + (size_t) x] = bandTexel (1.0f, -1.0f);
        }
        pixels[15 * 512 + (size_t) x] = row15;
    }
    return pixels;
}

constexpr std::array<Band, 5> noBands { { { 1, -1 }, { 1, -1 }, { 1, -1 }, { 1, -1 }, { 1, -1 } } };

// Coverage of a height by nested bands, as the persistence pass defines it.
double expectedCoverage (const std::array<Band, 5>& kick, double y)
{
    double mins[5], maxs[5];
    for (int i = 0; i < 5; ++i)
    {
        mins[i] = decodedEdge (kick[(size_t) i].lower);
        maxs[i] = decodedEdge (kick[(size_t) i].upper);
    }
    int k = -1;
    for (int i = 0; i < 5 && k < 0; ++i)
        if (mins[i] < y && y < maxs[i])
            k = i;
    if (k <= 0)
        return k == 0 ? 1.0 : 0.0;
    const int p = k - 1;
    const bool down = y < (mins[p] + maxs[p]) * 0.5;
    const double a = down ? std::min (mins[k], mins[p]) : std::max (maxs[k], maxs[p]);
    const double b = down ? std::max (mins[k], mins[p]) : std::min (maxs[k], maxs[p]);
    return juce::jlimit (0.0, 1.0, (y - a) / (b - a)) * 0.25 + 0.25 * (4 - k);
}

// A float RGBA texture with a frame buffer, so that the passes' arithmetic can be read back unrounded.
struct FloatTarget
{
    GLuint texture = 0, frameBuffer = 0;
    int width = 0, height = 0;

    FloatTarget (int w, int h, float r = 0, float g = 0, float b = 0, float a = 0) : width (w), height (h)
    {
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture (GL_TEXTURE_2D, 0);
        glGenFramebuffers (1, &frameBuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport (0, 0, w, h);
        glClearColor (r, g, b, a);
        glClear (GL_COLOR_BUFFER_BIT);
    }

    ~FloatTarget()
    {
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers (1, &frameBuffer);
        glDeleteTextures (1, &texture);
    }

    void bind() const
    {
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glViewport (0, 0, width, height);
    }

    std::vector<float> read() const
    {
        std::vector<float> rgba ((size_t) (width * height * 4));
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glReadPixels (0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
        return rgba;
    }
};

GLuint uploadData (const std::vector<juce::uint32>& pixels, juce::OpenGLTexture& texture)
{
    texture.loadARGB (reinterpret_cast<const juce::PixelARGB*> (pixels.data()), 512, 16);
    return texture.getTextureID();
}

// Everything a pass needs on the render thread: both programs and the four buffers.
struct PassKit
{
    explicit PassKit (juce::OpenGLContext& context)
        : persistence (context, persistenceVertexSource, persistenceFragmentSource,
                       { "uDataTex", "uPrevTex", "uSpreadStep", "uRandSeed" }),
          colour (context, colourVertexSource, colourFragmentSource, { "uDataTex", "uImageTex", "uGridDispl", "uGridSegm" })
    {
        glGenBuffers (4, buffers);
    }
    ~PassKit() { glDeleteBuffers (4, buffers); }

    ShaderProgramWithUniforms persistence, colour;
    GLuint buffers[4] {};
};

class ScopeGl : public testing::Test
{
protected:
    GlHarness harness;

    void runOnGl (std::function<void()> job)
    {
        ASSERT_TRUE (harness.run (std::move (job))) << "the render thread did not run the job in time";
    }
};
} // namespace

TEST_F (ScopeGl, BothProgramsCompileAndLinkInACoreContext)
{
    runOnGl ([this]
    {
        GLint profile = 0, major = 0, minor = 0;
        glGetIntegerv (GL_CONTEXT_PROFILE_MASK, &profile);
        glGetIntegerv (GL_MAJOR_VERSION, &major);
        glGetIntegerv (GL_MINOR_VERSION, &minor);
        EXPECT_NE ((GLuint) profile & GL_CONTEXT_CORE_PROFILE_BIT, 0u) << "no core profile";
        EXPECT_GE (major * 10 + minor, 32);

        PassKit kit (harness.context());
        ASSERT_TRUE (kit.persistence.ok) << kit.persistence.program.getLastError();
        ASSERT_TRUE (kit.colour.ok) << kit.colour.program.getLastError();
        for (auto* program : { &kit.persistence, &kit.colour })
        {
            ASSERT_EQ (program->uniforms.size(), 4u);
            for (auto& [name, uniform] : program->uniforms)
                EXPECT_GE (uniform->uniformID, 0) << name << " is not used by its program";
        }
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
    });
}

TEST_F (ScopeGl, AFrameThroughBothPassesRaisesNoGlErrorAndLeavesAttributeArraysOff)
{
    runOnGl ([this]
    {
        auto& context = harness.context();
        PassKit kit (context);
        ASSERT_TRUE (kit.persistence.ok && kit.colour.ok);
        juce::OpenGLFrameBuffer pictures[2];
        for (auto& picture : pictures)
        {
            ASSERT_TRUE (picture.initialise (context, scopegl::persistenceWidth, scopegl::persistenceHeight));
            picture.clear (juce::Colours::transparentBlack);
        }
        juce::OpenGLTexture data;
        const auto pixels = dataTexture ({ { { -0.1f, 0.1f }, { -0.2f, 0.2f }, { -0.3f, 0.3f }, { -0.4f, 0.4f }, { -0.5f, 0.5f } } });
        FloatTarget screen (549, 200);
        while (glGetError() != GL_NO_ERROR) {}

        int pingPong = 0;
        for (int frame = 0; frame < 3; ++frame)
        {
            // The renderer's sequence, first frame without data texture, then with uploads.
            auto& target = pictures[pingPong];
            target.makeCurrentRenderingTarget();
            glViewport (0, 0, scopegl::persistenceWidth, scopegl::persistenceHeight);
            juce::OpenGLHelpers::clear (juce::Colours::darkgrey);
            if (frame > 0)
                data.loadARGB (reinterpret_cast<const juce::PixelARGB*> (pixels.data()), 512, 16);
            scopegl::drawPersistence (kit.persistence, data.getTextureID(), pictures[(pingPong - 1) & 1].getTextureID(),
                                      scopegl::spreadStep (frame == 0 ? 0 : 512), 0.5f, kit.buffers[0], kit.buffers[1]);
            screen.bind();
            scopegl::drawColour (kit.colour, target.getTextureID(), 0.3662f, 0.3662f, { 549, 200 }, kit.buffers[2], kit.buffers[3]);
            scopegl::unbindFrameState();
            pingPong = scopegl::nextPingPong (pingPong);
            EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR) << "frame " << frame;
        }

        for (GLuint attribute : { 0u, 1u })
        {
            GLint enabled = 1;
            glGetVertexAttribiv (attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            EXPECT_EQ (enabled, 0) << "attribute array " << attribute;
        }
        GLint bound = -1;
        glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ (bound, 0);
        data.release();
    });
}

TEST_F (ScopeGl, KickCoverageIsOneInsideBandZeroAndStepsDownBandByBand)
{
    // Symmetric bands; the bass covers nothing, so blue is the kick coverage of the present frame.
    const std::array<Band, 5> kick { { { -0.2f, 0.1f }, { -0.35f, 0.3f }, { -0.5f, 0.45f }, { -0.7f, 0.6f }, { -0.85f, 0.8f } } };
    std::vector<float> picture;
    runOnGl ([&]
    {
        PassKit kit (harness.context());
        ASSERT_TRUE (kit.persistence.ok);
        juce::OpenGLTexture data;
        const GLuint dataId = uploadData (dataTexture (kick), data);
        FloatTarget previous (512, 256), target (512, 256);
        target.bind();
        scopegl::drawPersistence (kit.persistence, dataId, previous.texture, 1.0f, 0.25f, kit.buffers[0], kit.buffers[1]);
        picture = target.read();
        data.release();
    });
    ASSERT_EQ (picture.size(), (size_t) 512 * 256 * 4);

    const auto blue = [&] (int x, int row) { return picture[((size_t) row * 512 + (size_t) x) * 4 + 2]; };
    int checkedRows = 0;
    for (int row = 0; row < 256; ++row)
    {
        const double y = (row + 0.5) / 128.0 - 1.0;
        bool nearEdge = false;
        for (const auto& band : kick)
            nearEdge = nearEdge || std::abs (y - decodedEdge (band.lower)) < 1e-4 || std::abs (y - decodedEdge (band.upper)) < 1e-4;
        if (nearEdge)
            continue;
        ++checkedRows;
        for (int x : { 0, 200, 511 })
            ASSERT_NEAR (blue (x, row), expectedCoverage (kick, y), 1e-4) << "row " << row << " x " << x;
    }
    EXPECT_GT (checkedRows, 250);

    // The named values: 1 in band 0; just inside the outer edge of band k, 0.25 (4 - k); just outside
    // the outermost edge, 0 (the comparisons are strict: an edge belongs to no band).
    const auto rowAbove = [] (float edge) { return (int) std::ceil ((decodedEdge (edge) + 1.0) * 128.0 - 0.5); };
    const auto rowBelow = [] (float edge) { return (int) std::floor ((decodedEdge (edge) + 1.0) * 128.0 - 0.5); };
    EXPECT_FLOAT_EQ (blue (100, 128), 1.0f);
    for (int k = 1; k < 5; ++k)
    {
        const int insideLower = rowAbove (kick[(size_t) k].lower);
        const double y = (insideLower + 0.5) / 128.0 - 1.0;
        const double fractionOfQuarter = (y - decodedEdge (kick[(size_t) k].lower))
                                         / (decodedEdge (kick[(size_t) k - 1].lower) - decodedEdge (kick[(size_t) k].lower));
        EXPECT_NEAR (blue (100, insideLower), 0.25 * (4 - k), 0.25 * fractionOfQuarter + 1e-4) << "band " << k;
        EXPECT_LT (fractionOfQuarter, 0.1);
    }
    EXPECT_EQ (blue (100, rowBelow (kick[4].lower)), 0.0f);
    EXPECT_EQ (blue (100, rowAbove (kick[4].upper)), 0.0f);
}

TEST_F (ScopeGl, WithoutCoverageThePreviousPictureFallsInWholeStepsScaledByTheSpreadStep)
{
    // Previous red 0.8 and green 0.6; no band anywhere. Each pixel then falls by n whole 0.004 steps,
    // n the integer part of 0.8 * step / 0.004 or one more, where step is uSpreadStep at x = 0.75 and
    // uSpreadStep / (1 + (0.75 - x)^2 * 7 / (1.1 - x)) elsewhere, never below 0.002.
    const float uSpread = 0.5f;
    std::vector<float> picture;
    runOnGl ([&]
    {
        PassKit kit (harness.context());
        ASSERT_TRUE (kit.persistence.ok);
        juce::OpenGLTexture data;
        const GLuint dataId = uploadData (dataTexture (noBands), data);
        FloatTarget previous (512, 256, 0.8f, 0.6f, 0.0f, 1.0f), target (512, 256);
        target.bind();
        scopegl::drawPersistence (kit.persistence, dataId, previous.texture, uSpread, 0.3f, kit.buffers[0], kit.buffers[1]);
        picture = target.read();
        data.release();
    });
    ASSERT_EQ (picture.size(), (size_t) 512 * 256 * 4);

    const auto stepAt = [&] (double x) { return std::max (uSpread / (1.0 + (0.75 - x) * (0.75 - x) * 7.0 / (1.1 - x)), 0.002); };
    for (int row : { 0, 77, 255 })
        for (int col = 0; col < 512; ++col)
        {
            const float* px = &picture[((size_t) row * 512 + (size_t) col) * 4];
            const double x = (col + 0.5) / 512.0;
            for (auto [previous, value] : { std::pair<double, float> { 0.8, px[0] }, { 0.6, px[1] } })
            {
                const double steps = (previous - value) / 0.004;
                ASSERT_NEAR (steps, std::round (steps), 2e-3) << "not a whole number of steps at column " << col;
                const double s = previous * stepAt (x) / 0.004;
                ASSERT_GE (std::round (steps), std::floor (s - 1e-3)) << "column " << col;
                ASSERT_LE (std::round (steps), std::floor (s + 1e-3) + 1.0) << "column " << col;
            }
            ASSERT_EQ (px[2], 0.0f);
            ASSERT_EQ (px[3], 1.0f);
        }

    // At x = 0.75 (between columns 383 and 384) the step is uSpreadStep itself: 0.8 * 0.5 / 0.004 = 100.
    for (int col : { 383, 384 })
        EXPECT_NEAR ((0.8 - picture[(size_t) col * 4]) / 0.004, 100.0, 1.0 + 2e-3);
    // At the edges it is raised to no less than 0.002 but is about a fifth of uSpreadStep.
    EXPECT_NEAR ((0.8 - picture[0]) / 0.004, 0.8 * uSpread / 4.5795 / 0.004, 1.0 + 2e-3);
    EXPECT_NEAR ((0.8 - picture[511 * 4]) / 0.004, 0.8 * stepAt (511.5 / 512.0) / 0.004, 1.0 + 2e-3);
}

TEST_F (ScopeGl, WithNoPresentSignalTheColourPassDrawsBackgroundAndGridAtTheirPositions)
{
    // Full live view at 48 kHz: major lines every 0.3662 of the width from the right edge, minor lines
    // at a tenth of that weighted by 0.3662; horizontal lines at t = 0, 1/4, 1/2, 3/4, 1.
    const float segm = 0.3662f, displ = 0.3662f;
    std::vector<juce::uint8> rgba (549 * 200 * 4);
    runOnGl ([&]
    {
        PassKit kit (harness.context());
        ASSERT_TRUE (kit.colour.ok);
        juce::OpenGLTexture data;
        uploadData (dataTexture (noBands, 0xffffffff), data);
        scopegl::bindTextureWithFilters (GL_TEXTURE0, data.getTextureID());
        FloatTarget picture (512, 256, 0.4f, 0.7f, 0.0f, 1.0f); // old coverage, but blue 0: nothing present
        juce::OpenGLFrameBuffer screen;
        ASSERT_TRUE (screen.initialise (harness.context(), 549, 200));
        screen.makeCurrentRenderingTarget();
        scopegl::drawColour (kit.colour, picture.texture, displ, segm, { 549, 200 }, kit.buffers[2], kit.buffers[3]);
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, 549, 200, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        scopegl::unbindFrameState();
        screen.releaseAsRenderingTarget();
        data.release();
    });

    const double bg[3] { 17, 63, 87 }, grid[3] { 11, 42, 57 };
    const auto lineWeight = [] (double dist, double r) { return dist < r ? 1.0 - dist / r : 0.0; };
    int maxDiff = 0;
    for (int row = 0; row < 200; ++row)
        for (int col = 0; col < 549; ++col)
        {
            const double x = (col + 0.5) / 549.0, t = (row + 0.5) / 200.0;
            const double sH = t * 4.0;
            double w = lineWeight (std::abs (sH - std::floor (sH + 0.5)) / 4.0, 0.01);
            for (auto [spacing, weight] : { std::pair<double, double> { segm, 1.0 + segm }, { segm * 0.1, segm } })
            {
                const double s = std::abs ((1.0 - displ) - x) / spacing;
                w = std::max (w, lineWeight (std::abs (s - std::floor (s + 0.5)) * spacing, 0.003) * weight);
            }
            w *= 0.4;
            for (int c = 0; c < 3; ++c)
            {
                const int expected = (int) std::lround (bg[c] + (grid[c] - bg[c]) * w);
                maxDiff = std::max (maxDiff, std::abs ((int) rgba[((size_t) row * 549 + (size_t) col) * 4 + (size_t) c] - expected));
            }
        }
    EXPECT_LE (maxDiff, 1);

    const auto pixel = [&] (int col, int row) { return juce::Colour (rgba[((size_t) row * 549 + (size_t) col) * 4],
                                                                       rgba[((size_t) row * 549 + (size_t) col) * 4 + 1],
                                                                       rgba[((size_t) row * 549 + (size_t) col) * 4 + 2]); };
    // Away from every line: the background exactly.
    const int quietColumn = (int) std::floor ((1.0 - displ + segm * 0.05) * 549.0);
    EXPECT_EQ (pixel (quietColumn, 60).getARGB(), 0xff113f57u);
    // On the two major lines left of the right edge (x = 0.6338 and 0.2676) the grid colour shows through
    // (weight above 0.38; a minor line alone never goes beyond 0.15, green 60).
    for (double lineX : { 1.0 - displ, 1.0 - 2.0 * displ })
    {
        const int col = (int) std::lround (lineX * 549.0 - 0.5);
        EXPECT_LT (pixel (col, 60).getGreen(), 57) << "no major line at x = " << lineX;
    }
    // The middle horizontal line (t = 1/2) lies between rows 99 and 100.
    EXPECT_LT (pixel (quietColumn, 99).getGreen(), 60);
    EXPECT_LT (pixel (quietColumn, 100).getGreen(), 60);
}

TEST_F (ScopeGl, TheColourPassGlowsInTheBassColoursOfThePalette)
{
    // A persistence picture of bass coverage alone (red 0; blue 1, present), the same everywhere so that the
    // blur changes nothing, and row 15 holding bassLfo (green) and bassDetune (blue). Away from the grid lines:
    // bassW = wToC (green, 5), detuneW = min (lfo + detune x 2 x (1 - bassW^2), 1), the bass colour
    // mix (theme (35, 129, 177), detune colour (48, 239, 178), detuneW), and with no kick the pixel is
    // mix (background (17, 63, 87), bass colour, bassW).
    struct Case
    {
        float green;
        juce::uint32 lfo, detune; // bytes
        float red, greenOut, blue; // expected, in 1/255
    };
    const Case cases[] {
        { 0.5f, 0, 0, 35.0f, 129.0f, 177.0f },   // bassW 1, detuneW 0: the theme colour itself
        { 0.5f, 255, 0, 48.0f, 239.0f, 178.0f }, // detuneW 1: the detune colour
        { 0.5f, 0, 255, 35.0f, 129.0f, 177.0f }, // at bassW 1 the detune term vanishes
        // bassW 1 - 0.1 x 5 = 0.5; detuneW 0.2 x 2 x 0.75 = 0.3, bass colour (38.9, 162, 177.3); half of it over
        // the background.
        { 0.6f, 0, 51, 27.95f, 112.5f, 132.15f },
    };
    const float segm = 0.3662f, displ = 0.3662f;
    const int quietColumn = (int) std::floor ((1.0 - displ + segm * 0.05) * 549.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "green " << c.green << ", lfo " << c.lfo << ", detune " << c.detune);
        std::vector<float> rgba;
        runOnGl ([&]
        {
            PassKit kit (harness.context());
            ASSERT_TRUE (kit.colour.ok);
            juce::OpenGLTexture data;
            uploadData (dataTexture (noBands, (c.lfo << 8) | c.detune), data);
            FloatTarget picture (512, 256, 0.0f, c.green, 1.0f, 1.0f);
            FloatTarget screen (549, 200);
            // After the targets, whose set-up binds textures on the active unit; the picture needs the
            // filters that the renderer's frame buffers have (a texture without them reads as black).
            scopegl::bindTextureWithFilters (GL_TEXTURE1, picture.texture);
            scopegl::bindTextureWithFilters (GL_TEXTURE0, data.getTextureID());
            screen.bind();
            scopegl::drawColour (kit.colour, picture.texture, displ, segm, { 549, 200 }, kit.buffers[2], kit.buffers[3]);
            rgba = screen.read();
            scopegl::unbindFrameState();
            data.release();
        });
        ASSERT_EQ (rgba.size(), (size_t) 549 * 200 * 4);
        for (int row : { 40, 60, 140 })
        {
            const float* px = &rgba[((size_t) row * 549 + (size_t) quietColumn) * 4];
            EXPECT_NEAR (px[0] * 255.0f, c.red, 0.05f) << "row " << row;
            EXPECT_NEAR (px[1] * 255.0f, c.greenOut, 0.05f) << "row " << row;
            EXPECT_NEAR (px[2] * 255.0f, c.blue, 0.05f) << "row " << row;
        }
    }
}
