/*
 * Builds the scope component's texts and hands frame data to its renderer: note names from a root
 * frequency, kick titles from names, and the title, tooltip and time-label texts. The constructor
 * wires a column builder to the ring buffer and kick slot table, reads the clear colour and
 * refresh rate, then attaches an OpenGL 3.2 context with this object as renderer. On the render
 * thread, label texts are computed while a kick lease is held; the lease is released, and the
 * texts are posted through postToMessageThread, which drops them once the destructor has cleared
 * the shared alive flag. buildScopeColumns copies the builder's pixels and grid values into this
 * component's fields for drawing.
 */
#include "scope/Oscilloscope2D.h"

#include <cmath>
#include <cstring>

#include "text/FallbackTypeface.h"
#include "shared/SharedConstants.h"

// ---------------------------------------------------------------------------------------------------------
// Texts

std::string formatNoteName (NoteName n)
{
    // jlimit keeps the table index in 0..11 whatever the pitch class holds.
    std::string text = noteNames[(std::size_t) juce::jlimit (0, 11, (int) n.pitchClass)];
    text += std::to_string ((int) n.octave);
    if (n.cents != 0)
    {
        // Negative cents already carry their minus sign from to_string, so only positive ones get
        // a plus: "C#3 +12 ct", "B2 -7 ct".
        text += n.cents > 0 ? " +" : " ";
        text += std::to_string ((int) n.cents);
        text += " ct";
    }
    return text;
}

std::string rootNoteText (double f)
{
    // Outside MIDI note 0 (less half a semitone) to 20 kHz the octave and cents no longer fit their
    // small integers (and a logarithm of 0 or NaN has no integer at all): no note then.
    if (! std::isfinite (f) || f > 20000.0)
        return {};
    // The MIDI note number plus half a semitone, so that truncation rounds to the nearest note.
    // For 445 Hz, m = 69.6956, o = 5, m becomes 9.6956, p = 9 (A), d = 69 - 50 = 19, and the text
    // is "A4 +19 ct".
    double m = (std::log (f / 440.0) / std::log (2.0)) * 12.0 + 69.0 + 0.5;
    // Written as a negated test so that a NaN is rejected too; a negative frequency gives a NaN
    // logarithm and 0 gives minus infinity.
    if (! (m >= 0.0))
        return {};
    const auto o = (std::int8_t) (int) (m / 12.0);
    m = m - 12.0 * o;
    auto p = (std::int8_t) (int) m;
    // Holds p to 11 so that it always names a pitch class.
    if (p > 11)
        p = 11;
    // Because of the half-semitone offset, m - p lies in [0, 1), so the cents fall in -50..49.
    const auto d = (std::int8_t) ((int) ((m - p) * 100.0) - 50);
    return formatNoteName ({ (std::int8_t) (o - 1), p, d });
}

juce::String kickTitleFromName (const juce::String& name)
{
    // Built-in names are kept whole, even if they contain slashes.
    if (name.isEmpty() || (name.startsWithChar ('*') && name.endsWithChar ('*')))
        return name;
    // With no separator both searches give -1 and substring(0) keeps the whole name;
    // "C:\kicks/a.wav" gives "a.wav".
    const int slash = juce::jmax (name.lastIndexOfChar ('/'), name.lastIndexOfChar ('\\'));
    return name.substring (slash + 1);
}

// ---------------------------------------------------------------------------------------------------------
// Component

Oscilloscope2D::Oscilloscope2D (ScopeRingBuffer& scopeRing, KickSlotTable& slots, const double& rate)
    : ring (&scopeRing), kickSlots (&slots),
      // Marks the current kick's snapshot dirty, so that the first still frame reads it.
      builder (std::make_unique<ScopeColumnBuilder> (scopeRing, slots, &rate, &pictureSwitch)),
      hostRate (&rate),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    clearColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // A display with no known frequency passes 0 to the pacer.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        framePacer.setRefreshRate (display->verticalFrequencyHz.value_or (0.0));

    // Version and renderer are set before attachTo, because attaching is what brings the context
    // up with them.
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setRenderer (this);
    context.attachTo (*this);

    titleLabel.setColour (juce::Label::textColourId, themeColour.withBrightness (0.65f));
    titleLabel.setFont (juce::Font (scopeFont.typefaceName, (float) scopeFont.height, juce::Font::plain));
    titleLabel.setJustificationType (juce::Justification::right);

    rightTimeLabel.setJustificationType (juce::Justification::right);
    leftTimeLabel.setJustificationType (juce::Justification::left);
    rightTimeLabel.setColour (juce::Label::textColourId, themeColour.withMultipliedBrightness (0.245f));
    leftTimeLabel.setColour (juce::Label::textColourId, themeColour.withMultipliedBrightness (0.245f));

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (rightTimeLabel);
    addAndMakeVisible (leftTimeLabel);

}

Oscilloscope2D::~Oscilloscope2D()
{
    // Posted label changes that arrive from now on find the flag cleared and do nothing.
    alive->store (false);
    // Repainting is stopped before detach, which waits for a render callback that is still
    // running.
    context.setContinuousRepainting (false);
    context.detach();
}

void Oscilloscope2D::mouseDown (const juce::MouseEvent&)
{
    ring->toggleFreeze();
}

void Oscilloscope2D::paint (juce::Graphics&)
{
    // The picture comes from the OpenGL renderer; the labels paint themselves.
}

void Oscilloscope2D::resized()
{
    // Fixed layout for the 549 x 200 scope: the title across the top, the time labels in the
    // bottom corners.
    titleLabel.setBounds (0, 0, 549, 20);
    leftTimeLabel.setBounds (0, 185, 60, 15);
    rightTimeLabel.setBounds (489, 185, 60, 15);
}

void Oscilloscope2D::postToMessageThread (std::function<void (Oscilloscope2D&)> fn)
{
    // The lambda holds its own copy of the flag's shared pointer, so the flag outlives the
    // component; `this` is used only while the flag is still set.
    juce::MessageManager::callAsync ([token = alive, this, f = std::move (fn)]
                                     {
                                         if (token->load())
                                             f (*this);
                                     });
}

void Oscilloscope2D::updateKickInfo()
{
    // Counted every frame, even when the name has not changed.
    framesRendered.fetch_add (1);
    if (firstFrameTicks.load() == 0)
        firstFrameTicks.store (juce::Time::getHighResolutionTicks());

    juce::String tooltip, title;
    std::pair<juce::String, juce::String> times;
    {
        const auto lease = kickSlots->acquire (KickReaderThread::render);
        const std::string& name = lease.name();
        // An unchanged name posts nothing, so the labels stay as they were.
        if (lastKickName == name.c_str())
            return;

        const juce::String kickName (juce::CharPointer_UTF8 (name.c_str()));
        tooltip = kickName.isNotEmpty() ? "Kick = " + kickName : juce::String ("No kick");
        if (lease.analysis() != nullptr)
        {
            const auto note = rootNoteText (lease.rootFrequency());
            if (! note.empty())
                tooltip << "\n\nRoot note = " << juce::String (note);
        }
        // The same built-in test as in kickTitleFromName.
        const bool builtIn = kickName.isEmpty() || (kickName.startsWithChar ('*') && kickName.endsWithChar ('*'));
        if (builtIn)
            tooltip << "\n\nYou can drag and drop custom kick here!";
        title = kickTitleFromName (kickName);
        lastKickName = kickName;

        // Worked out inside the lease, because the snapshot pointer is valid only while the lease
        // is held.
        const auto window = timeLabelWindow (lease.snapshot());
        times = timeLabelTexts (window.first, window.second);
    }

    // The texts are captured by value, so the posted call touches no lease data.
    postToMessageThread ([tooltip, title, times] (Oscilloscope2D& scope)
                         {
                             scope.setTooltip (tooltip);
                             // The render thread paints the title: load its fallback faces here, first.
                             FallbackTypeface::prepareFaces (scope.titleLabel.getFont(), title);
                             scope.titleLabel.setText (title, juce::dontSendNotification);
                             scope.applyTimeLabels (times.first, times.second);
                         });
}

std::pair<ScopeView, double> Oscilloscope2D::timeLabelWindow (const KickScopeSnapshot* snapshot) const
{
    // Still: the snapshot's own view and sample rate, or a default view at the host rate when
    // there is no snapshot. Live: the ring's view at the host rate.
    if (builder->stillMode.load())
    {
        if (snapshot != nullptr)
            return { snapshot->view.load(), snapshot->sampleRate };
        return { ScopeView { 0, 1.0f }, *hostRate };
    }
    return { ring->view.load(), *hostRate };
}

std::pair<juce::String, juce::String> Oscilloscope2D::timeLabelTexts (ScopeView view, double rate)
{
    // Example: 48 samples per column at 48000 Hz is 1 ms per column; a start offset of 480 gives
    // 10 columns, so the labels read "10 ms" and "522 ms". The first (start) text goes to the
    // right label.
    const float msPerColumn = (float) ((double) view.samplesPerColumn / rate) * 1000.0f;
    const float startColumns = (float) view.startOffset / view.samplesPerColumn;
    const float startMs = startColumns * msPerColumn;
    const float endMs = (startColumns + (float) numColumns) * msPerColumn;
    // Never negative for a real window; a rate of 0 or an absurd width must not reach an int conversion.
    const auto wholeMs = [] (float ms)
    {
        const double rounded = (double) ms + 0.5;
        // Adding 0.5 and truncating rounds to the nearest whole ms. A NaN fails both tests and
        // prints 0.
        return rounded >= 0.0 && rounded < 2147483647.0 ? (int) rounded : 0;
    };
    return { juce::String (wholeMs (startMs)) + " ms", juce::String (wholeMs (endMs)) + " ms" };
}

void Oscilloscope2D::applyTimeLabels (const juce::String& right, const juce::String& left)
{
    rightTimeLabel.setText (right, juce::dontSendNotification);
    leftTimeLabel.setText (left, juce::dontSendNotification);
}

void Oscilloscope2D::updateTimeLabels()
{
    // On the message thread the current slot is read directly, with no lease, and the labels are
    // set at once.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        const KickSlot* slot = kickSlots->currentSlot();
        const auto window = timeLabelWindow (slot != nullptr ? slot->snapshot.get() : nullptr);
        const auto texts = timeLabelTexts (window.first, window.second);
        applyTimeLabels (texts.first, texts.second);
        return;
    }

    std::pair<juce::String, juce::String> texts;
    {
        const auto lease = kickSlots->acquire (KickReaderThread::render);
        const auto window = timeLabelWindow (lease.snapshot());
        texts = timeLabelTexts (window.first, window.second);
    }
    postToMessageThread ([texts] (Oscilloscope2D& scope) { scope.applyTimeLabels (texts.first, texts.second); });
}

void Oscilloscope2D::setTitleVisible (bool visible)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        titleLabel.setVisible (visible);
    else
        postToMessageThread ([visible] (Oscilloscope2D& scope) { scope.titleLabel.setVisible (visible); });
}

int Oscilloscope2D::buildScopeColumns()
{
    // The copy below moves the whole array, so both arrays must have the same size.
    static_assert (sizeof (dataPixels) == sizeof (ScopeColumnBuilder::dataPixels), "one texture layout");
    // The builder takes its own render lease and ends it before it calls pictureSwitch, whose label
    // updates take one again.
    const int n = builder->buildScopeColumns();
    // A frame with no new columns keeps the previous pixels; the grid and the column width are
    // still copied every frame.
    if (n > 0)
        std::memcpy (dataPixels, builder->dataPixels, sizeof (dataPixels));
    gridDispl = builder->gridDispl;
    gridSegm = builder->gridSegm;
    samplesPerColumnInt = builder->samplesPerColumnInt;
    return n;
}
