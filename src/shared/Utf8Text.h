#pragma once

// Bytes that should be UTF-8 (file names, names saved in a state, text handed over by the engine) turned
// into text with every malformed sequence replaced, so that no code that walks the text later (the
// framework's string functions, its layout, the fallback typeface) meets a sequence it steps through
// differently from the next.

#include <cstddef>

#include <juce_core/juce_core.h>

/** The text of bytes read as UTF-8: each ill-formed sequence becomes U+FFFD as the Unicode standard's
    "maximal subpart" practice has it (overlong forms, encoded surrogates, code points past U+10FFFF,
    bytes that cannot start a sequence, lone continuation bytes and truncated sequences alike). A zero
    byte, which would end a juce::String, becomes U+FFFD too. Well-formed bytes come out unchanged. */
juce::String utf8ToText (const char* bytes, size_t numBytes);

/** True when utf8ToText keeps the bytes as they are: every sequence well-formed UTF-8 and no zero byte. */
bool isValidUtf8 (const char* bytes, size_t numBytes);
