#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_opengl/juce_opengl.h>

/** One compiled and linked GLSL program with its uniform handles by name. Built and destroyed on the
    OpenGL render thread with its context active. */
class ShaderProgramWithUniforms
{
public:
    ShaderProgramWithUniforms (juce::OpenGLContext& context, const std::string& vertexSource,
                               const std::string& fragmentSource, const std::vector<std::string>& uniformNames);

    juce::OpenGLShaderProgram program;
    bool ok = true; // both shaders compiled and the program linked
    std::map<std::string, std::unique_ptr<juce::OpenGLShaderProgram::Uniform>> uniforms;

    JUCE_DECLARE_NON_COPYABLE (ShaderProgramWithUniforms)
};
