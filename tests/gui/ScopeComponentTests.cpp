#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>
#include <memory>

#if defined (__linux__)
 #include <sys/resource.h>
#endif

#include "GlHarness.h"
#include "processor/ZarnAudioProcessor.h"
#include "scope/Oscilloscope2D.h"
#include "scope/ScopeRenderPasses.h"

using namespace juce::gl;
using zarn_test::pumpMessages;

namespace
{
// The scope with probes around its renderer callbacks: counts contexts, checks that closing frees every
// GL object the renderer made, and samples the middle of the surface after each frame (the surface is
// cleared to magenta first, so a frame that draws nothing shows magenta).
class ProbedScope : public Oscilloscope2D
{
public:
    using Oscilloscope2D::Oscilloscope2D;

    ~ProbedScope() override { getContext().detach(); } // while this class's callbacks still exist

    void newOpenGLContextCreated() override
    {
        Oscilloscope2D::newOpenGLContextCreated();

        // Both pictures must start defined: no coverage, nothing present (all bytes 0).
        std::vector<juce::uint8> rgba (512 * 256 * 4);
        int nonZero = 0;
        for (auto frameBuffer : glObjects().frameBuffers)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, 512, 256, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            nonZero += (int) std::count_if (rgba.begin(), rgba.end(), [] (juce::uint8 b) { return b != 0; });
        }
        glBindFramebuffer (GL_FRAMEBUFFER, getContext().getFrameBufferID());
        nonZeroBytesAtCreation.fetch_add (nonZero);
        contextsCreated.fetch_add (1);
        framesInContext = 0;
    }

    void renderOpenGL() override
    {
        glClearColor (1.0f, 0.0f, 1.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        Oscilloscope2D::renderOpenGL();
        GLint viewport[4] {};
        glGetIntegerv (GL_VIEWPORT, viewport);
        juce::uint8 rgba[4] {};
        glReadPixels (viewport[2] / 2, viewport[3] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        centrePixel.store (juce::Colour (rgba[0], rgba[1], rgba[2]).getARGB());
        ++framesInContext;
        glErrors.fetch_add (glGetError() != GL_NO_ERROR ? 1 : 0);
       #if defined (__linux__)
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        renderThreadCpuMicroseconds.store ((std::int64_t) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000
                                           + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
       #endif
        frames.fetch_add (1);
    }

    void openGLContextClosing() override
    {
        const auto held = glObjects();
        Oscilloscope2D::openGLContextClosing();
        const auto after = glObjects();
        int stillAlive = 0;
        for (auto id : held.programs)
            stillAlive += (id != 0 && glIsProgram (id)) ? 1 : 0;
        for (auto id : held.textures)
            stillAlive += (id != 0 && glIsTexture (id)) ? 1 : 0;
        for (auto id : held.frameBuffers)
            stillAlive += (id != 0 && glIsFramebuffer (id)) ? 1 : 0;
        if (framesInContext > 0) // buffers become objects at their first bind, in a frame
            for (auto id : held.buffers)
                stillAlive += (id != 0 && glIsBuffer (id)) ? 1 : 0;
        for (auto id : after.programs) stillAlive += id != 0 ? 1 : 0;
        for (auto id : after.frameBuffers) stillAlive += id != 0 ? 1 : 0;
        for (auto id : after.buffers) stillAlive += id != 0 ? 1 : 0;
        leakedObjects.fetch_add (stillAlive);
        contextsClosed.fetch_add (1);
    }

    std::atomic<int> contextsCreated { 0 }, contextsClosed { 0 }, leakedObjects { 0 }, glErrors { 0 };
    std::atomic<int> frames { 0 }, nonZeroBytesAtCreation { 0 };
    std::atomic<juce::uint32> centrePixel { 0 };
    std::atomic<std::int64_t> renderThreadCpuMicroseconds { 0 }; // the whole render thread's, shared by contexts
    int framesInContext = 0; // render thread
};

// A processor with "*808*" loaded and a scope for it in a window of its own.
struct ScopeWindow
{
    ScopeWindow()
    {
        onMessageThread ([this]
        {
            processor = std::make_unique<ZarnAudioProcessor>();
            processor->prepareToPlay (48000.0, 512);
            processor->loadKick ("*808*");
            scope = std::make_unique<ProbedScope> (processor->scopeRing, processor->kickSlots, processor->sampleRate);
            scope->setBounds (0, 0, 549, 200);
            scope->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            scope->setVisible (true);
        });
    }

    ~ScopeWindow()
    {
        onMessageThread ([this] { scope.reset(); processor.reset(); });
    }

    juce::String title()
    {
        juce::String text;
        onMessageThread ([&] { text = scope->getTitleLabel().getText(); });
        return text;
    }

    juce::String tooltip()
    {
        juce::String text;
        onMessageThread ([&] { text = scope->getTooltip(); });
        return text;
    }

    std::unique_ptr<ZarnAudioProcessor> processor;
    std::unique_ptr<ProbedScope> scope;
};

constexpr juce::uint32 magenta = 0xffff00ffu;
} // namespace

TEST (ScopeComponent, DrawsTheBackgroundEveryFrameWithoutGlErrors)
{
    ScopeWindow window;
    auto& scope = *window.scope;
    ASSERT_TRUE (waitFor ([&] { return scope.frames.load() >= 10; }, 20000)) << "no frames rendered";
    // The still picture of the kick: its centre lies deep inside the kick band, where the background
    // (0xff113f57) shows, perhaps under a grid line; never the magenta of a frame that drew nothing.
    const auto centre = juce::Colour (scope.centrePixel.load());
    EXPECT_NE (centre.getARGB(), magenta);
    EXPECT_NEAR (centre.getRed(), 17, 8);
    EXPECT_NEAR (centre.getGreen(), 63, 22);
    EXPECT_NEAR (centre.getBlue(), 87, 31);
    EXPECT_EQ (scope.glErrors.load(), 0);
    EXPECT_EQ (window.title(), "*808*");
}

TEST (ScopeComponent, HidingAndShowingRebuildsEverythingAndLeaksNothing)
{
    ScopeWindow window;
    auto& scope = *window.scope;
    ASSERT_TRUE (waitFor ([&] { return scope.frames.load() >= 2; }, 20000));

    for (int round = 0; round < 20; ++round)
    {
        const int created = scope.contextsCreated.load(), closed = scope.contextsClosed.load();
        onMessageThread ([&] { scope.setVisible (false); });
        ASSERT_TRUE (waitFor ([&] { return scope.contextsClosed.load() > closed; }, 10000)) << "round " << round;
        onMessageThread ([&] { scope.setVisible (true); });
        ASSERT_TRUE (waitFor ([&] { return scope.contextsCreated.load() > created; }, 10000)) << "round " << round;
        const int frames = scope.frames.load();
        ASSERT_TRUE (waitFor ([&] { return scope.frames.load() > frames + 1; }, 10000)) << "round " << round;
    }
    EXPECT_EQ (scope.leakedObjects.load(), 0);
    EXPECT_EQ (scope.glErrors.load(), 0);
    EXPECT_NE (scope.centrePixel.load(), magenta);
}

TEST (ScopeComponent, ABrokenShaderDrawsNothingButTitleAndTooltipStillFollowTheKick)
{
    scopegl::breakShadersForTests (true);
    {
        ScopeWindow window;
        auto& scope = *window.scope;
        ASSERT_TRUE (waitFor ([&] { return scope.frames.load() >= 5; }, 20000));
        EXPECT_EQ (scope.centrePixel.load(), magenta);
        EXPECT_EQ (scope.glErrors.load(), 0);
        EXPECT_TRUE (waitFor ([&] { return window.title() == "*808*"; }, 5000));
        EXPECT_TRUE (window.tooltip().startsWith ("Kick = *808*\n\nRoot note = "));

        onMessageThread ([&] { window.processor->loadKick ("*fat*"); });
        EXPECT_TRUE (waitFor ([&] { return window.title() == "*fat*"; }, 5000)) << window.title();
        EXPECT_TRUE (window.tooltip().startsWith ("Kick = *fat*"));
        EXPECT_EQ (scope.centrePixel.load(), magenta);
    }
    scopegl::breakShadersForTests (false);
}

TEST (ScopeComponent, ContinuousRepaintingHoldsTheFrameCap)
{
    // Under a virtual display the swap interval is not honoured; the renderer paces itself to the
    // display's rate (60 Hz where the display does not say), so the render thread does not spin a core.
    ScopeWindow window;
    auto& scope = *window.scope;
    ASSERT_TRUE (waitFor ([&] { return scope.frames.load() >= 10; }, 20000));

    const int frames0 = scope.frames.load();
    const auto cpu0 = scope.renderThreadCpuMicroseconds.load();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pumpMessages (2000);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const double fps = (scope.frames.load() - frames0) / seconds;
    const double cpuShare = (double) (scope.renderThreadCpuMicroseconds.load() - cpu0) / 1e6 / seconds;
    std::cout << "scope frames per second " << fps << ", render thread " << 100.0 * cpuShare << " % of a core" << std::endl;
    RecordProperty ("fps", juce::String (fps, 1).toStdString());
    RecordProperty ("renderThreadCoreShare", juce::String (cpuShare, 3).toStdString());
    EXPECT_LE (fps, 63.0);
    EXPECT_GE (fps, 5.0);
   #if defined (__linux__)
    EXPECT_LT (cpuShare, 0.9);
   #endif
}

TEST (ScopeComponent, ContextCreationNeedsNoMessageThreadAndStartsWithClearedPictures)
{
    // The message thread stays busy (it delivers nothing) while the context is created: a render thread
    // that waited for it here would never finish the callback, and a host's window closing at that moment
    // would deadlock.
    ScopeWindow window;
    auto& scope = *window.scope;
    bool created = false;
    for (int i = 0; i < 2000 && ! created; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        created = scope.contextsCreated.load() > 0;
    }
    EXPECT_TRUE (created) << "the context was not created while the message thread was busy";
    ASSERT_TRUE (waitFor ([&] { return scope.contextsCreated.load() > 0; }, 20000));
    EXPECT_EQ (scope.nonZeroBytesAtCreation.load(), 0);
}

// A kick's name is bytes (a file name, a name a state gave), not always UTF-8. The title and the tooltip
// show it with U+FFFD for each ill-formed sequence, and the scope goes on drawing. (Read unchecked, a
// Latin-1 name wrote past the end of its text's buffer.)
TEST (ScopeComponent, TheTitleShowsAKickNameInAnyBytes)
{
    const juce::String r = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    struct Case
    {
        std::string name;
        juce::String title;
    };
    std::string leadBytes;
    for (int i = 0; i < 50; ++i)
        leadBytes += "\xe0\xe6\x97\xa5";
    const std::vector<Case> cases {
        { "/kicks/C\xe0ssa Gr\xe4n\xe9.wav", "C" + r + "ssa Gr" + r + "n" + r + ".wav" },
        { "/kicks/k\xc0\xaf.wav", "k" + r + r + ".wav" },
        { "/kicks/\xed\xa0\x80\xf4\x90\x80\x80\xbf" + leadBytes.substr (0, 200), juce::String::repeatedString (r, 8)
              + juce::String::repeatedString (r + juce::String::charToString ((juce::juce_wchar) 0x65e5), 50) },
        { "/kicks/" + std::string (248, '\xe9'), juce::String::repeatedString (r, 248) },
    };

    ScopeWindow window;
    auto& scope = *window.scope;
    ASSERT_TRUE (waitFor ([&] { return scope.frames.load() >= 2 && window.title() == "*808*"; }, 20000));
    for (const auto& c : cases)
    {
        onMessageThread ([&]
        {
            auto analysis = std::make_unique<KickAnalysis> (*window.processor->kickSlots.currentSlot()->analysis);
            window.processor->kickSlots.insert (c.name, analysis);
        });
        const int framesBefore = scope.frames.load();
        EXPECT_TRUE (waitFor ([&] { return window.title() == c.title; }, 5000)) << window.title();
        const auto tooltip = window.tooltip();
        EXPECT_TRUE (tooltip.startsWith ("Kick = /kicks/" + c.title + "\n")) << tooltip;
        EXPECT_TRUE (waitFor ([&] { return scope.frames.load() >= framesBefore + 3; }, 5000)) << "the scope draws on";
    }
    EXPECT_EQ (scope.glErrors.load(), 0);
}
