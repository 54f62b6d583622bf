// The editor's cost: construction to its first paint (without the OpenGL context), the scope's first
// OpenGL frame once the window is on screen, and the heap the editor takes beside the processor's.
// Needs a display: run it under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1.

#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif
#include "editor/ZarnAudioProcessorEditor.h"
#include "processor/ZarnAudioProcessor.h"
#include "scope/Oscilloscope2D.h"

namespace juce
{
// Declares JUCE's message dispatch so it can be called directly. With true it returns without
// blocking when no message is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Runs the message loop for ms milliseconds, sleeping 1 ms whenever nothing was dispatched instead
// of spinning.
void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

std::size_t heapInUse()
{
   #if defined(__GLIBC__)
    // glibc's mallinfo2 uordblks is the number of bytes in allocated chunks. Elsewhere this
    // returns 0, so the memory counters read 0.
    return mallinfo2().uordblks;
   #else
    return 0;
   #endif
}

std::unique_ptr<ZarnAudioProcessor> preparedProcessor()
{
    auto p = std::make_unique<ZarnAudioProcessor>();
    // Sets the rate and block size on the processor as a host does, before prepareToPlay.
    p->setRateAndBufferSizeDetails (44100.0, 512);
    p->prepareToPlay (44100.0, 512);
    p->loadKick ("*808*");
    return p;
}

// Depends on the editor's child order: the scope must sit directly behind the frontmost child.
Oscilloscope2D& scopeOf (ZarnAudioProcessorEditor& editor)
{
    // The scope is the editor's second child from the front (the tooltip window is in front of it).
    return *dynamic_cast<Oscilloscope2D*> (editor.getChildComponent (editor.getNumChildComponents() - 2));
}
} // namespace

static void BM_EditorConstructionToFirstPaint (benchmark::State& state)
{
    auto processor = preparedProcessor();
    // The first paint goes to a cleared offscreen 672 × 400 image, so no window or GL context is
    // involved.
    juce::Image image (juce::Image::ARGB, 672, 400, true);
    for (auto _ : state)
    {
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor());
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
        // Destroying the editor and pumping its teardown messages stay outside the measured time.
        state.PauseTiming();
        editor.reset();
        pumpMessages (1);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_EditorConstructionToFirstPaint)->Unit (benchmark::kMillisecond)->Iterations (30);

static void BM_ScopeFirstGlFrame (benchmark::State& state)
{
    auto processor = preparedProcessor();
    for (auto _ : state)
    {
        // Each iteration is timed by hand from before construction until the scope reports a
        // rendered frame.
        const auto start = std::chrono::steady_clock::now();
        auto editor = std::unique_ptr<ZarnAudioProcessorEditor> (
            static_cast<ZarnAudioProcessorEditor*> (processor->createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        auto& scope = scopeOf (*editor);
        // Pumps messages until the scope counts a rendered frame, giving up after 20 s.
        while (scope.framesRendered.load() == 0
               && std::chrono::steady_clock::now() - start < std::chrono::seconds (20))
            pumpMessages (1);
        const auto first = scope.firstFrameTicks.load();
        // When firstFrameTicks is still 0, the iteration records the 20 s cap.
        const auto seconds = first != 0 ? std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count()
                                        : 20.0;
        state.SetIterationTime (seconds);
        editor.reset();
        // Gives queued messages 20 ms after the editor is destroyed, before the next iteration.
        pumpMessages (20);
    }
}
BENCHMARK (BM_ScopeFirstGlFrame)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);

static void BM_EditorMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        // Heap deltas around creating the processor and then the editor. The counters are
        // overwritten each iteration, so the last iteration's values are reported.
        const auto before = heapInUse();
        auto processor = preparedProcessor();
        const auto withProcessor = heapInUse();
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor());
        const auto withEditor = heapInUse();
        state.counters["processor_MiB"] = (double) (withProcessor - before) / (1024.0 * 1024.0);
        state.counters["editor_MiB"] = (double) (withEditor - withProcessor) / (1024.0 * 1024.0);
        editor.reset();
        // The editor is destroyed and its messages pumped before the processor is released.
        pumpMessages (5);
        processor.reset();
    }
}
BENCHMARK (BM_EditorMemory)->Unit (benchmark::kMillisecond)->Iterations (3);
