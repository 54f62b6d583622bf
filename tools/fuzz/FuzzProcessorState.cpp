// A state block from the host into ZarnAudioProcessor::setStateInformation, then saved again: the
// restore must refuse or repair anything, and what it kept must save in bounded time.
#include "FuzzTarget.h"
#include "FuzzedProcessor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = fuzzedProcessor();
    processor.setStateInformation (data, (int) size);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return 0;
}
