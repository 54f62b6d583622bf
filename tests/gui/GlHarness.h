#pragma once

// A small window with a 3.2 core OpenGL context whose render thread runs test jobs: a job is handed
// over, a frame is requested and the test thread waits until the job has run (or a deadline ends the
// wait, which fails the test instead of hanging it).

#include <functional>
#include <memory>
#include <mutex>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "GuiTestSupport.h"

/** The GUI tests run on the message thread: window work happens in place; from another thread it would be
    handed over and waited for. */
inline void onMessageThread (const std::function<void()>& fn)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        fn();
    else
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* f) -> void* { (*static_cast<const std::function<void()>*> (f))(); return nullptr; },
            const_cast<std::function<void()>*> (&fn));
}

/** Pumps messages until the condition holds or the time runs out; returns the condition. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    return zarn_test::pumpUntil (condition, timeoutMs);
}

class GlHarness
{
public:
    GlHarness()
    {
        onMessageThread ([this] { window = std::make_unique<Window> (*this); });
    }

    ~GlHarness()
    {
        onMessageThread ([this] { window.reset(); });
    }

    juce::OpenGLContext& context() { return window->context; }

    /** Runs job on the render thread with the context active; false when it did not run in time. */
    bool run (std::function<void()> job, int timeoutMs = 30000)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            pending = std::move (job);
            finished = false;
        }
        return waitFor ([this]
                        {
                            window->context.triggerRepaint();
                            const std::lock_guard<std::mutex> lock (mutex);
                            return finished;
                        },
                        timeoutMs);
    }

private:
    struct Window : juce::Component, juce::OpenGLRenderer
    {
        explicit Window (GlHarness& h) : owner (h)
        {
            setSize (64, 64);
            setOpaque (true);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
            context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
            context.setRenderer (this);
            context.setComponentPaintingEnabled (false);
            context.attachTo (*this);
        }
        ~Window() override { context.detach(); }

        void newOpenGLContextCreated() override {}
        void openGLContextClosing() override {}
        void renderOpenGL() override
        {
            const std::lock_guard<std::mutex> lock (owner.mutex);
            if (owner.pending)
            {
                owner.pending();
                owner.pending = nullptr;
                owner.finished = true;
            }
        }

        GlHarness& owner;
        juce::OpenGLContext context;
    };

    std::mutex mutex;
    std::function<void()> pending;
    bool finished = false;
    std::unique_ptr<Window> window;
};
