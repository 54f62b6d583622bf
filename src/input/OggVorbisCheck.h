#pragma once

#include <cstddef>
#include <cstdint>

/** Whether an Ogg Vorbis file is safe to hand to the decoder: its pages are whole and well formed
    with checksums that hold, it carries one logical Vorbis stream at a time, every chained stream
    has the same channel count and rate, and each stream's identification, comment and setup headers
    follow the Vorbis I rules far enough that no value in them makes the decoder divide by zero,
    index out of range or allocate without bound. Bytes after the last whole page are ignored, as
    the decoder ignores them. */
bool isSoundOggVorbis (const std::uint8_t* data, std::size_t size);
