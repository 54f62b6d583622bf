/*
 * Shows a framework reader a file with chosen chunk tags read as "JUNK" and chosen bytes with bit
 * 7 clear; seeking passes straight to the source, and masking is redone on every read from
 * absolute file offsets.
 */
#include "input/MaskedChunkInputStream.h"

MaskedChunkInputStream::MaskedChunkInputStream (std::unique_ptr<juce::InputStream> sourceToUse,
                                                std::vector<std::int64_t> tags,
                                                std::vector<std::int64_t> topBits)
    : source (std::move (sourceToUse)), maskedTags (std::move (tags)), clearedTopBits (std::move (topBits))
{
}

juce::int64 MaskedChunkInputStream::getTotalLength() { return source->getTotalLength(); }
bool MaskedChunkInputStream::isExhausted() { return source->isExhausted(); }
juce::int64 MaskedChunkInputStream::getPosition() { return source->getPosition(); }
bool MaskedChunkInputStream::setPosition (juce::int64 newPosition) { return source->setPosition (newPosition); }

int MaskedChunkInputStream::read (void* destBuffer, int maxBytesToRead)
{
    // Taken before reading, since the masks hold absolute offsets: a tag at 100, read from 98 for
    // 4 bytes, gets "JU" at 2 and 3, and "NK" on the next read.
    const auto start = source->getPosition();
    const int bytesRead = source->read (destBuffer, maxBytesToRead);
    auto* bytes = static_cast<char*> (destBuffer);
    for (const auto tag : maskedTags)
        for (int i = 0; i < 4; ++i)
            if (const auto at = tag + i - start; at >= 0 && at < bytesRead)
                bytes[at] = "JUNK"[i];
    for (const auto byte : clearedTopBits)
        if (const auto at = byte - start; at >= 0 && at < bytesRead)
            bytes[at] = (char) (bytes[at] & 0x7f);
    return bytesRead;
}
