#include "shared/Utf8Text.h"

#include <string>

namespace
{
/** The length of the well-formed sequence that starts at bytes[0], or of its maximal subpart when it is
    ill-formed (at least 1); well-formed is true only for a complete sequence (Unicode Table 3-7). */
size_t sequenceAt (const unsigned char* bytes, size_t available, bool& wellFormed)
{
    const unsigned char lead = bytes[0];
    wellFormed = false;
    if (lead < 0x80)
    {
        wellFormed = lead != 0;
        return 1;
    }

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte; later ones are 80..BF
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // below: an overlong form
        else if (lead == 0xed)
            high = 0x9f; // above: a surrogate, U+D800..U+DFFF
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90; // below: an overlong form
        else if (lead == 0xf4)
            high = 0x8f; // above: past U+10FFFF
    }
    else
        return 1; // 80..C1 (a continuation byte, or a lead of an overlong 2-byte form) or F5..FF

    size_t taken = 1;
    for (; taken < length && taken < available; ++taken)
    {
        const unsigned char next = bytes[taken];
        if (taken == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xbf))
            break;
    }
    wellFormed = taken == length;
    return taken;
}
} // namespace

bool isValidUtf8 (const char* bytes, size_t numBytes)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    for (size_t i = 0; i < numBytes;)
    {
        bool wellFormed = false;
        i += sequenceAt (b + i, numBytes - i, wellFormed);
        if (! wellFormed)
            return false;
    }
    return true;
}

juce::String utf8ToText (const char* bytes, size_t numBytes)
{
    const auto text = [] (const char* start, size_t length)
    { return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + length)); };
    if (numBytes == 0)
        return {};
    if (isValidUtf8 (bytes, numBytes))
        return text (bytes, numBytes);

    static constexpr char replacement[] = "\xef\xbf\xbd"; // U+FFFD
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    std::string repaired;
    repaired.reserve (numBytes + 16);
    for (size_t i = 0; i < numBytes;)
    {
        bool wellFormed = false;
        const size_t length = sequenceAt (b + i, numBytes - i, wellFormed);
        if (wellFormed)
            repaired.append (bytes + i, length);
        else
            repaired.append (replacement, 3);
        i += length;
    }
    return text (repaired.data(), repaired.size());
}
