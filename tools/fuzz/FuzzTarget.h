#pragma once

#include <cstddef>
#include <cstdint>

// The entry points that libFuzzer calls; each target defines LLVMFuzzerTestOneInput, some also
// LLVMFuzzerInitialize.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
