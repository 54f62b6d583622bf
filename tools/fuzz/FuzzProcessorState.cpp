// A state block from the host into ZarnAudioProcessor::setStateInformation, then saved again: the
// restore must refuse or repair anything, and what it kept must save in bounded time. That save, restored
// in turn, must save again byte for byte: every save reopens to what was restored.
#include "FuzzTarget.h"
#include "FuzzedProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = fuzzedProcessor();
    processor.setStateInformation (data, (int) size);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    processor.getStateInformation (savedAgain);
    if (savedAgain != saved)
    {
        std::fprintf (stderr, "the save of a restored save differs:\n%.*s\n%.*s\n", (int) saved.getSize(),
                      static_cast<const char*> (saved.getData()), (int) savedAgain.getSize(),
                      static_cast<const char*> (savedAgain.getData()));
        std::abort();
    }
    return 0;
}
