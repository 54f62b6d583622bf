#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <juce_events/juce_events.h>

/** Runs fn on the message thread and waits for it (the tests run on their own thread). */
inline void onMessageThread (std::function<void()> fn)
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* f) -> void* { (*static_cast<std::function<void()>*> (f))(); return nullptr; }, &fn);
}

/** Polls condition every few milliseconds until it holds or timeoutMs has passed; its last answer. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}
