#include "input/OggVorbisCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The decoder builds lookup tables from every codebook, sized by the book's entries and by its
// entries times its dimensions: a few header bytes can claim gigabytes. Real encoders stay far
// below these bounds (their books have at most a few thousand entries).
constexpr std::uint64_t maxTotalBookEntries = 1u << 22;
constexpr std::uint64_t maxTotalBookValues = 1u << 22;
// A floor of type 1 has at most 65 points, counting its two ends.
constexpr int maxFloor1Values = 65;

/** The checksum of an Ogg page (polynomial 0x04c11db7, no reflection, starting from 0). */
class PageChecksum
{
public:
    PageChecksum()
    {
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            table[i] = r;
        }
    }

    /** The checksum of a page, counting its checksum field (bytes 22 to 25) as zeros. */
    std::uint32_t of (const std::uint8_t* page, std::size_t size) const
    {
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ (i >= 22 && i < 26 ? 0u : page[i])) & 0xffu];
        return crc;
    }

private:
    std::array<std::uint32_t, 256> table {};
};

std::uint32_t readLittle32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

/** Reads a packet's bits from the lowest bit of each byte upwards, as Vorbis packs them. Reading
    past the end sets `overrun`, which the header checks treat as a broken header. */
class PacketBits
{
public:
    explicit PacketBits (const std::vector<std::uint8_t>& packet) : bytes (packet) {}

    std::uint32_t read (int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
        {
            if (position >= bytes.size() * 8)
            {
                overrun = true;
                return 0;
            }
            value |= (std::uint32_t) ((bytes[position >> 3] >> (position & 7)) & 1u) << i;
            ++position;
        }
        return value;
    }

    /** Skips bits; false (and overrun) when the packet holds fewer. */
    bool skip (std::uint64_t count)
    {
        if (count > bytes.size() * 8 - position)
        {
            overrun = true;
            return false;
        }
        position += (std::size_t) count;
        return true;
    }

    std::size_t bytesLeft() const { return bytes.size() - (position + 7) / 8; }

    bool overrun = false;

private:
    const std::vector<std::uint8_t>& bytes;
    std::size_t position = 0;
};

/** The number of bits needed to hold a value (0 for 0), Vorbis's ilog. */
int ilog (std::uint64_t value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

/** Whether base to the power exponent stays within limit. */
bool powerWithin (std::uint64_t base, std::uint32_t exponent, std::uint64_t limit)
{
    std::uint64_t acc = 1;
    for (std::uint32_t i = 0; i < exponent; ++i)
    {
        if (base != 0 && acc > limit / base)
            return false;
        acc *= base;
        if (base <= 1)
            break; // 0 and 1 stay where they are
    }
    return acc <= limit;
}

/** The value count of a lookup of type 1: the largest r whose dimensions-th power is at most the entries. */
std::uint64_t lookup1Values (std::uint32_t entries, std::uint32_t dimensions)
{
    if (entries == 0 || dimensions == 0)
        return 0;
    auto r = (std::uint64_t) std::floor (std::pow ((double) entries, 1.0 / dimensions));
    r = r < 1 ? 1 : r;
    while (r > 1 && ! powerWithin (r, dimensions, entries))
        --r;
    while (powerWithin (r + 1, dimensions, entries))
        ++r;
    return r;
}

bool hasVorbisSignature (PacketBits& bits, std::uint32_t type)
{
    if (bits.read (8) != type)
        return false;
    for (const char c : { 'v', 'o', 'r', 'b', 'i', 's' })
        if (bits.read (8) != (std::uint32_t) (std::uint8_t) c)
            return false;
    return ! bits.overrun;
}

struct Identification
{
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
};

bool readIdentification (const std::vector<std::uint8_t>& packet, Identification& id)
{
    PacketBits bits (packet);
    if (! hasVorbisSignature (bits, 1) || bits.read (32) != 0)
        return false;
    id.channels = bits.read (8);
    id.rate = bits.read (32);
    bits.read (32);
    bits.read (32);
    bits.read (32);
    const auto shortBlock = bits.read (4);
    const auto longBlock = bits.read (4);
    return ! bits.overrun && id.channels >= 1 && id.rate >= 1 && id.rate <= 0x7fffffffu && shortBlock >= 6
           && shortBlock <= longBlock && longBlock <= 13 && bits.read (1) == 1 && ! bits.overrun;
}

bool readComment (const std::vector<std::uint8_t>& packet)
{
    PacketBits bits (packet);
    if (! hasVorbisSignature (bits, 3))
        return false;
    const auto vendorBytes = bits.read (32);
    if (bits.overrun || ! bits.skip ((std::uint64_t) vendorBytes * 8))
        return false;
    const auto comments = bits.read (32);
    if (bits.overrun || comments > bits.bytesLeft() / 4)
        return false;
    for (std::uint32_t i = 0; i < comments; ++i)
    {
        const auto commentBytes = bits.read (32);
        if (bits.overrun || ! bits.skip ((std::uint64_t) commentBytes * 8))
            return false;
    }
    return bits.read (1) == 1 && ! bits.overrun;
}

struct Codebook
{
    std::uint32_t dimensions = 0;
    std::uint32_t entries = 0;
    std::uint32_t lookupType = 0;

    /** Whether the decoder can read vectors from it (residue books, floor 0 books). */
    bool holdsVectors() const { return dimensions >= 1 && lookupType != 0; }
};

/** One codebook of a setup header. Refuses the books whose decoding tables the decoder cannot build:
    codeword lengths that over- or underfill the code tree (the decoder then keeps a zeroed book and
    divides by its dimensions later), and sizes past the bounds above. */
bool readCodebook (PacketBits& bits, Codebook& book, std::uint64_t& totalEntries, std::uint64_t& totalValues)
{
    if (bits.read (24) != 0x564342)
        return false;
    book.dimensions = bits.read (16);
    book.entries = bits.read (24);
    if (bits.overrun || ilog (book.dimensions) + ilog (book.entries) > 24)
        return false;
    totalEntries += book.entries;
    if (totalEntries > maxTotalBookEntries)
        return false;

    // Each used entry's codeword takes 2^(32 - length) of a 2^32 code space, which a decodable book fills
    // exactly; a book with a single used entry has a codeword of no bits.
    std::uint64_t codeSpace = 0;
    std::uint32_t used = 0;
    const auto useLength = [&] (std::uint32_t length, std::uint32_t count) {
        codeSpace += (std::uint64_t) count << (32 - length);
        used += count;
    };

    if (bits.read (1) == 0) // not ordered
    {
        const bool sparse = bits.read (1) == 1;
        for (std::uint32_t i = 0; i < book.entries && ! bits.overrun; ++i)
            if (! sparse || bits.read (1) == 1)
                useLength (bits.read (5) + 1, 1);
    }
    else
    {
        std::uint32_t entry = 0;
        auto length = bits.read (5) + 1;
        while (entry < book.entries && ! bits.overrun)
        {
            const auto count = bits.read (ilog (book.entries - entry));
            if (length > 32 || count > book.entries - entry)
                return false;
            useLength (length, count);
            entry += count;
            ++length;
        }
    }
    if (bits.overrun || codeSpace > (1ull << 32) || (used > 1 && codeSpace != (1ull << 32)))
        return false;

    book.lookupType = bits.read (4);
    if (book.lookupType == 0)
        return ! bits.overrun;
    if (book.lookupType > 2)
        return false;
    bits.read (32); // minimum value
    bits.read (32); // delta value
    const auto valueBits = bits.read (4) + 1;
    bits.read (1); // sequence flag
    const std::uint64_t values = book.lookupType == 1 ? lookup1Values (book.entries, book.dimensions)
                                                      : (std::uint64_t) book.entries * book.dimensions;
    totalValues += (std::uint64_t) used * book.dimensions;
    return ! bits.overrun && totalValues <= maxTotalBookValues && bits.skip (values * valueBits);
}

bool readFloor (PacketBits& bits, const std::vector<Codebook>& books)
{
    const auto type = bits.read (16);
    if (type == 0)
    {
        const auto order = bits.read (8);
        const auto rate = bits.read (16);
        const auto barkMapSize = bits.read (16);
        bits.read (6);
        bits.read (8);
        const auto bookCount = bits.read (4) + 1;
        if (order < 1 || rate < 1 || barkMapSize < 1)
            return false;
        for (std::uint32_t i = 0; i < bookCount; ++i)
        {
            const auto book = bits.read (8);
            if (bits.overrun || book >= books.size() || ! books[book].holdsVectors())
                return false;
        }
        return ! bits.overrun;
    }
    if (type != 1)
        return false;

    const auto partitions = bits.read (5);
    std::array<std::uint32_t, 32> partitionClass {};
    int maxClass = -1;
    for (std::uint32_t i = 0; i < partitions; ++i)
    {
        partitionClass[i] = bits.read (4);
        maxClass = std::max (maxClass, (int) partitionClass[i]);
    }
    std::array<std::uint32_t, 16> classDimensions {};
    for (int c = 0; c <= maxClass; ++c)
    {
        classDimensions[(std::size_t) c] = bits.read (3) + 1;
        const auto subclasses = bits.read (2);
        if (subclasses != 0 && bits.read (8) >= books.size())
            return false;
        for (std::uint32_t s = 0; s < (1u << subclasses); ++s)
            if (const auto book = bits.read (8); book != 0 && book - 1 >= books.size())
                return false;
    }
    bits.read (2); // multiplier
    const auto rangeBits = (int) bits.read (4);
    std::vector<std::uint32_t> xs { 0, 1u << rangeBits };
    for (std::uint32_t i = 0; i < partitions; ++i)
        for (std::uint32_t d = 0; d < classDimensions[partitionClass[i]]; ++d)
        {
            xs.push_back (bits.read (rangeBits));
            if (xs.size() > (std::size_t) maxFloor1Values)
                return false;
        }
    // Two points at the same place would make a line of no width, which the decoder divides by.
    std::sort (xs.begin(), xs.end());
    return ! bits.overrun && std::adjacent_find (xs.begin(), xs.end()) == xs.end();
}

bool readResidue (PacketBits& bits, const std::vector<Codebook>& books)
{
    if (bits.read (16) > 2)
        return false;
    bits.read (24); // begin
    bits.read (24); // end
    bits.read (24); // partition size - 1
    const auto classifications = bits.read (6) + 1;
    const auto classbook = bits.read (8);
    if (bits.overrun || classbook >= books.size())
        return false;
    // The class book's entries each name one class per dimension: the decoder divides by its
    // dimensions and indexes a table of classifications^dimensions entries by its entry numbers.
    const auto& classes = books[classbook];
    if (classes.dimensions < 1 || ! powerWithin (classifications, classes.dimensions, classes.entries))
        return false;

    std::vector<std::uint32_t> cascades;
    for (std::uint32_t i = 0; i < classifications; ++i)
    {
        auto cascade = bits.read (3);
        if (bits.read (1) == 1)
            cascade |= bits.read (5) << 3;
        cascades.push_back (cascade);
    }
    for (const auto cascade : cascades)
        for (int stage = 0; stage < 8; ++stage)
            if ((cascade >> stage) & 1u)
            {
                const auto book = bits.read (8);
                if (bits.overrun || book >= books.size() || ! books[book].holdsVectors())
                    return false;
            }
    return ! bits.overrun;
}

bool readMapping (PacketBits& bits, std::uint32_t channels, std::uint32_t floors, std::uint32_t residues)
{
    if (bits.read (16) != 0)
        return false;
    const auto submaps = bits.read (1) == 1 ? bits.read (4) + 1 : 1;
    if (bits.read (1) == 1)
    {
        const auto steps = bits.read (8) + 1;
        const int channelBits = ilog (channels - 1);
        for (std::uint32_t i = 0; i < steps; ++i)
        {
            const auto magnitude = bits.read (channelBits);
            const auto angle = bits.read (channelBits);
            if (magnitude == angle || magnitude >= channels || angle >= channels)
                return false;
        }
    }
    if (bits.read (2) != 0)
        return false;
    if (submaps > 1)
        for (std::uint32_t i = 0; i < channels; ++i)
            if (bits.read (4) >= submaps)
                return false;
    for (std::uint32_t i = 0; i < submaps; ++i)
    {
        bits.read (8);
        if (bits.read (8) >= floors || bits.read (8) >= residues)
            return false;
    }
    return ! bits.overrun;
}

bool readSetup (const std::vector<std::uint8_t>& packet, std::uint32_t channels)
{
    PacketBits bits (packet);
    if (! hasVorbisSignature (bits, 5))
        return false;

    std::vector<Codebook> books (bits.read (8) + 1);
    std::uint64_t totalEntries = 0, totalValues = 0;
    for (auto& book : books)
        if (! readCodebook (bits, book, totalEntries, totalValues))
            return false;

    const auto transforms = bits.read (6) + 1;
    for (std::uint32_t i = 0; i < transforms; ++i)
        if (bits.read (16) != 0)
            return false;

    const auto floors = bits.read (6) + 1;
    for (std::uint32_t i = 0; i < floors; ++i)
        if (! readFloor (bits, books))
            return false;

    const auto residues = bits.read (6) + 1;
    for (std::uint32_t i = 0; i < residues; ++i)
        if (! readResidue (bits, books))
            return false;

    const auto mappings = bits.read (6) + 1;
    for (std::uint32_t i = 0; i < mappings; ++i)
        if (! readMapping (bits, channels, floors, residues))
            return false;

    const auto modes = bits.read (6) + 1;
    for (std::uint32_t i = 0; i < modes; ++i)
    {
        bits.read (1); // block flag
        if (bits.read (16) != 0 || bits.read (16) != 0 || bits.read (8) >= mappings)
            return false;
    }
    return bits.read (1) == 1 && ! bits.overrun;
}

/** One logical stream of a chain, as its pages arrive. */
struct LogicalStream
{
    std::uint32_t serial = 0;
    std::uint32_t nextSequence = 0;
    bool ended = false;
    bool packetOpen = false;
    int headers = 0;
    std::vector<std::uint8_t> packet;
    Identification id;
};

/** Takes one whole packet of the stream: the first three are its headers. */
bool takePacket (LogicalStream& stream, const Identification* first)
{
    bool ok = true;
    if (stream.headers == 0)
        ok = readIdentification (stream.packet, stream.id)
             && (first == nullptr || (stream.id.channels == first->channels && stream.id.rate == first->rate));
    else if (stream.headers == 1)
        ok = readComment (stream.packet);
    else if (stream.headers == 2)
        ok = readSetup (stream.packet, stream.id.channels);
    stream.headers = std::min (stream.headers + 1, 3);
    stream.packet.clear();
    return ok;
}
} // namespace

bool isSoundOggVorbis (const std::uint8_t* data, std::size_t size)
{
    static const PageChecksum checksum;
    std::vector<LogicalStream> streams;
    std::size_t pos = 0;
    while (size - pos >= 27 && std::memcmp (data + pos, "OggS", 4) == 0)
    {
        const std::uint8_t* page = data + pos;
        const std::size_t segments = page[26];
        if (size - pos < 27 + segments)
            break;
        std::size_t bodyBytes = 0;
        for (std::size_t i = 0; i < segments; ++i)
            bodyBytes += page[27 + i];
        const auto pageBytes = 27 + segments + bodyBytes;
        if (size - pos < pageBytes)
            break; // a cut last page never reaches the decoder

        const auto flags = page[5];
        const auto serial = readLittle32 (page + 14);
        const auto sequence = readLittle32 (page + 18);
        if (page[4] != 0 || flags > 7 || readLittle32 (page + 22) != checksum.of (page, pageBytes))
            return false;

        // One logical stream at a time: a new one begins (flag 2) only after the last one ended
        // (flag 4), under a serial number of its own; every other page continues the current one.
        if ((flags & 2) != 0)
        {
            for (const auto& s : streams)
                if (s.serial == serial)
                    return false;
            if ((! streams.empty() && ! streams.back().ended) || (flags & 1) != 0)
                return false;
            streams.push_back ({});
            streams.back().serial = serial;
        }
        else if (streams.empty() || streams.back().ended || streams.back().serial != serial
                 || streams.back().nextSequence != sequence)
        {
            return false;
        }
        auto& stream = streams.back();
        stream.nextSequence = sequence + 1;

        // A page continues a packet exactly when the one before left it open.
        if (((flags & 1) != 0) != stream.packetOpen)
            return false;
        const std::uint8_t* body = page + 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
        {
            const auto lacing = page[27 + i];
            if (stream.headers < 3)
                stream.packet.insert (stream.packet.end(), body, body + lacing);
            body += lacing;
            stream.packetOpen = lacing == 255;
            if (! stream.packetOpen && stream.headers < 3
                && ! takePacket (stream, streams.size() > 1 ? &streams.front().id : nullptr))
                return false;
        }
        if ((flags & 4) != 0)
        {
            if (stream.packetOpen)
                return false;
            stream.ended = true;
        }
        pos += pageBytes;
    }

    // What follows the last whole page (a cut page, or bytes such as a tag) must hold no further page
    // that the decoder would find.
    for (std::size_t i = pos + 1; i + 4 <= size; ++i)
        if (std::memcmp (data + i, "OggS", 4) == 0)
            return false;

    if (streams.empty())
        return false;
    for (const auto& stream : streams)
        if (stream.headers < 3)
            return false;
    return true;
}
