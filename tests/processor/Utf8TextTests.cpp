// Bytes to text: every ill-formed UTF-8 sequence becomes one U+FFFD per maximal subpart, as the Unicode
// standard recommends; well-formed bytes come out unchanged. The random strings are checked against a
// decoder built from the definition alone: a well-formed sequence is the encoding of a scalar value, and a
// maximal subpart is the longest start of such an encoding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "shared/Utf8Text.h"

namespace
{
using CodePoints = std::vector<juce::juce_wchar>;
// U+FFFD, the replacement character the decoder emits for each maximal subpart.
constexpr juce::juce_wchar fffd = 0xfffd;

// Stops at the first null character, so a U+0000 in the text would end the list early.
CodePoints codePointsOf (const juce::String& text)
{
    CodePoints result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result.push_back (p.getAndAdvance());
    return result;
}

// Runs the function under test and returns its output as code points.
CodePoints decoded (const std::string& bytes) { return codePointsOf (utf8ToText (bytes.data(), bytes.size())); }

std::string repeated (const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

CodePoints repeated (const CodePoints& piece, int times)
{
    CodePoints s;
    for (int i = 0; i < times; ++i)
        s.insert (s.end(), piece.begin(), piece.end());
    return s;
}

// The shortest encoding of a code point, written out from the bit layout alone (no validity rules).
std::string encode (juce::juce_wchar v)
{
    // Casting through unsigned char keeps the bit pattern of bytes 0x80 to 0xff in a plain char.
    const auto byte = [] (juce::juce_wchar b) { return (char) (unsigned char) b; };
    // Picks 1 to 4 bytes by magnitude. For example, 0xe9 gives c3 a9: 0xc0 | (0xe9 >> 6) = c3, and
    // 0x80 | 0x29 = a9. Surrogates are encoded like any other value, and encode(0) gives a zero
    // byte.
    if (v < 0x80)
        return { byte (v) };
    if (v < 0x800)
        return { byte (0xc0 | (v >> 6)), byte (0x80 | (v & 0x3f)) };
    if (v < 0x10000)
        return { byte (0xe0 | (v >> 12)), byte (0x80 | ((v >> 6) & 0x3f)), byte (0x80 | (v & 0x3f)) };
    return { byte (0xf0 | (v >> 18)), byte (0x80 | ((v >> 12) & 0x3f)), byte (0x80 | ((v >> 6) & 0x3f)),
             byte (0x80 | (v & 0x3f)) };
}

// A scalar value is at most U+10FFFF and is not a surrogate from D800 to DFFF.
bool isScalarValue (juce::juce_wchar v) { return v <= 0x10ffff && (v < 0xd800 || v > 0xdfff); }

/** The reference: the proper starts (1 to 3 bytes) of every scalar value's encoding, and a decoder that
    takes a sequence when it is exactly a scalar value's encoding. U+0000 is refused, as utf8ToText does. */
class ReferenceDecoder
{
public:
    // Three bit tables of 2^24 entries, for prefixes of 1, 2 and 3 bytes. Each is indexed by its
    // bytes read as a big-endian number. Every nonzero scalar value is encoded once, which is over
    // a million encodings.
    ReferenceDecoder() : starts (3)
    {
        for (auto& s : starts)
            s.resize (1u << 24);
        for (juce::juce_wchar v = 1; v <= 0x10ffff; ++v)
        {
            if (! isScalarValue (v))
                continue;
            const auto e = encode (v);
            // Proper starts only: k stops before the full length, so one-byte encodings mark
            // nothing.
            for (size_t k = 1; k < e.size(); ++k)
                starts[k - 1][key (e.data(), k)] = true;
        }
    }

    /** The code points, and whether any sequence was ill-formed. */
    CodePoints decode (const std::string& bytes, bool& illFormed) const
    {
        illFormed = false;
        CodePoints result;
        // At each position, tries lengths 1 to 4 and takes the first whose bytes are exactly
        // encode(v) of a nonzero scalar value. Comparing with the shortest encoding rejects
        // overlong forms, and isScalarValue rejects encoded surrogates.
        for (size_t i = 0; i < bytes.size();)
        {
            size_t taken = 0;
            for (size_t length = 1; length <= 4 && i + length <= bytes.size() && taken == 0; ++length)
            {
                const auto lead = (unsigned char) bytes[i];
                // The lead keeps 7 - length payload bits (0x1f, 0x0f, 0x07). For example, c3 a9
                // gives (3 << 6) | 0x29 = 0xe9, whose encoding matches. Read as length 1, c3 gives
                // 0xc3, whose encoding is two bytes, so that length fails.
                juce::juce_wchar v = length == 1 ? lead : (juce::juce_wchar) (lead & (0x7f >> length));
                for (size_t k = 1; k < length; ++k)
                    v = (v << 6) | ((unsigned char) bytes[i + k] & 0x3f);
                if (v != 0 && isScalarValue (v) && encode (v) == bytes.substr (i, length))
                {
                    result.push_back (v);
                    taken = length;
                }
            }
            // No length matched. The reference consumes the longest run of up to 3 bytes that
            // starts some encoding and emits one replacement for it. At least one byte is
            // consumed, so the outer loop always moves forward.
            if (taken == 0)
            {
                size_t subpart = 0;
                // starts[subpart] holds prefixes of length subpart + 1. For example, in f1 80 80
                // e1 the first three bytes form one prefix, so subpart reaches 3. A lone 80 starts
                // nothing, so subpart stays 0 and one byte is consumed.
                while (subpart < 3 && i + subpart < bytes.size() && starts[subpart][key (bytes.data() + i, subpart + 1)])
                    ++subpart;
                result.push_back (fffd);
                illFormed = true;
                taken = std::max<size_t> (subpart, 1);
            }
            i += taken;
        }
        return result;
    }

private:
    // With at most 3 bytes the key stays below 2^24, within the tables' size.
    static size_t key (const char* b, size_t length)
    {
        size_t k = 0;
        for (size_t i = 0; i < length; ++i)
            k = (k << 8) | (unsigned char) b[i];
        return k;
    }

    std::vector<std::vector<bool>> starts; // [length - 1][bytes as a number]
};

// Space-separated two-digit hex of each byte, used in failure messages.
std::string describe (const std::string& bytes)
{
    juce::String hex;
    for (auto b : bytes)
        hex << juce::String::toHexString ((int) (unsigned char) b).paddedLeft ('0', 2) << " ";
    return hex.trimEnd().toStdString();
}
} // namespace

TEST (Utf8Text, EachIllFormedSequenceBecomesOneReplacementPerMaximalSubpart)
{
    // Two-, three- and four-byte encodings, which decode to U+00E9, U+65E5 and U+1F600 in the
    // expected lists below.
    const std::string diaeresis = "\xc3\xa9", sun = "\xe6\x97\xa5", face = "\xf0\x9f\x98\x80";
    struct Case
    {
        const char* what;
        std::string bytes;
        CodePoints expected;
    };
    // In the last 255-byte case, 84 three-byte letters fill 252 bytes. The trailing e6 97 is one
    // maximal subpart and gives a single replacement, after which the space decodes normally.
    const std::vector<Case> cases {
        { "ASCII", "Kick 808.wav", { 'K', 'i', 'c', 'k', ' ', '8', '0', '8', '.', 'w', 'a', 'v' } },
        { "well-formed, every length", "a" + diaeresis + sun + face, { 'a', 0xe9, 0x65e5, 0x1f600 } },
        { "the edges of each length", std::string ("\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
                                                   "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"),
          { 0x80, 0x7ff, 0x800, 0xd7ff, 0xe000, 0xffff, 0x10000, 0x10ffff } },
        { "Latin-1 name", "C\xe0ssa Gr\xe4n\xe9.wav",
          { 'C', fffd, 's', 's', 'a', ' ', 'G', 'r', fffd, 'n', fffd, '.', 'w', 'a', 'v' } },
        { "Latin-1 letter at the end", "K\xf1", { 'K', fffd } },
        { "stray lead bytes", "a\xc3 b\xe6\x97 c\xf0\x9f\x98", { 'a', fffd, ' ', 'b', fffd, ' ', 'c', fffd } },
        { "lead bytes in a row", "\xe6\xe6\x97\xa5\xf0\xc3\xa9", { fffd, 0x65e5, fffd, 0xe9 } },
        { "overlong two-byte forms", "k\xc0\xaf.wav\xc1\xbf", { 'k', fffd, fffd, '.', 'w', 'a', 'v', fffd, fffd } },
        { "overlong three- and four-byte forms", "\xe0\x80\xaf\xe0\x9f\xbf\xf0\x80\x80\xaf\xf0\x8f\xbf\xbf",
          CodePoints (14, fffd) },
        { "encoded surrogates", "\xed\xa0\x80\xed\xbf\xbf\xed\xa0\xbd\xed\xb8\x80", CodePoints (12, fffd) },
        { "past U+10FFFF", "\xf4\x90\x80\x80\xf5\x80\x80\x80\xf7\xbf\xbf\xbf\xf8\x88\x80\x80\x80\xfe\xff",
          CodePoints (19, fffd) },
        { "lone continuation bytes", "\x80" "a\xbf\xbf" + sun + "\xa5", { fffd, 'a', fffd, fffd, 0x65e5, fffd } },
        { "the Unicode standard's example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
          { 0x61, fffd, fffd, fffd, 0x62, fffd, 0x63, fffd, fffd, 0x64 } },
        { "a zero byte", std::string ("a\0b", 3), { 'a', fffd, 'b' } },
        { "a lead byte before a sequence that reads as three", repeated ("\xe0" + sun, 50),
          repeated (CodePoints { fffd, 0x65e5 }, 50) },
        { "255 bytes, two-byte letters", repeated (diaeresis, 127) + "a", [] { auto c = CodePoints (127, 0xe9); c.push_back ('a'); return c; }() },
        { "255 bytes, Latin-1", std::string (255, '\xe9'), CodePoints (255, fffd) },
        { "255 bytes, a truncated letter last", repeated (sun, 84) + "\xe6\x97\x20",
          [] { auto c = CodePoints (84, 0x65e5); c.push_back (fffd); c.push_back (' '); return c; }() },
        { "empty", "", {} },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (decoded (c.bytes), c.expected) << c.what << ": " << describe (c.bytes);
        // A case counts as well-formed exactly when its expected output holds no replacement
        // character. No well-formed case may therefore contain a literal U+FFFD.
        const bool wellFormed = std::find (c.expected.begin(), c.expected.end(), fffd) == c.expected.end();
        EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), wellFormed) << c.what;
        if (wellFormed)
        {
            // Well-formed input must come back byte for byte.
            EXPECT_EQ (utf8ToText (c.bytes.data(), c.bytes.size()).toStdString(), c.bytes) << c.what << ": kept as it is";
        }
    }
}

// Random strings: half from uniform bytes, half from pieces (encodings of random code points, their
// starts, single bytes), so that long well-formed and nearly well-formed sequences come up often.
TEST (Utf8Text, RandomByteStringsDecodeAsTheReferenceDoes)
{
    // Built once, because building it walks every code point up to U+10FFFF.
    const ReferenceDecoder reference;
    // A fixed seed makes every run generate the same strings.
    std::mt19937 random (20261213);
    int illFormed = 0, replacements = 0;
    for (int n = 0; n < 20000; ++n)
    {
        std::string bytes;
        const auto length = std::uniform_int_distribution<size_t> (0, 255) (random);
        while (bytes.size() < length)
        {
            // Even-numbered strings are made of uniform random bytes.
            if (n % 2 == 0)
            {
                bytes += (char) std::uniform_int_distribution<int> (0, 255) (random);
                continue;
            }
            const auto v = (juce::juce_wchar) std::uniform_int_distribution<std::uint32_t> (1, 0x10ffff) (random);
            auto piece = encode (v);
            // Pieces are the whole encoding, a random start of it (possibly the whole), the
            // encoding of the low 11 bits (one or two bytes, and a zero byte when those bits are
            // 0), or one byte from 0x80 to 0xff.
            switch (std::uniform_int_distribution<int> (0, 3) (random))
            {
                case 0: break;
                case 1: piece.resize (std::uniform_int_distribution<size_t> (1, piece.size()) (random)); break;
                case 2: piece = encode (v & 0x7ff); break;
                default: piece = std::string (1, (char) std::uniform_int_distribution<int> (0x80, 0xff) (random)); break;
            }
            bytes += piece;
        }
        // Cuts the overshoot of the last piece, which may split an encoding in two.
        bytes.resize (length);

        bool replaced = false;
        const auto expected = reference.decode (bytes, replaced);
        const auto text = utf8ToText (bytes.data(), bytes.size());
        ASSERT_EQ (codePointsOf (text), expected) << describe (bytes);
        // isValidUtf8 must report valid exactly when the reference replaced nothing.
        ASSERT_EQ (isValidUtf8 (bytes.data(), bytes.size()), ! replaced) << describe (bytes);
        illFormed += replaced ? 1 : 0;
        replacements += (int) std::count (expected.begin(), expected.end(), fffd);

        // The text is well-formed: the framework's two ways of stepping through it agree with each other.
        ASSERT_TRUE (isValidUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8())));
        // The String's length in characters must match the reference's code point count.
        ASSERT_EQ (text.length(), (int) expected.size());
        int stepped = 0;
        // Steps through the text one character at a time, as a second count to compare with
        // length().
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            ++stepped;
        ASSERT_EQ (stepped, (int) expected.size());
    }
    std::cout << "20000 random byte strings: " << illFormed << " ill-formed, " << replacements
              << " replacement characters" << std::endl;
    // The two bounds check that the generator produces both outcomes: more than half of the
    // strings are ill-formed, but not all of them.
    EXPECT_GT (illFormed, 10000) << "most random strings are ill-formed";
    EXPECT_LT (illFormed, 20000) << "some are well-formed";
}
