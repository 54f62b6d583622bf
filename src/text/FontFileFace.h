#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Typefaces made from a font file named by its path and face index, such as fontconfig names them.

    The framework makes a typeface from a file's bytes, but always from its first face: the face a
    collection (.ttc, .otc) holds at another index is first copied out into a file of its own, its tables
    shared with the collection's other faces included.
*/
namespace FontFileFace
{
/** The face at index in a font file, or null when the file cannot be read or holds no such face. */
juce::Typeface::Ptr load (const juce::File& file, int index);

/** The bytes of a font file holding only face index of a collection; empty when `collection` is not a
    well-formed collection with that face. */
juce::MemoryBlock extractFromCollection (const juce::MemoryBlock& collection, int index);
} // namespace FontFileFace
