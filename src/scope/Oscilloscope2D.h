#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "analysis/KickSlotTable.h"
#include "analysis/ScopeRingBuffer.h"
#include "scope/ScopeRenderPasses.h"
#include "scope/ScopeColumnBuilder.h"
#include "scope/ShaderProgramWithUniforms.h"

/** A note as the scope prints it: the octave as printed (MIDI 60 is octave 4), the pitch class (0 = C) and
    the deviation in whole cents (-50 to 49). */
struct NoteName
{
    std::int8_t octave;
    std::int8_t pitchClass;
    std::int8_t cents;
};

/** "A4", "C#3 +12 ct", "B2 -7 ct". */
std::string formatNoteName (NoteName n);

/** The note text of a root frequency in Hz, or an empty text when the frequency has no printable note
    (not finite, below MIDI note 0 less half a semitone, or above 20 kHz). */
std::string rootNoteText (double rootFrequency);

/** The title of a kick name: a built-in name as it is, a path's last component, split on '/' and '\'
    on every platform (a state may come from another system). */
juce::String kickTitleFromName (const juce::String& name);

/**
 * The scope of the plug-in window, 549 x 200: an OpenGL picture of the live kick and bass signals, or the
 * still picture of the current kick, with its title, time labels and tooltip.
 *
 * Threads: the message thread builds, lays out and destroys the component, handles clicks and owns the
 * three labels and the tooltip. The framework's OpenGL render thread calls the renderer callbacks (see
 * ScopeRenderer.cpp). The render thread never waits for the message thread: in this framework detaching a
 * context (destructor, visibility or peer changes, another instance's context) waits for a render thread
 * that is inside a callback, so a render thread blocked on the message-manager lock would deadlock the
 * host's UI. Label and tooltip changes from the render thread are therefore posted to the message thread,
 * guarded by `alive`, a flag made on the message thread and cleared by the destructor before the context
 * is detached.
 */
class Oscilloscope2D : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::OpenGLRenderer
{
public:
    static constexpr int numColumns = 512;
    static constexpr int textureRows = 16;

    Oscilloscope2D (ScopeRingBuffer& ring, KickSlotTable& kickSlots, const double& hostRate);
    ~Oscilloscope2D() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Render thread, with the context active (ScopeRenderer.cpp).
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** Render thread, at the start of every frame: when the current kick's name changed, makes the title,
        the tooltip and the time labels for it and posts them to the message thread. */
    void updateKickInfo();

    /** The time labels for the present window. On the message thread they are set at once; on the render
        thread (which must hold no kick lease) they are computed and posted. */
    void updateTimeLabels();

    /** Render thread (or message thread): shows or hides the title; posted from the render thread. */
    void setTitleVisible (bool visible);

    /** Render thread, every frame once the programs are built: reads the new columns and encodes them
        into `dataPixels`; returns the number of new columns, 0 to 512. */
    int buildScopeColumns();

    /** The texts of the two time labels for a window (right edge first, then the left edge). */
    static std::pair<juce::String, juce::String> timeLabelTexts (ScopeView view, double rate);

    // Read by tests and the editor.
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getLeftTimeLabel() const noexcept { return leftTimeLabel; }
    const juce::Label& getRightTimeLabel() const noexcept { return rightTimeLabel; }
    juce::OpenGLContext& getContext() noexcept { return context; }
    bool isStillMode() const noexcept { return builder->stillMode.load(); }

    /** The GL objects the renderer holds (render thread; 0 for none). */
    struct GlObjects
    {
        GLuint programs[2], textures[3], frameBuffers[2], buffers[4];
    };
    GlObjects glObjects() const;

    // Frames rendered so far and the time of the first one (high-resolution ticks, 0 before it);
    // written by the render thread only.
    std::atomic<std::int64_t> framesRendered { 0 };
    std::atomic<std::int64_t> firstFrameTicks { 0 };

private:
    /** The view and rate the time labels describe for a snapshot (null: none) in the present mode. */
    std::pair<ScopeView, double> timeLabelWindow (const KickScopeSnapshot* snapshot) const;
    /** Message thread: sets the two time labels' texts. */
    void applyTimeLabels (const juce::String& right, const juce::String& left);
    /** Runs fn on the message thread later, unless the component is gone by then. */
    void postToMessageThread (std::function<void (Oscilloscope2D&)> fn);
    void drawQuads (GLuint vertexBuffer, GLuint indexBuffer, int numFloats, int numIndices);

    juce::OpenGLContext context;
    std::unique_ptr<ShaderProgramWithUniforms> persistenceProgram;
    std::unique_ptr<ShaderProgramWithUniforms> colourProgram;
    juce::OpenGLTexture dataTexture;
    juce::OpenGLFrameBuffer frameBuffers[2];
    int pingPong = 0;
    GLuint buffers[4] {};
    std::uint32_t dataPixels[textureRows][numColumns] {};
    ScopeRingBuffer* ring;
    KickSlotTable* kickSlots;
    // The column builder holds the columns, band followers, row smoothers and `stillMode` (render thread;
    // the zoom handler reads `stillMode` on the message thread). On the heap: it is about 180 kB.
    std::unique_ptr<ScopeColumnBuilder> builder;
    std::string lastKickName;             // render thread only: the bytes of the name shown
    const double* hostRate;
    juce::Label titleLabel;
    juce::Label rightTimeLabel;
    juce::Label leftTimeLabel;
    float gridDispl = 0.0f;
    float gridSegm = 0.0f;
    int samplesPerColumnInt = 1;

    // Renderer state (ScopeRenderer.cpp). The clear colour and the refresh rate are read on the message
    // thread before the context attaches: the render thread never walks the look-and-feel chain, which
    // the editor's destructor takes apart while the render thread may still run.
    juce::Colour clearColour;
    scopegl::FramePacer framePacer;

    // The builder's calls when the picture switches between live and still (render thread).
    struct PictureSwitch : ScopeColumnBuilder::PictureSwitchListener
    {
        explicit PictureSwitch (Oscilloscope2D& s) : scope (s) {}
        void setTitleVisible (bool visible) override { scope.setTitleVisible (visible); }
        void updateTimeLabels() override { scope.updateTimeLabels(); }
        Oscilloscope2D& scope;
    };
    PictureSwitch pictureSwitch { *this };

    // Made on the message thread; the destructor clears it before detaching the context, so a posted
    // label change that arrives later does nothing.
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Oscilloscope2D)
};
