#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own one-message step of its dispatch loop (exported on Linux and Windows); the tests
// run on the message thread and pump with it while they wait.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Runs fn on the message thread: at once when called there, as the tests are. */
inline void onMessageThread (std::function<void()> fn)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        fn();
    else
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* f) -> void* { (*static_cast<std::function<void()>*> (f))(); return nullptr; }, &fn);
}

/** Delivers pending messages (on the message thread) or sleeps (elsewhere) for about ms milliseconds. */
inline void pumpMessages (int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    do
    {
        if (! onMessageThread || ! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    } while (std::chrono::steady_clock::now() < end);
}

/** Checks condition while pumping messages until it holds or timeoutMs has passed; its last answer. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        pumpMessages (5);
    }
    return condition();
}
