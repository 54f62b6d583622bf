#include "processor/ZarnAudioProcessor.h"

#include <set>
#include <vector>

#include "input/StateTextChecks.h"
#include "shared/SharedConstants.h"

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

// The framework's XML parser descends recursively, a few stack frames per element level. A saved
// state is two levels deep; text the parser would build deeper than this is refused before it is parsed.
constexpr int maxStateNesting = 64;

/** The XML element of a state block, read as the framework's binary XML form is read; null if unusable. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    // The text ends at its first zero byte, as the framework reads it.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
    if (! stateTextIsSafeToParse (text, maxStateNesting))
        return {};

    return juce::parseXML (text);
}

/** Drops every repeat of a property name, in the tree and all its children, keeping the first. The
    parser keeps an element's repeated attributes all, and the value tree built from it too: reading a
    property finds the first (what plays), but saving writes one attribute per name with the last value,
    so the project would reopen with another kick. The framework never writes a repeat. */
void keepFirstOfRepeatedProperties (juce::ValueTree tree)
{
    const int numProperties = tree.getNumProperties();
    juce::NamedValueSet firstOfEach;
    for (int i = 0; i < numProperties; ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! firstOfEach.contains (name))
            firstOfEach.set (name, tree[name]);
    }
    if (firstOfEach.size() != numProperties)
    {
        tree.removeAllProperties (nullptr);
        for (const auto& property : firstOfEach)
            tree.setProperty (property.name, property.value, nullptr);
    }

    for (auto child : tree)
        keepFirstOfRepeatedProperties (child);
}
} // namespace

void ZarnAudioProcessor::prepareReplacementState (juce::ValueTree& tree)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    // The framework takes a parameter's value from the last child whose id names it, whatever the
    // child's tag, and writes that child back on the next save with whatever else it holds; when the
    // value it read equals the one the parameter already had, it does not write the value either.
    // So each parameter gets one plain PARAM child, an id and a number, where the last child naming it
    // was. A value that is not a finite number counts as missing: the default. A PARAM child that names
    // no parameter of this version (a later version's, say) is kept in the same plain form when it
    // holds a number. The children are rebuilt in one pass: a state may hold very many.
    std::vector<juce::ValueTree> children;
    children.reserve ((size_t) tree.getNumChildren());
    for (const auto& child : tree)
        children.push_back (child);
    tree.removeAllChildren (nullptr);

    const auto plainParam = [] (const juce::String& id, double value) {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, value, nullptr);
        return child;
    };

    std::set<juce::String> named;
    std::vector<bool> keep (children.size(), false);
    for (size_t i = children.size(); i-- > 0;)
    {
        const auto id = children[i][idProperty].toString();
        const auto value = children[i].getProperty (valueProperty);
        const bool usable = children[i].hasProperty (valueProperty) && isFiniteNumberValue (value);
        if (auto* parameter = apvts.getParameter (id))
        {
            if (! named.insert (id).second)
                continue;
            // The value as the parameter will hold it, clamped to its range and snapped to its step:
            // the tree compares numbers only to within 2^-52 when the framework writes them back, so a
            // value a hair past a bound ("-1e-46" for a parameter at 0) would stay in the next save.
            children[i] = plainParam (id, usable
                                              ? (double) parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) value))
                                              : parameter->convertFrom0to1 (parameter->getDefaultValue()));
        }
        else if (children[i].hasType (paramType))
        {
            if (id.isEmpty() || ! usable)
                continue;
            children[i] = plainParam (id, (double) value);
        }
        keep[i] = true;
    }
    for (size_t i = 0; i < children.size(); ++i)
        if (keep[i])
            tree.appendChild (children[i], nullptr);

    // A parameter that the tree does not name keeps its current value, and the tree keeps it too,
    // so that the next save and restore still hold it.
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (named.count (withId->getParameterID()) == 0)
                tree.appendChild (plainParam (withId->getParameterID(), withId->convertFrom0to1 (withId->getValue())),
                                  nullptr);
}

void ZarnAudioProcessor::writeParameterValuesIntoState()
{
    // A value that the parameter clamped or rounded, but which left the parameter where it was, is not
    // written back by the framework: the tree would keep the text it was given ("7" for a parameter
    // already at its top, 2). The numbers are compared as given, not as floats: a value a hair past a
    // bound ("2.0000000000002") rounds to the bound's float, yet the parameter holds the bound.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    for (auto child : apvts.state)
        if (auto* parameter = apvts.getParameter (child[idProperty].toString()))
        {
            const auto value = (double) parameter->convertFrom0to1 (parameter->getValue());
            if ((double) child.getProperty (valueProperty) != value)
                child.setProperty (valueProperty, value, nullptr);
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
    keepFirstOfRepeatedProperties (tree);

    // A state that names no kick, or names it "", keeps the kick that sounds and the name that the
    // state held, as one whose kick cannot be read does: it does not silence the kick.
    static const juce::Identifier kickFileName ("kickFileName");
    if (tree[kickFileName].toString().isEmpty() && apvts.state.hasProperty (kickFileName))
        tree.setProperty (kickFileName, apvts.state[kickFileName], nullptr);

    prepareReplacementState (tree);
    apvts.replaceState (tree);
    writeParameterValuesIntoState();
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
    writeParameterValuesIntoState();
    loadKick ({});
}
