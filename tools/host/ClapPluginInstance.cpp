/*
 * Hosts a CLAP plug-in as a JUCE AudioPluginInstance. load opens the module, initialises its
 * entry, creates the factory's first plug-in with a host structure whose host_data is a
 * HostServices, and reads its output audio ports and input note ports; the constructor then
 * fetches the params, state and latency extensions (and the X11 GUI on Linux) and builds the
 * parameter tree. prepareToPlay activates and starts processing, and releaseResources undoes that
 * in reverse order. Parameter changes wait in pendingValues: they go out through params->flush
 * while the plug-in is not processing, and otherwise as events at the start of the next
 * processBlock. The shared Library keeps the module open as long as any instance holds it.
 */
#include "ClapPluginInstance.h"

#include <cstring>
#include <map>
#include <set>

namespace zarnhost
{

// The module stays loaded, and its entry initialised, while any plug-in made from it lives.
struct ClapPluginInstance::Library
{
    juce::DynamicLibrary module;
    // Set only after init succeeded, so deinit is only ever paired with a successful init.
    const clap_plugin_entry* entry = nullptr;

    // The destructor body runs before the members are destroyed, so deinit happens while the
    // module is still open.
    ~Library()
    {
        if (entry != nullptr)
            entry->deinit();
    }
};

class ClapPluginInstance::Parameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    Parameter (ClapPluginInstance& ownerIn, const clap_param_info& infoIn) : owner (ownerIn), info (infoIn) {}

    // The value starts as the default, so if get_value writes nothing the default is what gets
    // reported; these objects exist only when params is non-null.
    float getValue() const override
    {
        double value = info.default_value;
        owner.params->get_value (owner.plugin, info.id, &value);
        return normalise (value);
    }
    // Converts to the plug-in's own range and queues the change; nothing is sent directly from
    // here.
    void setValue (float newValue) override { owner.sendParameterValue (info.id, denormalise (newValue)); }
    float getDefaultValue() const override { return normalise (info.default_value); }
    juce::String getName (int maximumLength) const override { return juce::String (info.name).substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float normalised, int maximumLength) const override
    {
        char text[CLAP_NAME_SIZE] = {};
        // When the plug-in has no text for the value, the plain number is shown instead.
        if (! owner.params->value_to_text (owner.plugin, info.id, denormalise (normalised), text, sizeof (text)))
            return juce::String (denormalise (normalised));
        return juce::String (juce::CharPointer_UTF8 (text)).substring (0, maximumLength);
    }
    float getValueForText (const juce::String& text) const override
    {
        double value = info.default_value;
        owner.params->text_to_value (owner.plugin, info.id, text.toRawUTF8(), &value);
        return normalise (value);
    }
    int getNumSteps() const override
    {
        // A stepped parameter from 0 to 3 reports 4 steps; a continuous one keeps the framework's
        // default.
        return isDiscrete() ? (int) (info.max_value - info.min_value) + 1 : AudioProcessorParameter::getNumSteps();
    }
    bool isDiscrete() const override { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }
    bool isAutomatable() const override { return (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0; }
    juce::String getParameterID() const override { return juce::String (info.id); }

    const clap_param_info& getInfo() const { return info; }

private:
    float normalise (double value) const
    {
        // The range from -12 to 12 maps 0 to 0.5; an empty or inverted range maps every value to
        // 0.
        const double span = info.max_value - info.min_value;
        return span > 0.0 ? (float) ((value - info.min_value) / span) : 0.0f;
    }
    // The inverse of normalise: with the same range, 0.5 gives 0.
    double denormalise (float normalised) const { return info.min_value + (double) normalised * (info.max_value - info.min_value); }

    ClapPluginInstance& owner;
    clap_param_info info;
};

// What the host offers the plug-in on the main thread: timers, and file descriptors watched for input, both
// served by this process's message loop. On Linux the plug-in's own framework runs its message loop (its
// editor's X events and repaints) through them. Between calls the host offers nothing else.
struct ClapPluginInstance::HostServices
{
    struct CallbackTimer final : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override { callback(); }
    };

    // Any descriptors still watched are unregistered here; the timers stop as the map destroys
    // them.
    ~HostServices()
    {
       #if JUCE_LINUX
        for (const auto fd : fds)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
       #endif
    }

    // The timer and descriptor tables are static and shared by every instance; host_data tells the
    // callbacks which instance a call is for. Other platforms are offered no extensions.
    static const void* extension (const clap_host*, const char* id)
    {
       #if JUCE_LINUX
        static const clap_host_timer_support timerSupport { &registerTimer, &unregisterTimer };
        static const clap_host_posix_fd_support fdSupport { &registerFd, &modifyFd, &unregisterFd };
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &timerSupport;
        if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
            return &fdSupport;
       #else
        juce::ignoreUnused (id);
       #endif
        return nullptr;
    }

    // Cleared by the instance's destructor, so a timer or descriptor event after destroy reaches
    // nothing.
    const clap_plugin* plugin = nullptr; // set once created; nothing is called back before that
    std::map<clap_id, std::unique_ptr<CallbackTimer>> timers;
    // Only ever counts up, so an id is never handed out twice, even after it has been
    // unregistered.
    clap_id nextTimer = 0;
    std::set<int> fds;

private:
    // host_data is the HostServices pointer that load stores in the clap_host.
    static HostServices& of (const clap_host* host) { return *static_cast<HostServices*> (host->host_data); }

   #if JUCE_LINUX
    static bool registerTimer (const clap_host* host, uint32_t periodMs, clap_id* id)
    {
        auto& services = of (host);
        auto timer = std::make_unique<CallbackTimer>();
        const auto timerId = services.nextTimer++;
        // Capturing services by reference is enough because the timer is owned by services and
        // dies with it.
        timer->callback = [&services, timerId]
        {
            if (services.plugin == nullptr)
                return;
            if (const auto* t = static_cast<const clap_plugin_timer_support*> (
                    services.plugin->get_extension (services.plugin, CLAP_EXT_TIMER_SUPPORT)))
                t->on_timer (services.plugin, timerId);
        };
        // A period of 0 ms runs as 1 ms.
        timer->startTimer ((int) juce::jmax (1u, periodMs));
        services.timers[timerId] = std::move (timer);
        *id = timerId;
        return true;
    }

    // Erasing destroys the timer, which stops it; an unknown id returns false.
    static bool unregisterTimer (const clap_host* host, clap_id id) { return of (host).timers.erase (id) > 0; }

    static bool registerFd (const clap_host* host, int fd, clap_posix_fd_flags_t flags)
    {
        auto& services = of (host);
        // Only read-watching is served, and a descriptor already registered is refused.
        if ((flags & CLAP_POSIX_FD_READ) == 0 || services.fds.count (fd) > 0)
            return false;
        juce::LinuxEventLoop::registerFdCallback (fd, [&services] (int readyFd)
        {
            if (services.plugin == nullptr)
                return;
            if (const auto* f = static_cast<const clap_plugin_posix_fd_support*> (
                    services.plugin->get_extension (services.plugin, CLAP_EXT_POSIX_FD_SUPPORT)))
                f->on_fd (services.plugin, readyFd, CLAP_POSIX_FD_READ);
        });
        services.fds.insert (fd);
        return true;
    }

    // Reports success while read is still requested, but the registration itself stays the same.
    static bool modifyFd (const clap_host*, int, clap_posix_fd_flags_t flags) { return (flags & CLAP_POSIX_FD_READ) != 0; }

    static bool unregisterFd (const clap_host* host, int fd)
    {
        auto& services = of (host);
        if (services.fds.erase (fd) == 0)
            return false;
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        return true;
    }
   #endif
};

namespace
{
// Serves the restart, process and callback requests, all of which this host ignores.
void ignoreRequest (const clap_host*) {}

// Any channel count other than 1 or 2, including 0, becomes a discrete set of that size.
juce::AudioChannelSet channelSetFor (uint32_t channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono()
         : channels == 2 ? juce::AudioChannelSet::stereo()
                         : juce::AudioChannelSet::discreteChannels ((int) channels);
}

// An event list over a vector of event pointers, sorted by time by the caller.
struct InputEvents
{
    // The pointers are not owned: the events they point to must live until the plug-in's call
    // returns.
    std::vector<const clap_event_header*> events;
    // ctx is this object's address, so the list only works for as long as this object stays where
    // it is.
    clap_input_events list { this, &size, &get };

    static uint32_t size (const clap_input_events* list)
    {
        return (uint32_t) static_cast<const InputEvents*> (list->ctx)->events.size();
    }
    static const clap_event_header* get (const clap_input_events* list, uint32_t index)
    {
        const auto& events = static_cast<const InputEvents*> (list->ctx)->events;
        // Returns null for an index past the end.
        return index < events.size() ? events[index] : nullptr;
    }
};

// This host reads nothing that the plug-in sends back.
bool dropOutputEvent (const clap_output_events*, const clap_event_header*) { return true; }
// The ctx is null because dropOutputEvent never reads it; every pushed event is accepted and
// discarded.
const clap_output_events noOutputEvents { nullptr, &dropOutputEvent };

struct OutputStream
{
    juce::MemoryBlock& block;
    clap_ostream stream { this, &write };

    static int64_t write (const clap_ostream* stream, const void* buffer, uint64_t size)
    {
        // Takes every byte offered and reports the full size back, so the plug-in never sees a
        // short write.
        static_cast<OutputStream*> (stream->ctx)->block.append (buffer, (size_t) size);
        return (int64_t) size;
    }
};

// Hands the bytes out in small pieces, as a host reading from a file may.
struct InputStream
{
    const char* data;
    size_t size;
    size_t position = 0;
    clap_istream stream { this, &read };

    static int64_t read (const clap_istream* stream, void* buffer, uint64_t size)
    {
        auto& self = *static_cast<InputStream*> (stream->ctx);
        // Hands out at most 1000 bytes per call: a 2500-byte state arrives as 1000, 1000 and 500,
        // then 0 marks the end.
        const auto n = (size_t) juce::jmin<uint64_t> (size, 1000, self.size - self.position);
        std::memcpy (buffer, self.data + self.position, n);
        self.position += n;
        return (int64_t) n;
    }
};
} // namespace

std::unique_ptr<ClapPluginInstance> ClapPluginInstance::load (const juce::File& module, juce::String& error)
{
    // Every failure below returns with this pointer released, which calls deinit (once the entry
    // is set) and closes the module.
    auto library = std::make_shared<Library>();
    if (! library->module.open (module.getFullPathName()))
    {
        error = "cannot load " + module.getFullPathName();
        return nullptr;
    }
    const auto* entry = static_cast<const clap_plugin_entry*> (library->module.getFunction ("clap_entry"));
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version)
        || ! entry->init (module.getFullPathName().toRawUTF8()))
    {
        error = module.getFullPathName() + " has no usable clap_entry";
        return nullptr;
    }
    library->entry = entry;

    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count (factory) == 0)
    {
        error = "no plug-in found in " + module.getFullPathName();
        return nullptr;
    }
    // Only the first plug-in in the factory is hosted.
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);

    // The plug-in keeps the host structure's address: the instance owns it until the plug-in is destroyed.
    auto services = std::make_unique<HostServices>();
    // Allocated on the heap so that its address stays the same when it moves into the instance.
    auto host = std::make_unique<clap_host>();
    *host = { CLAP_VERSION, services.get(), "zarn-host", "ZARN", "", "1.0.0", &HostServices::extension,
              &ignoreRequest, &ignoreRequest, &ignoreRequest };
    const auto* plugin = factory->create_plugin (factory, host.get(), descriptor->id);
    // Stored before init so that timers or descriptors registered during init already reach the
    // plug-in.
    services->plugin = plugin;
    if (plugin == nullptr || ! plugin->init (plugin))
    {
        // A plug-in that was created but failed init is destroyed here, because no instance will
        // own it.
        if (plugin != nullptr)
            plugin->destroy (plugin);
        error = "the plug-in " + juce::String (descriptor->id) + " could not be created";
        return nullptr;
    }

    // Only output ports become buses; names holds one entry per bus added, and its size sets how
    // many output buffers processBlock passes.
    BusesProperties buses;
    std::vector<juce::String> names;
    if (const auto* ports = static_cast<const clap_plugin_audio_ports*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS)))
    {
        for (uint32_t i = 0; i < ports->count (plugin, false); ++i)
        {
            clap_audio_port_info info {};
            if (ports->get (plugin, i, false, &info))
            {
                buses.addBus (false, info.name, channelSetFor (info.channel_count), true);
                names.emplace_back (info.name);
            }
        }
    }
    // The first input note port decides the dialect: CLAP note events if it supports them, MIDI
    // otherwise.
    int noteInputs = 0;
    auto dialect = NoteDialect::midi;
    if (const auto* notes = static_cast<const clap_plugin_note_ports*> (plugin->get_extension (plugin, CLAP_EXT_NOTE_PORTS)))
    {
        noteInputs = (int) notes->count (plugin, true);
        clap_note_port_info info {};
        if (noteInputs > 0 && notes->get (plugin, 0, true, &info) && (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) != 0)
            dialect = NoteDialect::clap;
    }

    std::unique_ptr<ClapPluginInstance> instance (
        new ClapPluginInstance (library, std::move (services), std::move (host), plugin, buses, std::move (names),
                                noteInputs));
    instance->setNoteDialect (dialect);
    return instance;
}

ClapPluginInstance::ClapPluginInstance (std::shared_ptr<Library> libraryIn, std::unique_ptr<HostServices> servicesIn,
                                        std::unique_ptr<clap_host> hostIn, const clap_plugin* pluginIn,
                                        const BusesProperties& buses, std::vector<juce::String> busNamesIn,
                                        int noteInputsIn)
    : AudioPluginInstance (buses), library (std::move (libraryIn)), services (std::move (servicesIn)),
      host (std::move (hostIn)), plugin (pluginIn), busNames (std::move (busNamesIn)), noteInputs (noteInputsIn)
{
    // Any of these can be null; every use checks first.
    params = static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    latency = static_cast<const clap_plugin_latency*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
   #if JUCE_LINUX
    gui = static_cast<const clap_plugin_gui*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
    // On Linux the editor is offered only when the plug-in can embed itself into an X11 window.
    if (gui != nullptr && ! gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false))
        gui = nullptr;
   #endif
    readParameters();
}

ClapPluginInstance::~ClapPluginInstance()
{
    // CLAP wants the plug-in stopped and deactivated before destroy; the flags make this do
    // nothing if it never ran.
    releaseResources();
    plugin->destroy (plugin);
    // Any timer or descriptor event that fires after this point returns at once.
    services->plugin = nullptr;
}

//==============================================================================
/** The plug-in's GUI embedded in a component: once the component is on the desktop, the plug-in's window
    becomes a child of its native window. */
class ClapPluginInstance::Editor final : public juce::AudioProcessorEditor
{
public:
    Editor (ClapPluginInstance& owner, const clap_plugin* p, const clap_plugin_gui* g)
        : AudioProcessorEditor (owner), plugin (p), gui (g)
    {
        uint32_t width = 0, height = 0;
        // A plug-in that gives no size gets 100 by 100.
        if (! gui->get_size (plugin, &width, &height))
            width = height = 100;
        setSize ((int) width, (int) height);
    }

    ~Editor() override
    {
        // Hides only what was shown, but always destroys, because createEditor made the GUI before
        // this object existed.
        if (shown)
            gui->hide (plugin);
        gui->destroy (plugin);
    }

    void parentHierarchyChanged() override
    {
        auto* peer = getPeer();
        // Attaches once, as soon as a native window exists; a failed set_parent leaves attached
        // false, so the next change tries again.
        if (attached || peer == nullptr)
            return;
        clap_window window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = (clap_xwnd) (juce::pointer_sized_uint) peer->getNativeHandle();
        attached = gui->set_parent (plugin, &window);
        shown = attached && gui->show (plugin);
    }

private:
    const clap_plugin* plugin;
    const clap_plugin_gui* gui;
    bool attached = false, shown = false;
};

bool ClapPluginInstance::hasEditor() const { return gui != nullptr; }

juce::AudioProcessorEditor* ClapPluginInstance::createEditor()
{
    // Creates the GUI embedded, not floating, before the editor takes ownership of it.
    if (gui == nullptr || ! gui->create (plugin, CLAP_WINDOW_API_X11, false))
        return nullptr;
    return new Editor (*this, plugin, gui);
}

void ClapPluginInstance::readParameters()
{
    if (params == nullptr)
        return;
    juce::AudioProcessorParameterGroup tree;
    for (uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info info {};
        // Entries whose info cannot be read are skipped; the tree is flat.
        if (params->get_info (plugin, i, &info))
            tree.addChild (std::make_unique<Parameter> (*this, info));
    }
    setHostedParameterTree (std::move (tree));
}

void ClapPluginInstance::fillInPluginDescription (juce::PluginDescription& description) const
{
    const auto* d = plugin->desc;
    description.name = d->name;
    // Missing strings become empty, and the features join into the category, so "audio-effect" and
    // "compressor" give "audio-effect|compressor".
    description.descriptiveName = d->description != nullptr ? d->description : "";
    description.pluginFormatName = "CLAP";
    description.manufacturerName = d->vendor != nullptr ? d->vendor : "";
    description.version = d->version != nullptr ? d->version : "";
    description.fileOrIdentifier = d->id;
    const auto features = getFeatures();
    description.category = features.joinIntoString ("|");
    description.isInstrument = features.contains (CLAP_PLUGIN_FEATURE_INSTRUMENT);
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
}

juce::StringArray ClapPluginInstance::getFeatures() const
{
    juce::StringArray features;
    // Walks the null-terminated feature list; a null list gives no features.
    for (const char* const* f = plugin->desc->features; f != nullptr && *f != nullptr; ++f)
        features.add (*f);
    return features;
}

juce::String ClapPluginInstance::describeNoteInput() const
{
    const auto* notes = static_cast<const clap_plugin_note_ports*> (plugin->get_extension (plugin, CLAP_EXT_NOTE_PORTS));
    clap_note_port_info info {};
    if (notes == nullptr || notes->count (plugin, true) == 0 || ! notes->get (plugin, 0, true, &info))
        return "none";
    // Names each dialect bit that is set, so CLAP and MIDI together give "clap,midi".
    const auto dialects = [] (uint32_t set) {
        juce::StringArray names;
        for (const auto& [bit, name] : { std::pair<uint32_t, const char*> { CLAP_NOTE_DIALECT_CLAP, "clap" },
                                         { CLAP_NOTE_DIALECT_MIDI, "midi" },
                                         { CLAP_NOTE_DIALECT_MIDI_MPE, "midi-mpe" },
                                         { CLAP_NOTE_DIALECT_MIDI2, "midi2" } })
            if ((set & bit) != 0)
                names.add (name);
        return names.joinIntoString (",");
    };
    // The result looks like "\"name\" dialects=clap,midi preferred=clap".
    return "\"" + juce::String (info.name) + "\" dialects=" + dialects (info.supported_dialects)
           + " preferred=" + dialects (info.preferred_dialect);
}

const juce::String ClapPluginInstance::getName() const { return plugin->desc->name; }

bool ClapPluginInstance::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // A CLAP plug-in's ports are fixed here: only the layout it announced.
    return layout == getBusesLayout();
}

void ClapPluginInstance::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A second prepare therefore deactivates first and reactivates at the new rate and block size.
    releaseResources();
    // Asks for 1 to maximumBlockSize frames; if activation fails, the instance stays inactive and
    // processBlock outputs silence.
    if (! plugin->activate (plugin, sampleRate, 1, (uint32_t) maximumBlockSize))
        return;
    active = true;
    processing = plugin->start_processing (plugin);
    // Latency is asked for only after activation.
    if (latency != nullptr)
        setLatencySamples ((int) latency->get (plugin));
}

void ClapPluginInstance::releaseResources()
{
    // Stops processing before deactivating, the order CLAP requires.
    if (processing)
        plugin->stop_processing (plugin);
    processing = false;
    if (active)
        plugin->deactivate (plugin);
    active = false;
}

void ClapPluginInstance::sendParameterValue (clap_id id, double value)
{
    clap_event_param_value event {};
    // Time 0 with -1 for note, port, channel and key applies the value to the whole parameter, not
    // to one voice.
    event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    event.note_id = -1;
    event.port_index = event.channel = event.key = -1;
    event.value = value;
    pendingValues.push_back (event);
    // While processing, the change waits for the next processBlock; otherwise it is flushed at
    // once.
    if (! processing)
        flushParameters();
}

void ClapPluginInstance::flushParameters()
{
    if (params == nullptr || pendingValues.empty())
        return;
    // The pointers point into pendingValues, which stays unchanged until flush returns and is then
    // cleared.
    InputEvents in;
    for (const auto& e : pendingValues)
        in.events.push_back (&e.header);
    params->flush (plugin, &in.list, &noOutputEvents);
    pendingValues.clear();
}

void ClapPluginInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (! processing)
    {
        // An inactive plug-in yields silence, and queued changes stay queued.
        buffer.clear();
        return;
    }

    // Parameter changes first, at the block's start; then the MIDI in time order: notes as CLAP note
    // events or as MIDI events (the dialect), everything else as MIDI events.
    InputEvents in;
    for (const auto& e : pendingValues)
        in.events.push_back (&e.header);
    std::vector<clap_event_note> notes;
    std::vector<clap_event_midi> others;
    notes.reserve ((size_t) midi.getNumEvents());
    others.reserve ((size_t) midi.getNumEvents());
    std::vector<std::pair<int, const clap_event_header*>> timed;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        // Positions are kept inside the block: with 512 samples, position 600 becomes 511; an
        // empty block puts everything at 0.
        const auto time = (uint32_t) juce::jlimit (0, juce::jmax (0, n - 1), metadata.samplePosition);
        if (message.isNoteOnOrOff() && noteDialect == NoteDialect::clap)
        {
            clap_event_note note {};
            note.header = { sizeof (note), time, CLAP_CORE_EVENT_SPACE_ID,
                            (uint16_t) (message.isNoteOn() ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0 };
            note.note_id = -1;
            note.port_index = 0;
            // MIDI channels 1 to 16 become 0 to 15, and velocity 64 becomes about 0.504.
            note.channel = (int16_t) (message.getChannel() - 1);
            note.key = (int16_t) message.getNoteNumber();
            note.velocity = message.getVelocity() / 127.0;
            notes.push_back (note);
        }
        else if (metadata.numBytes <= 3)
        {
            clap_event_midi event {};
            event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
            std::memcpy (event.data, metadata.data, (size_t) metadata.numBytes);
            others.push_back (event);
        }
    }
    // Both vectors are complete before any pointer into them is taken.
    size_t noteIndex = 0, otherIndex = 0;
    // This pass repeats the first pass's tests so that each index walks its vector in step with
    // the MIDI order.
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOnOrOff() && noteDialect == NoteDialect::clap)
            in.events.push_back (&notes[noteIndex++].header);
        else if (metadata.numBytes <= 3)
            in.events.push_back (&others[otherIndex++].header);
    }

    // Cleared before the pointers are taken: taking them marks the buffer as written to.
    buffer.clear();
    std::vector<clap_audio_buffer> outputs (busNames.size());
    int channel = 0;
    // Buses take consecutive channels of the buffer: buses of 2 and 1 channels get channels 0 to 1
    // and channel 2. The plug-in gets no audio inputs.
    for (size_t bus = 0; bus < outputs.size(); ++bus)
    {
        const int channels = getChannelCountOfBus (false, (int) bus);
        outputs[bus] = {};
        outputs[bus].data32 = const_cast<float**> (buffer.getArrayOfWritePointers()) + channel;
        outputs[bus].channel_count = (uint32_t) channels;
        channel += channels;
    }

    clap_process process {};
    process.steady_time = steadyTime;
    process.frames_count = (uint32_t) n;
    process.audio_outputs = outputs.data();
    process.audio_outputs_count = (uint32_t) outputs.size();
    process.in_events = &in.list;
    process.out_events = &noOutputEvents;
    plugin->process (plugin, &process);
    // Counts the samples processed so far, so the plug-in sees a running sample clock.
    steadyTime += n;
    // The queued changes were delivered in this block's events, so they are not sent again.
    pendingValues.clear();
}

void ClapPluginInstance::getStateInformation (juce::MemoryBlock& block)
{
    // Left empty when the plug-in has no state extension; the result of save is not checked.
    block.reset();
    OutputStream out { block };
    if (state != nullptr)
        state->save (plugin, &out.stream);
}

void ClapPluginInstance::setStateInformation (const void* data, int size)
{
    // A negative size reads as no data.
    InputStream in { static_cast<const char*> (data), (size_t) juce::jmax (0, size) };
    if (state != nullptr)
        state->load (plugin, &in.stream);
}

} // namespace zarnhost
