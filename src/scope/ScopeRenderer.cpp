// The scope's OpenGL side: its renderer callbacks, the two drawing passes and the shader programs.

#include "scope/Oscilloscope2D.h"
#include "scope/ScopeRenderPasses.h"

#include <cmath>
#include <thread>

#include "shared/SharedConstants.h"

using namespace juce::gl;

// ---------------------------------------------------------------------------------------------------------
// Shader programs

ShaderProgramWithUniforms::ShaderProgramWithUniforms (juce::OpenGLContext& context, const std::string& vertexSource,
                                                      const std::string& fragmentSource,
                                                      const std::vector<std::string>& uniformNames)
    : program (context)
{
    ok = program.addShader (juce::String::fromUTF8 (vertexSource.c_str()), GL_VERTEX_SHADER)
         && program.addShader (juce::String::fromUTF8 (fragmentSource.c_str()), GL_FRAGMENT_SHADER)
         && program.link();
    if (ok)
        for (const auto& name : uniformNames)
            uniforms[name] = std::make_unique<juce::OpenGLShaderProgram::Uniform> (program, name.c_str());
}

// ---------------------------------------------------------------------------------------------------------
// Passes

namespace scopegl
{
const float quadVertices[32] {
     1.0f,  1.0f, 1.0f, 1.0f,
     1.0f, -1.0f, 1.0f, 0.0f,
    -1.0f, -1.0f, 0.0f, 0.0f,
    -1.0f,  1.0f, 0.0f, 1.0f,
     3.0f,  1.0f, 1.0f, 1.0f,
     3.0f, -1.0f, 1.0f, 0.0f,
     1.0f, -1.0f, 0.0f, 0.0f,
     1.0f,  1.0f, 0.0f, 1.0f,
};

const GLuint quadIndices[12] { 0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7 };

float spreadStep (int newColumns) noexcept
{
    return 1.0f / (2.5f / std::max (0.5f, (float) newColumns) + 1.0f);
}

float randSeedFromTicks (std::int64_t ticks) noexcept
{
    // The remainder of the signed count: negative for a negative count, as the tick source never gives.
    return (float) (ticks % 991) / 991.0f;
}

juce::Point<int> colourViewportSize (float width, float height, float scale) noexcept
{
    // Products in float, then nearest with ties to even (823.5 -> 824).
    return { (int) std::nearbyint (width * scale), (int) std::nearbyint (height * scale) };
}

namespace
{
std::atomic<float> randSeedOverride { -1.0f };
std::atomic<bool> shadersBroken { false };
const char* const brokenFragmentSource = "#version 130\nvoid main() { gl_FragColor = undeclared; }\n";

void setUniform (ShaderProgramWithUniforms& program, const char* name, GLint value)
{
    if (auto it = program.uniforms.find (name); it != program.uniforms.end())
        it->second->set (value);
}

void setUniform (ShaderProgramWithUniforms& program, const char* name, GLfloat value)
{
    if (auto it = program.uniforms.find (name); it != program.uniforms.end())
        it->second->set (value);
}
} // namespace

void overrideRandSeedForTests (float seed) noexcept
{
    randSeedOverride.store (seed);
}

void breakShadersForTests (bool broken) noexcept
{
    shadersBroken.store (broken);
}

bool shadersBrokenForTests() noexcept
{
    return shadersBroken.load();
}

float frameRandSeed() noexcept
{
    const float fixed = randSeedOverride.load();
    return fixed >= 0.0f ? fixed : randSeedFromTicks (juce::Time::getHighResolutionTicks());
}

void bindTextureWithFilters (GLenum unit, GLuint texture)
{
    glActiveTexture (unit);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void drawQuads (GLuint vertexBuffer, GLuint indexBuffer, int numFloats, int numIndices)
{
    // The framework binds its own vertex array object around the renderer callbacks of a core context;
    // the attribute pointers below are recorded in it.
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) numFloats * (GLsizeiptr) sizeof (float), quadVertices, GL_STREAM_DRAW);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr) numIndices * (GLsizeiptr) sizeof (GLuint), quadIndices,
                  GL_STREAM_DRAW);

    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof (float), nullptr);
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof (float), (const void*) (2 * sizeof (float)));
    glEnableVertexAttribArray (1);

    glDrawElements (GL_TRIANGLES, numIndices, GL_UNSIGNED_INT, nullptr);

    // The framework paints the child labels with the same vertex array object after this callback:
    // leave it no enabled attribute arrays that point into the scope's buffers.
    glDisableVertexAttribArray (0);
    glDisableVertexAttribArray (1);
}

void drawPersistence (ShaderProgramWithUniforms& program, GLuint dataTexture, GLuint previousPicture,
                      float spreadStepValue, float randSeed, GLuint vertexBuffer, GLuint indexBuffer)
{
    program.program.use();
    setUniform (program, "uDataTex", (GLint) 0);
    setUniform (program, "uPrevTex", (GLint) 1);
    setUniform (program, "uSpreadStep", spreadStepValue);
    setUniform (program, "uRandSeed", randSeed);

    bindTextureWithFilters (GL_TEXTURE0, dataTexture);
    bindTextureWithFilters (GL_TEXTURE1, previousPicture);

    drawQuads (vertexBuffer, indexBuffer, 32, 12);
}

void drawColour (ShaderProgramWithUniforms& program, GLuint picture, float gridDispl, float gridSegm,
                 juce::Point<int> viewport, GLuint vertexBuffer, GLuint indexBuffer)
{
    program.program.use();
    setUniform (program, "uDataTex", (GLint) 0);
    setUniform (program, "uImageTex", (GLint) 1);
    setUniform (program, "uGridDispl", gridDispl);
    setUniform (program, "uGridSegm", gridSegm);

    glActiveTexture (GL_TEXTURE1);
    glViewport (0, 0, viewport.x, viewport.y);
    glBindTexture (GL_TEXTURE_2D, picture);

    drawQuads (vertexBuffer, indexBuffer, 16, 6);
}

void unbindFrameState()
{
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, 0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
}

void FramePacer::setRefreshRate (double hz) noexcept
{
    rateHz = (std::isfinite (hz) && hz > 0.0) ? hz : 60.0;
    periodTicks = (std::int64_t) ((double) juce::Time::getHighResolutionTicksPerSecond() / rateHz);
    nextTicks = 0;
}

void FramePacer::waitForNextFrame()
{
    if (periodTicks == 0)
        setRefreshRate (rateHz);

    auto now = juce::Time::getHighResolutionTicks();
    if (nextTicks == 0)
        nextTicks = now;

    if (now < nextTicks)
    {
        const double seconds = juce::Time::highResolutionTicksToSeconds (nextTicks - now);
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    }
    else if (now - nextTicks > periodTicks)
    {
        nextTicks = now;
    }
    nextTicks += periodTicks;
}
} // namespace scopegl

// ---------------------------------------------------------------------------------------------------------
// Renderer callbacks

void Oscilloscope2D::newOpenGLContextCreated()
{
    // No message-manager lock here: the framework's detach waits for this callback to end, so a render
    // thread waiting for the message thread could deadlock the host's window. Nothing below touches
    // message-thread state.
    const bool broken = scopegl::shadersBrokenForTests();
    persistenceProgram = std::make_unique<ShaderProgramWithUniforms> (
        context, persistenceVertexSource, broken ? std::string (scopegl::brokenFragmentSource) : persistenceFragmentSource,
        std::vector<std::string> { "uDataTex", "uPrevTex", "uSpreadStep", "uRandSeed" });
    colourProgram = std::make_unique<ShaderProgramWithUniforms> (
        context, colourVertexSource, colourFragmentSource,
        std::vector<std::string> { "uDataTex", "uImageTex", "uGridDispl", "uGridSegm" });

    glGenBuffers (4, buffers);

    context.setContinuousRepainting (true);

    // Both pictures start defined (the first frame reads picture 1 before anything was drawn into it).
    for (auto& frameBuffer : frameBuffers)
    {
        frameBuffer.initialise (context, scopegl::persistenceWidth, scopegl::persistenceHeight);
        frameBuffer.clear (juce::Colours::transparentBlack); // no coverage, no present signal
    }
    pingPong = 0;
}

void Oscilloscope2D::renderOpenGL()
{
    framePacer.waitForNextFrame();

    // The framework has just set the viewport to the whole surface, which follows the host's UI scale
    // even where the rendering scale does not include it.
    GLint surface[4] {};
    glGetIntegerv (GL_VIEWPORT, surface);

    updateKickInfo();

    if (persistenceProgram == nullptr || ! persistenceProgram->ok || colourProgram == nullptr || ! colourProgram->ok)
        return;

    const int n = buildScopeColumns();

    // Persistence pass into picture idx, reading the other one.
    const int idx = pingPong;
    auto& target = frameBuffers[idx];
    target.makeCurrentRenderingTarget();
    glViewport (0, 0, scopegl::persistenceWidth, scopegl::persistenceHeight);
    juce::OpenGLHelpers::clear (clearColour);

    if (n != 0)
        dataTexture.loadARGB (reinterpret_cast<const juce::PixelARGB*> (&dataPixels[0][0]), numColumns, textureRows);

    const GLuint previousPicture = frameBuffers[(idx - 1) & 1].getTextureID();
    scopegl::drawPersistence (*persistenceProgram, dataTexture.getTextureID(), previousPicture,
                              scopegl::spreadStep (n), scopegl::frameRandSeed(), buffers[0], buffers[1]);
    target.releaseAsRenderingTarget();

    // Colour pass onto the component's surface.
    const auto viewport = (surface[2] > 0 && surface[3] > 0)
                              ? juce::Point<int> (surface[2], surface[3])
                              : scopegl::colourViewportSize (549.0f, 200.0f, (float) context.getRenderingScale());
    scopegl::drawColour (*colourProgram, target.getTextureID(), gridDispl, gridSegm, viewport, buffers[2], buffers[3]);

    scopegl::unbindFrameState();
    pingPong = scopegl::nextPingPong (pingPong);
}

void Oscilloscope2D::openGLContextClosing()
{
    // The colour program is still in use from the last frame; a program in use would only be marked
    // for deletion.
    glUseProgram (0);
    persistenceProgram.reset();
    colourProgram.reset();
    dataTexture.release();
    frameBuffers[0].release();
    frameBuffers[1].release();
    glDeleteBuffers (4, buffers);
    for (auto& buffer : buffers)
        buffer = 0;
}

Oscilloscope2D::GlObjects Oscilloscope2D::glObjects() const
{
    const auto programId = [] (const std::unique_ptr<ShaderProgramWithUniforms>& p) { return p != nullptr ? p->program.getProgramID() : 0u; };
    return { { programId (persistenceProgram), programId (colourProgram) },
             { dataTexture.getTextureID(), frameBuffers[0].getTextureID(), frameBuffers[1].getTextureID() },
             { frameBuffers[0].getFrameBufferID(), frameBuffers[1].getFrameBufferID() },
             { buffers[0], buffers[1], buffers[2], buffers[3] } };
}

void Oscilloscope2D::drawQuads (GLuint vertexBuffer, GLuint indexBuffer, int numFloats, int numIndices)
{
    scopegl::drawQuads (vertexBuffer, indexBuffer, numFloats, numIndices);
}
