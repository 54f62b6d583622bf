// The scope's OpenGL side: its renderer callbacks and shader programs.

#include "scope/Oscilloscope2D.h"

using namespace juce::gl;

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

void Oscilloscope2D::newOpenGLContextCreated()
{
    context.setContinuousRepainting (true);
}

void Oscilloscope2D::renderOpenGL()
{
    updateKickInfo();
    juce::OpenGLHelpers::clear (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void Oscilloscope2D::openGLContextClosing()
{
}

void Oscilloscope2D::drawQuads (GLuint, GLuint, int, int)
{
}
