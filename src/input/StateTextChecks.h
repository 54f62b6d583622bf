#pragma once

#include <juce_core/juce_core.h>

/** Whether the framework's XML parser (`juce::parseXML`) can be given this text safely: it would build
    no element deeper than maxDepth (it descends recursively, a stack frame per level), read nothing
    past the text's end (the text is well-formed UTF-8, and every character reference names a Unicode
    scalar value), expand no entity that a document type declaration defines, and finish in time
    linear in the text; and the element it builds has no more attributes, and no attribute more
    entities, than the framework handles in linear time afterwards, counting the entities that its
    writer puts in the next save. The text is walked exactly as that parser walks it, without recursion
    beyond maxDepth, so quoted values, comments, CDATA, processing instructions and entity text hide
    nothing. */
bool stateTextIsSafeToParse (const juce::String& text, int maxDepth);

/** Whether a restored `value` reaches a parameter as a finite number: a text must be a whole decimal
    number (blanks around it allowed) that is finite as a float; "nan", "abc", "" and "1e999" are not. */
bool isFiniteNumberValue (const juce::var& value);
