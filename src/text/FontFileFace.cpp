#include "text/FontFileFace.h"

#include <cstring>

namespace
{
// Font files are big-endian throughout.
uint32_t readU32 (const uint8_t* p) { return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | p[3]; }
uint16_t readU16 (const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }

void writeU32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) (v >> 24);
    p[1] = (uint8_t) (v >> 16);
    p[2] = (uint8_t) (v >> 8);
    p[3] = (uint8_t) v;
}

bool isCollection (const juce::MemoryBlock& data)
{
    return data.getSize() >= 12 && std::memcmp (data.getData(), "ttcf", 4) == 0;
}

// Table directory sizes: the offset table, then one 16-byte record per table.
constexpr size_t offsetTableSize = 12;
constexpr size_t tableRecordSize = 16;
} // namespace

juce::MemoryBlock FontFileFace::extractFromCollection (const juce::MemoryBlock& collection, int index)
{
    const auto* bytes = static_cast<const uint8_t*> (collection.getData());
    const size_t size = collection.getSize();
    // The collection header: 'ttcf', its version, the number of faces, then each face's offset.
    if (! isCollection (collection) || index < 0 || (uint64_t) index >= readU32 (bytes + 8)
        || 12 + 4 * ((uint64_t) index + 1) > size)
        return {};
    const uint64_t faceStart = readU32 (bytes + 12 + 4 * (size_t) index);
    if (faceStart + offsetTableSize > size)
        return {};
    const auto* face = bytes + faceStart;
    const size_t numTables = readU16 (face + 4);
    const size_t directorySize = offsetTableSize + numTables * tableRecordSize;
    if (numTables == 0 || faceStart + directorySize > size)
        return {};

    // The face's tables, each from its offset in the collection, in the order its directory lists them.
    uint64_t total = directorySize;
    for (size_t t = 0; t < numTables; ++t)
    {
        const auto* record = face + offsetTableSize + t * tableRecordSize;
        const uint64_t offset = readU32 (record + 8), length = readU32 (record + 12);
        if (offset + length > size)
            return {};
        total += (length + 3) & ~uint64_t (3); // each table starts on a 4-byte boundary
    }
    // A face's tables do not overlap: more bytes than the collection holds is a directory that repeats
    // them, and would cost memory without bound.
    if (total > directorySize + 3 * numTables + size)
        return {};

    juce::MemoryBlock single ((size_t) total, true);
    auto* out = static_cast<uint8_t*> (single.getData());
    std::memcpy (out, face, directorySize);
    size_t position = directorySize;
    for (size_t t = 0; t < numTables; ++t)
    {
        auto* record = out + offsetTableSize + t * tableRecordSize;
        const size_t offset = readU32 (record + 8), length = readU32 (record + 12);
        std::memcpy (out + position, bytes + offset, length);
        writeU32 (record + 8, (uint32_t) position);
        position += (length + 3) & ~size_t (3);
    }
    return single;
}

juce::Typeface::Ptr FontFileFace::load (const juce::File& file, int index)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.isEmpty())
        return nullptr;
    if (isCollection (data))
    {
        data = extractFromCollection (data, index);
        if (data.isEmpty())
            return nullptr;
    }
    else if (index != 0)
    {
        return nullptr;
    }

    auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    // The framework hands back a typeface whatever the bytes hold; one that FreeType could not open has
    // no name.
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;
    return face;
}
