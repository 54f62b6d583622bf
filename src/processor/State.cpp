#include "processor/ZarnAudioProcessor.h"

#include "shared/SharedConstants.h"

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

// The framework's XML parser descends recursively, one stack frame per element level. A saved
// state is two levels deep; a block nested deeper than this is refused before it is parsed.
constexpr int maxStateNesting = 64;

/** Whether the text's element nesting stays within the limit (comments may over-count: harmless). */
bool nestingWithin (const char* text, size_t length, int limit)
{
    int depth = 0;
    for (size_t i = 0; i + 1 < length; ++i)
    {
        if (text[i] == '<')
        {
            const char next = text[i + 1];
            if (next == '/')
                --depth;
            else if (next != '?' && next != '!' && ++depth > limit)
                return false;
        }
        else if (text[i] == '/' && text[i + 1] == '>')
        {
            --depth;
        }
    }
    return true;
}

/** The XML element of a state block, read as the framework's binary XML form is read; null if unusable. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto textLength = (size_t) juce::jmin (sizeInBytes - 8, length);
    if (! nestingWithin (text, textLength, maxStateNesting))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, (int) textLength));
}

/** Whether a "PARAM" value text would reach a parameter as a finite number. */
bool isFiniteValueText (const juce::var& value)
{
    return std::isfinite ((double) value);
}
} // namespace

void ZarnAudioProcessor::prepareReplacementState (juce::ValueTree& tree)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    // A value that is not a finite number counts as a missing value: the parameter's default.
    for (auto child : tree)
        if (child.hasType (paramType) && child.hasProperty (valueProperty)
            && ! isFiniteValueText (child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);

    // A parameter that the tree does not name keeps its current value, and the tree keeps it too,
    // so that the next save and restore still hold it.
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (withId == nullptr)
            continue;
        const auto id = withId->getParameterID();
        if (tree.getChildWithProperty (idProperty, id).isValid())
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, withId->convertFrom0to1 (withId->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
}

void ZarnAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    const auto state = apvts.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZarnAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock lock (stateLock);
    auto xml = readStateBlock (data, sizeInBytes);
    setStateFromXml (xml);
}

void ZarnAudioProcessor::setStateFromXml (std::unique_ptr<juce::XmlElement>& xml)
{
    const juce::ScopedLock lock (stateLock);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    prepareReplacementState (tree);
    apvts.replaceState (tree);
    loadKick ({});
}

void ZarnAudioProcessor::loadFactoryPreset (int index)
{
    const juce::ScopedLock lock (stateLock);
    if (index < 0 || index >= numInternalPresets)
        return;

    auto tree = internalPresets[(size_t) index].state.createCopy();
    prepareReplacementState (tree);
    apvts.replaceState (tree);
    loadKick ({});
}
