#include "input/StateTextChecks.h"

#include "shared/Utf8Text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

namespace
{
using juce::CharPointer_ASCII;
using juce::CharacterFunctions;
using Text = juce::String::CharPointerType;

// A saved state holds two attributes on its root and two on each parameter, and an attribute needs
// an entity only for a character of the kick's path that XML reserves or that is not ASCII (the
// framework writes those as "&#NNN;"). The bounds below are far above any state the plug-in writes
// (a path as long as Linux allows, 4,096 bytes, every character escaped; 256 attributes where there
// are two), and low enough that the framework's quadratic steps stay small: its parser appends to an
// attribute's value once per entity, each time measuring and copying all of it, and its XML element
// and value tree look every attribute up by a search through all the others, both when restoring and
// on every later save.
//
// An attribute's entities are counted, and its appends charged, both where the text has an entity
// and where the framework's writer will put one when the state is saved again: a character that the
// text holds raw (a path's euro sign as three bytes of UTF-8, say) costs what its "&#8364;" costs.
// So a restore accepts a state only if its next save would be accepted too.
constexpr int maxEntitiesPerAttribute = 4096;
constexpr int maxAttributesPerElement = 256;

/** Whether the framework's XML writer (`XmlElement::writeTo`) writes this character of an attribute's
    value as an entity: everything but ASCII letters, digits and the punctuation it lists as legal. */
bool writerEscapes (juce::juce_wchar c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return false;
    return c == 0 || c >= 0x80 || std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) == nullptr;
}

// The parser's rule for the characters of tag and attribute names.
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

    if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
        return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

    return CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Text findEndOfToken (Text p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

/** Walks a text the way `juce::XmlDocument` parses it, step for step, building nothing. Every branch
    below is the parser's own, so the walk reaches exactly the element depths that the parser would.
    It stops at the first reason to refuse the text. */
class ParserWalk
{
public:
    /** The two budgets are shared with the walks of entity texts inside this text: one for the failing
        searches, one for the appends to attribute values. */
    ParserWalk (const juce::String& textToWalk, int maxDepthAllowed, std::int64_t& searchBudgetLeft,
                std::int64_t& appendBudgetLeft, bool afterDocumentType)
        : text (textToWalk), input (text.getCharPointer()), maxDepth (maxDepthAllowed), searchBudget (searchBudgetLeft),
          appendBudget (appendBudgetLeft), hasDocumentType (afterDocumentType)
    {
        const char* raw = text.toRawUTF8();
        end = raw + std::strlen (raw);
        lastSemicolon = lastOccurrence (";");
        lastCloseAngle = lastOccurrence (">");
        lastCommentEnd = lastOccurrence ("-->");
        lastInstructionEnd = lastOccurrence ("?>");
    }

    /** A whole document: header, document type, then the root element and everything in it. */
    bool walkDocument()
    {
        if (input.isEmpty() || ! walkHeader() || ! walkDocumentType())
            return ! refused; // the parser gives up before any element
        readNextElement (true, 1);
        return ! refused;
    }

    /** The elements that an entity's text adds to the element being read, at the given depth. */
    bool walkElements (int depth)
    {
        while (! refused && readNextElement (true, depth))
        {
        }
        return ! refused;
    }

private:
    juce::String text;
    Text input;
    const char* end = nullptr;
    const char* lastSemicolon = nullptr;
    const char* lastCloseAngle = nullptr;
    const char* lastCommentEnd = nullptr;
    const char* lastInstructionEnd = nullptr;
    int maxDepth;
    std::int64_t& searchBudget;
    std::int64_t& appendBudget;
    bool hasDocumentType;
    bool outOfData = false;
    bool refused = false;

    const char* lastOccurrence (const char* pattern) const
    {
        const char* start = text.toRawUTF8();
        const auto at = std::string_view (start, (std::size_t) (end - start)).rfind (pattern);
        return at == std::string_view::npos ? nullptr : start + at;
    }

    /** The parser's search for an ASCII pattern from the current position (the character index, or -1).
        The parser scans to the end of the text when a search fails, and it can repeat a failing search
        at each character of a run: that work is charged to the search budget, and here a failing search costs
        nothing, since no occurrence starts after the last one. A successful search is always followed by
        a step past what it found, so its work is linear in the text. */
    int find (const char* pattern, const char* last)
    {
        if (last == nullptr || input.getAddress() > last)
        {
            searchBudget -= (std::int64_t) (end - input.getAddress()) + 1;
            if (searchBudget < 0)
                refused = true;
            return -1;
        }
        return input.indexOf (CharPointer_ASCII (pattern));
    }

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }
            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const int closeComment = find ("-->", lastCommentEnd);
                    if (closeComment < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += closeComment + 3;
                    continue;
                }
                if (input[1] == '?')
                {
                    input += 2;
                    const int closeBracket = find ("?>", lastInstructionEnd);
                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += closeBracket + 2;
                    continue;
                }
            }
            break;
        }
    }

    bool walkHeader()
    {
        skipNextWhiteSpace();
        if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = CharacterFunctions::find (input, CharPointer_ASCII ("?>"));
            if (headerEnd.isEmpty())
                return false;
            input = headerEnd + 2;
            skipNextWhiteSpace();
        }
        return true;
    }

    bool walkDocumentType()
    {
        if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            input += 9;
            for (int n = 1; n > 0;)
            {
                const auto c = readNextChar();
                if (outOfData)
                    return false;
                if (c == '<')
                    ++n;
                else if (c == '>')
                    --n;
            }
            hasDocumentType = true;
        }
        return true;
    }

    /** An entity reference: returns the text that the parser appends for it (and, in a run of text,
        reads as elements when it starts with "<"). */
    juce::String readEntity()
    {
        ++input;
        for (const auto& [name, length, character] : { std::tuple<const char*, int, char> { "amp;", 4, '&' },
                                                       { "quot;", 5, '"' }, { "apos;", 5, '\'' },
                                                       { "lt;", 3, '<' }, { "gt;", 3, '>' } })
        {
            if (input.compareIgnoreCaseUpTo (CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return juce::String::charToString ((juce::juce_wchar) character);
            }
        }

        if (*input == '#')
        {
            ++input;
            std::int64_t code = 0;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;
                while (input[0] != ';')
                {
                    const int digit = CharacterFunctions::getHexDigitValue (input[0]);
                    if (digit < 0 || ++numChars > 8)
                    {
                        // The parser steps over the character that stopped the number: at the end of
                        // the text it would read on past it.
                        if (input.isEmpty())
                        {
                            refused = true;
                            return {};
                        }
                        break;
                    }
                    code = (code << 4) | digit;
                    ++input;
                }
                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                // The parser takes whatever stands before the semicolon as a digit, up to 12 of them.
                for (int numChars = 0;;)
                {
                    const auto firstChar = input[0];
                    if (firstChar == 0)
                        return {};
                    if (firstChar == ';' || ++numChars > 12)
                        break;
                    code = code * 10 + ((int) firstChar - '0');
                    ++input;
                }
                ++input;
            }
            else
            {
                return "&";
            }

            // A reference names a Unicode scalar value, as XML requires: the parser would write a
            // surrogate, or a number past U+10FFFF, into the text as the malformed UTF-8 that a state's
            // text may not hold.
            if (code < 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            {
                refused = true;
                return {};
            }
            return code == 0 ? juce::String() : juce::String::charToString ((juce::juce_wchar) code);
        }

        const auto nameStart = input;
        const int closingSemiColon = find (";", lastSemicolon);
        if (closingSemiColon < 0)
        {
            outOfData = true;
            return "&";
        }
        input += closingSemiColon + 1;

        // Entities that a document type declares are expanded by a recursion without any bound, and
        // looked up by a search through the whole declaration each time.
        if (hasDocumentType)
        {
            refused = true;
            return {};
        }
        // Otherwise the parser takes the name itself as the entity's text.
        return juce::String (nameStart, (size_t) closingSemiColon);
    }

    /** Where an attribute's value has an entity, in this text or in the next save's: the parser appends
        the text before it and the entity's text, each time measuring and copying the whole value so far. */
    void chargeEntity (std::int64_t valueBytesBefore, int& entities)
    {
        appendBudget -= 2 * (valueBytesBefore + 1);
        if (appendBudget < 0 || ++entities > maxEntitiesPerAttribute)
            refused = true;
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();
        std::int64_t valueBytes = 0; // of the value as the parser builds it
        int entities = 0;
        while (! outOfData && ! refused)
        {
            const auto c = readNextChar();
            if (c == quote)
                break;
            --input;

            if (c == '&')
            {
                chargeEntity (valueBytes, entities);
                const auto entity = readEntity();
                // A character that the entity stands for is written back as one entity; a name taken
                // as the entity's text is written back character by character.
                auto character = entity.getCharPointer();
                for (int index = 0; ! refused && ! character.isEmpty(); ++index)
                {
                    const auto next = character.getAndAdvance();
                    if (index > 0 && writerEscapes (next))
                        chargeEntity (valueBytes, entities);
                    valueBytes += (std::int64_t) Text::getBytesRequiredFor (next);
                }
                continue;
            }
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                if (writerEscapes (character))
                {
                    chargeEntity (valueBytes, entities);
                    if (refused)
                        return;
                }
                valueBytes += (std::int64_t) Text::getBytesRequiredFor (character);
                ++input;
            }
        }
    }

    /** Returns whether the parser would return an element here (false also once refused). */
    bool readNextElement (bool alsoParseSubElements, int depth)
    {
        skipNextWhiteSpace();
        if (outOfData || *input != '<')
            return false;

        ++input;
        auto endOfToken = findEndOfToken (input);
        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);
            if (endOfToken == input)
                return false;
        }

        // The parser builds this element one recursion deeper than its parent.
        if (depth > maxDepth)
        {
            refused = true;
            return false;
        }
        input = endOfToken;

        for (int attributes = 0;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }
            if (c == '>')
            {
                ++input;
                if (alsoParseSubElements)
                    readChildElements (depth);
                break;
            }
            if (isIdentifierChar (c))
            {
                const auto attNameEnd = findEndOfToken (input);
                if (attNameEnd != input)
                {
                    input = attNameEnd;
                    skipNextWhiteSpace();
                    if (readNextChar() == '=')
                    {
                        skipNextWhiteSpace();
                        const auto nextChar = *input;
                        if (nextChar == '"' || nextChar == '\'')
                        {
                            if (++attributes > maxAttributesPerElement)
                            {
                                refused = true;
                                return false;
                            }
                            readQuotedString();
                            if (refused)
                                return false;
                            continue;
                        }
                    }
                    else
                    {
                        return true;
                    }
                }
            }
            break;
        }
        return ! refused;
    }

    void readChildElements (int depth)
    {
        for (;;)
        {
            if (refused)
                return;

            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();
            if (outOfData)
                return;

            if (*input == '<')
            {
                const auto c1 = input[1];
                if (c1 == '/')
                {
                    const int closeTag = find (">", lastCloseAngle);
                    if (closeTag >= 0)
                        input += closeTag + 1;
                    return;
                }

                if (c1 == '!' && CharacterFunctions::compareUpTo (input + 2, CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    for (;;)
                    {
                        const auto c0 = *input;
                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }
                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }
                        ++input;
                    }
                }
                else if (! readNextElement (true, depth + 1))
                {
                    return;
                }
                continue;
            }

            // A run of text, with its comments and entities.
            input = preWhitespaceInput;
            for (;;)
            {
                const auto c = *input;
                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const int closeComment = find ("-->", lastCommentEnd);
                        if (closeComment < 0)
                        {
                            outOfData = true;
                            return;
                        }
                        input += closeComment + 3;
                        continue;
                    }
                    // Text that begins with a processing instruction ("<?p?>x") sends the parser back
                    // to where it started this round: it skips the instruction as white space, finds
                    // text, goes back to read the text, stops at the instruction, and so on forever.
                    if (input == preWhitespaceInput)
                    {
                        refused = true;
                        return;
                    }
                    break;
                }
                if (c == 0)
                {
                    outOfData = true;
                    return;
                }
                if (c == '&')
                {
                    const auto entity = readEntity();
                    if (refused)
                        return;
                    // An entity text that starts with "<" is read as elements of this element.
                    if (entity.startsWithChar ('<') && entity[1] != 0)
                    {
                        ParserWalk inner (entity, maxDepth, searchBudget, appendBudget, hasDocumentType);
                        if (! inner.walkElements (depth + 1))
                        {
                            refused = true;
                            return;
                        }
                    }
                    continue;
                }
                while (*input != '<' && *input != '&' && *input != 0)
                    ++input;
            }
        }
    }
};
} // namespace

bool stateTextIsSafeToParse (const juce::String& text, int maxDepth)
{
    // Well-formed UTF-8 only, as the standard defines it: the parser steps over a character by its
    // lead byte, so a cut one would send it past the end; and the framework decodes an overlong form
    // or an encoded surrogate to a character that its writer then saves otherwise ("k\xC0\xAF.wav"
    // opens the file of those bytes, and the next save names "k/.wav").
    const char* const raw = text.toRawUTF8();
    const auto numBytes = std::strlen (raw);
    if (! isValidUtf8 (raw, numBytes))
        return false;

    // Failing searches may send the parser to the end of the text once per level it unwinds (at most
    // 65 here), and appending to an attribute's value copies the value. A text that would take the
    // parser over 128 passes over it and a quarter of a gigabyte more in failing searches, or over a
    // quarter of a gigabyte of copying values (tens of milliseconds; 4,096 four-byte characters in
    // one value take a quarter of it), is refused. The copying's bound does not grow with the text,
    // so a save, which drops what the restore ignored (comments, white space), gets what its restore
    // was allowed.
    std::int64_t searchBudget = 128 * ((std::int64_t) numBytes + 1) + (std::int64_t (1) << 28);
    std::int64_t appendBudget = std::int64_t (1) << 28;
    ParserWalk walk (text, maxDepth, searchBudget, appendBudget, false);
    return walk.walkDocument();
}

bool isFiniteNumberValue (const juce::var& value)
{
    if (! value.isString())
    {
        const double number = (double) value;
        return std::isfinite (number) && std::abs (number) <= (double) FLT_MAX;
    }

    // A whole decimal number: sign, digits with at most one point, an optional exponent.
    const auto text = value.toString().trim();
    auto p = text.getCharPointer();
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (isDigit (*p))
    {
        ++p;
        ++digits;
    }
    if (*p == '.')
    {
        ++p;
        while (isDigit (*p))
        {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (! isDigit (*p))
            return false;
        while (*p == '0')
            ++p;
        // The framework's reader gathers the exponent in an int without a bound ("1e616666666x"
        // overflows it). Four digits already reach far past what a float holds either way.
        int exponentDigits = 0;
        while (isDigit (*p))
        {
            ++p;
            if (++exponentDigits > 4)
                return false;
        }
    }
    if (! p.isEmpty())
        return false;

    // The framework reads the text as a double and hands the parameter a float.
    const double number = text.getDoubleValue();
    return std::isfinite (number) && std::abs (number) <= (double) FLT_MAX;
}
