// A small LV2 host on lilv, for the tests: no JUCE, no GUI, no audio device. It loads plug-ins
// from LV2_PATH into one process, runs them in 256-frame cycles at 48 kHz paced to real time, and
// says on stdout (line-buffered) what comes out of them.
//
//   tollivane_lv2_test_host [--seconds S] [--set I ID=VALUE]... [--save-and-restore FROM TO AT]...
//                           [--editor I AT]... [--parent-window] [--kill-when-freeing PID US]
//                           [--runs N] URI...
//
//   URI...           plug-ins to load, one instance each, numbered from 0 in the order given (the
//                    same URI twice gives two instances)
//   --seconds S      how long to run, in seconds of audio (default 2; a fraction is allowed)
//   --set I ID=V     send instance I a patch:Set of its parameter ID (the part of the parameter's
//                    URI after the plug-in URI and its separator) to V, in the first cycle
//   --save-and-restore FROM TO AT
//                    at AT seconds of audio, before that cycle runs: save the state of instance
//                    FROM and restore it into instance TO (which may be FROM itself)
//   --editor I AT    at AT seconds of audio, open instance I's own UI (the one its bundle names, with
//                    instance access), idle it every cycle from then on and close it at the end
//                    (or before the instance's next --editor).
//                    Without --parent-window it is given no real parent window: only for a plug-in
//                    whose X display has gone, where its editor has nowhere to show anyway
//   --parent-window  open each editor inside a mapped X window of the host's own, on DISPLAY, as a
//                    plain host would: Xlib with its default handlers, no toolkit
//   --kill-when-freeing PID US
//                    send SIGKILL to PID (an X server) US microseconds after the host starts to
//                    deactivate and free the instances, or -US microseconds before it starts
//   --runs N         the whole run N times (default 1), each in a lilv world of its own that is
//                    freed at its end, as a host closes a session and opens another: after each,
//                    no plug-in library the run loaded may still be mapped in the process, and
//                    each instance must give the same output bits as in the first run, not silence
//
// Every audio input gets a 220 Hz sawtooth at -12 dBFS; a plug-in whose control input takes
// MIDI gets middle C every 0.5 s, released 0.25 s later. Output lines:
//
//   running <index> <uri>                 instance instantiated, connected and activated
//   value <index> <parameter id> <value>  a patch:Set the instance sent on its notify output
//   restored <to> from <from> at <second> a state restore, before the next cycle runs
//   cpu <second> <seconds>                after each whole second of audio: the processor time the
//                                         whole process has used so far (every thread's)
//   editor <index> at <second> opened=<0|1>
//                                         the UI's instantiate call returned, with a UI or none
//   level <index> <second> rms=<x> peak=<y> finite=<0|1>
//                                         each whole second of audio: the output's RMS and peak
//                                         over all its channels, and whether every sample was
//                                         finite (seconds counted from 0)
//   unloaded <index> after run <run>      (--runs) the instance's library is no longer mapped
//   done                                  all instances deactivated and freed
//
// Exits 0 at the end of the run, 1 with a message on stderr when a plug-in is not found, cannot
// be instantiated, has a port it cannot connect or a state cannot be saved, or a --runs check
// fails, 2 on bad arguments.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t framesPerSecond = 48000;
constexpr uint32_t blockLength = 256;
constexpr uint32_t atomCapacity = 65536;
constexpr uint32_t noteInterval = framesPerSecond / 4; // note-on and note-off take turns

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// urid:map and urid:unmap. The plug-ins may map from threads of their own.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (uris.size() + 1));
        if (added)
            uris.push_back (std::make_unique<std::string> (uri));
        return it->second;
    }

    const char* unmap (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID u) { return static_cast<UridMap*> (h)->unmap (u); } };

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // unmap hands out pointers into these
};

// Owns a node that lilv hands over.
struct Node
{
    explicit Node (LilvNode* n = nullptr) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};

struct Urids
{
    explicit Urids (UridMap& m)
        : atomChunk (m.map (LV2_ATOM__Chunk)), atomSequence (m.map (LV2_ATOM__Sequence)),
          atomObject (m.map (LV2_ATOM__Object)), atomBlank (m.map (LV2_ATOM__Blank)),
          atomFloat (m.map (LV2_ATOM__Float)), atomDouble (m.map (LV2_ATOM__Double)),
          atomInt (m.map (LV2_ATOM__Int)), atomLong (m.map (LV2_ATOM__Long)), atomBool (m.map (LV2_ATOM__Bool)),
          atomUrid (m.map (LV2_ATOM__URID)), midiEvent (m.map (LV2_MIDI__MidiEvent)),
          patchSet (m.map (LV2_PATCH__Set)), patchProperty (m.map (LV2_PATCH__property)),
          patchValue (m.map (LV2_PATCH__value)), maxBlockLength (m.map (LV2_BUF_SIZE__maxBlockLength)),
          minBlockLength (m.map (LV2_BUF_SIZE__minBlockLength)),
          nominalBlockLength (m.map (LV2_BUF_SIZE__nominalBlockLength)),
          sequenceSize (m.map (LV2_BUF_SIZE__sequenceSize))
    {
    }

    LV2_URID atomChunk, atomSequence, atomObject, atomBlank, atomFloat, atomDouble, atomInt, atomLong,
        atomBool, atomUrid, midiEvent, patchSet, patchProperty, patchValue, maxBlockLength, minBlockLength,
        nominalBlockLength, sequenceSize;
};

struct PendingSet
{
    LV2_URID property;
    float value;
};

// An atom sequence buffer, aligned as atoms must be.
struct AtomBuffer
{
    std::vector<uint64_t> storage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
};

// A plug-in's own UI, opened through its descriptor as a host's UI library would.
struct Editor
{
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;

    ~Editor()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
    }
};

struct Instance
{
    int index = 0;
    std::string uri;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;

    std::vector<std::vector<float>> audioInputs, audioOutputs;
    std::vector<float> controls;                  // one per port; only control ports' are used
    std::vector<std::string> symbols;             // one per port
    std::vector<bool> isControlInput;             // one per port
    std::vector<std::unique_ptr<AtomBuffer>> atomInputs, atomOutputs;
    bool takesMidi = false;                       // the first atom input supports MIDI events
    std::vector<PendingSet> pendingSets;
    LV2_URID floatType = 0;                       // for the state callbacks, which get only this

    std::unique_ptr<Editor> editor;

    double sumOfSquares = 0.0;
    float peak = 0.0f;
    bool finite = true;
    uint64_t samplesMeasured = 0;

    // The whole run's output: its bits (FNV-1a) and its peak, NaN once a sample was not finite.
    uint64_t digest = 14695981039346656037u;
    float runPeak = 0.0f;
};

// What --runs compares and checks of an instance's run.
struct RunResult
{
    std::string library; // the canonical path of the plug-in's library
    uint64_t digest;
    float peak;
};

// A parameter's id: its URI after the plug-in's URI and one separator character.
std::string parameterId (const std::string& pluginUri, const char* parameterUri)
{
    const std::string uri = parameterUri != nullptr ? parameterUri : "";
    if (uri.size() > pluginUri.size() + 1 && uri.compare (0, pluginUri.size(), pluginUri) == 0)
        return uri.substr (pluginUri.size() + 1);
    return uri;
}

class Host
{
public:
    Host() : urids (uridMap)
    {
        world = lilv_world_new();
        useAbsoluteLv2Path();
        lilv_world_load_all (world); // LV2_PATH, when set, is the whole search path

        audioPort.node = lv2 (LV2_CORE__AudioPort);
        controlPort.node = lv2 (LV2_CORE__ControlPort);
        atomPort.node = lv2 (LV2_ATOM__AtomPort);
        inputPort.node = lv2 (LV2_CORE__InputPort);
        outputPort.node = lv2 (LV2_CORE__OutputPort);
        connectionOptional.node = lv2 (LV2_CORE__connectionOptional);
        minimumSize.node = lv2 (LV2_RESIZE_PORT__minimumSize);
        midiEventNode.node = lv2 (LV2_MIDI__MidiEvent);
        patchWritable.node = lv2 (LV2_PATCH__writable);

        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.minBlockLength, sizeof (int32_t), urids.atomInt, &blockLengthValue },
            { LV2_OPTIONS_INSTANCE, 0, urids.maxBlockLength, sizeof (int32_t), urids.atomInt, &blockLengthValue },
            { LV2_OPTIONS_INSTANCE, 0, urids.nominalBlockLength, sizeof (int32_t), urids.atomInt, &blockLengthValue },
            { LV2_OPTIONS_INSTANCE, 0, urids.sequenceSize, sizeof (int32_t), urids.atomInt, &sequenceSizeValue },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        featureStorage = {
            { LV2_URID__map, &uridMap.mapFeature },
            { LV2_URID__unmap, &uridMap.unmapFeature },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            { LV2_BUF_SIZE__fixedBlockLength, nullptr },
            { LV2_BUF_SIZE__powerOf2BlockLength, nullptr },
        };
        for (auto& feature : featureStorage)
            features.push_back (&feature);
        features.push_back (nullptr);

        lv2_atom_forge_init (&forge, &uridMap.mapFeature);
    }

    ~Host()
    {
        freeInstances();
        // The nodes go before the world that made them.
        for (auto* node : { &audioPort, &controlPort, &atomPort, &inputPort, &outputPort, &connectionOptional,
                            &minimumSize, &midiEventNode, &patchWritable })
        {
            lilv_node_free (node->node);
            node->node = nullptr;
        }
        lilv_world_free (world);
    }

    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    void freeInstances()
    {
        for (auto& inst : instances)
        {
            // A UI goes before the plug-in it reaches into.
            inst->editor.reset();
            if (inst->instance != nullptr)
            {
                if (inst->active)
                    lilv_instance_deactivate (inst->instance);
                lilv_instance_free (inst->instance);
            }
        }
        instances.clear();

        if (parentDisplay != nullptr)
        {
            XCloseDisplay (parentDisplay);
            parentDisplay = nullptr;
        }
    }

    // The editors' parent from now on: a window of the host's own connection.
    void useParentWindow()
    {
        parentDisplay = XOpenDisplay (nullptr);
        if (parentDisplay == nullptr)
            throw Failure ("could not open the X display for the editors' parent window");
        parentWindow = XCreateSimpleWindow (parentDisplay, DefaultRootWindow (parentDisplay), 0, 0, 400, 600, 0, 0, 0);
        XMapWindow (parentDisplay, parentWindow);
        XSync (parentDisplay, False);
    }

    void load (const std::string& uri)
    {
        auto inst = std::make_unique<Instance>();
        inst->index = static_cast<int> (instances.size());
        inst->uri = uri;
        inst->floatType = urids.atomFloat;

        const Node uriNode (lv2 (uri.c_str()));
        inst->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode.node);
        if (inst->plugin == nullptr)
            throw Failure ("plug-in not found in LV2_PATH: " + uri);

        // Kept from here on, so that whatever follows fails, the destructor frees it.
        instances.push_back (std::move (inst));
        auto& loaded = *instances.back();

        loaded.instance = lilv_plugin_instantiate (loaded.plugin, sampleRate, features.data());
        if (loaded.instance == nullptr)
            throw Failure ("could not instantiate " + uri + missingFeatures (loaded));

        connectPorts (loaded);
        lilv_instance_activate (loaded.instance);
        loaded.active = true;
        std::printf ("running %d %s\n", loaded.index, uri.c_str());
    }

    std::vector<RunResult> results() const
    {
        std::vector<RunResult> all;
        for (const auto& inst : instances)
        {
            char* file = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (inst->plugin)), nullptr);
            std::error_code error;
            auto library = file != nullptr ? std::filesystem::canonical (file, error).string() : std::string();
            lilv_free (file);
            all.push_back ({ std::move (library), inst->digest, inst->runPeak });
        }
        return all;
    }

    Instance& instance (int index)
    {
        if (index < 0 || static_cast<size_t> (index) >= instances.size())
            throw UsageError ("no instance " + std::to_string (index));
        return *instances[static_cast<size_t> (index)];
    }

    // The parameter's URID, from the plug-in's patch:writable list.
    LV2_URID parameterUrid (const Instance& inst, const std::string& id)
    {
        LilvNodes* writable = lilv_plugin_get_value (inst.plugin, patchWritable.node);
        LV2_URID urid = 0;
        LILV_FOREACH (nodes, i, writable)
        {
            const auto* uri = lilv_node_as_uri (lilv_nodes_get (writable, i));
            if (parameterId (inst.uri, uri) == id)
                urid = uridMap.map (uri);
        }
        lilv_nodes_free (writable);
        if (urid == 0)
            throw UsageError (inst.uri + " has no writable parameter " + id);
        return urid;
    }

    void saveAndRestore (int from, int to, double at)
    {
        auto& source = instance (from);
        auto& target = instance (to);
        LilvState* state = lilv_state_new_from_instance (source.plugin, source.instance, &uridMap.mapFeature, nullptr,
                                                         nullptr, nullptr, nullptr, getPortValue, &source,
                                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        if (state == nullptr)
            throw Failure ("could not save the state of instance " + std::to_string (from));

        lilv_state_restore (state, target.instance, setPortValue, &target, 0, features.data());
        lilv_state_free (state);
        std::printf ("restored %d from %d at %g\n", to, from, at);
    }

    void openEditor (int index, double at)
    {
        auto& inst = instance (index);
        LilvUIs* uis = lilv_plugin_get_uis (inst.plugin);
        const LilvUI* ui = lilv_uis_size (uis) > 0 ? lilv_uis_get (uis, lilv_uis_begin (uis)) : nullptr;
        if (ui == nullptr)
        {
            lilv_uis_free (uis);
            throw Failure (inst.uri + " names no UI");
        }

        const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
        char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        lilv_uis_free (uis);
        const std::string binaryPath = binary != nullptr ? binary : "";
        const std::string bundlePath = bundle != nullptr ? bundle : "";
        lilv_free (binary);
        lilv_free (bundle);

        // One UI an instance at a time, as hosts do: JUCE hands every UI of an instance the one
        // editor it has.
        inst.editor.reset();
        auto editor = std::make_unique<Editor>();
        editor->library = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (editor->library == nullptr)
            throw Failure ("could not open the UI library " + binaryPath);
        using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
        auto* descriptorOf = reinterpret_cast<DescriptorFunction> (dlsym (editor->library, "lv2ui_descriptor"));
        for (uint32_t i = 0; descriptorOf != nullptr && editor->descriptor == nullptr; ++i)
        {
            const auto* descriptor = descriptorOf (i);
            if (descriptor == nullptr)
                break;
            if (uiUri == descriptor->URI)
                editor->descriptor = descriptor;
        }
        if (editor->descriptor == nullptr)
            throw Failure (binaryPath + " has no UI " + uiUri);

        // Without a window of ours, any non-null parent does where the plug-in has no display.
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (inst.instance) };
        const auto parentHandle = parentDisplay != nullptr ? static_cast<uintptr_t> (parentWindow) : uintptr_t { 1 };
        const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (parentHandle) };
        const LV2_Feature map { LV2_URID__map, &uridMap.mapFeature };
        const LV2_Feature unmap { LV2_URID__unmap, &uridMap.unmapFeature };
        const LV2_Feature* uiFeatures[] { &instanceAccess, &parent, &map, &unmap, nullptr };

        LV2UI_Widget widget = nullptr;
        editor->handle = editor->descriptor->instantiate (editor->descriptor, inst.uri.c_str(), bundlePath.c_str(),
                                                          ignoreUiWrite, &inst, &widget, uiFeatures);
        if (editor->handle != nullptr && editor->descriptor->extension_data != nullptr)
            editor->idle = static_cast<const LV2UI_Idle_Interface*> (editor->descriptor->extension_data (LV2_UI__idleInterface));
        std::printf ("editor %d at %g opened=%d\n", index, at, editor->handle != nullptr ? 1 : 0);
        inst.editor = std::move (editor);
    }

    // One cycle of every instance, starting at the given frame.
    void runCycle (uint64_t firstFrame)
    {
        for (auto& inst : instances)
        {
            fillInputs (*inst, firstFrame);
            lilv_instance_run (inst->instance, blockLength);
            readNotifications (*inst);
            measure (*inst, firstFrame);

            if (inst->editor != nullptr && inst->editor->idle != nullptr)
                inst->editor->idle->idle (inst->editor->handle);
        }

        // The parent window's events are of no use here; read them so they do not pile up.
        while (parentDisplay != nullptr && XPending (parentDisplay) > 0)
        {
            XEvent event;
            XNextEvent (parentDisplay, &event);
        }
    }

private:
    // lilv takes a relative folder in LV2_PATH for a URI and crashes on it: give it absolute ones.
    void useAbsoluteLv2Path()
    {
        const char* path = std::getenv ("LV2_PATH");
        if (path == nullptr)
            return;

        std::string absolute, entry;
        std::istringstream entries (path);
        while (std::getline (entries, entry, ':'))
        {
            if (entry.empty())
                continue;
            if (entry[0] != '/' && entry[0] != '~')
                entry = std::filesystem::absolute (entry).string();
            absolute += (absolute.empty() ? "" : ":") + entry;
        }

        LilvNode* value = lilv_new_string (world, absolute.c_str());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, value);
        lilv_node_free (value);
    }

    // The features the plug-in requires that this host does not offer, for a failure message.
    std::string missingFeatures (const Instance& inst) const
    {
        std::string missing;
        LilvNodes* required = lilv_plugin_get_required_features (inst.plugin);
        LILV_FOREACH (nodes, i, required)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (required, i));
            if (std::none_of (featureStorage.begin(), featureStorage.end(), [&] (const LV2_Feature& f) { return uri == f.URI; }))
                missing += (missing.empty() ? " (it requires " : ", ") + uri;
        }
        lilv_nodes_free (required);
        return missing.empty() ? missing : missing + ", which this host lacks)";
    }

    void connectPorts (Instance& inst)
    {
        const auto numPorts = lilv_plugin_get_num_ports (inst.plugin);
        inst.controls.assign (numPorts, 0.0f);
        inst.symbols.resize (numPorts);
        inst.isControlInput.assign (numPorts, false);

        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (inst.plugin, p);
            inst.symbols[p] = lilv_node_as_string (lilv_port_get_symbol (inst.plugin, port));
            const bool input = lilv_port_is_a (inst.plugin, port, inputPort.node);
            const bool output = lilv_port_is_a (inst.plugin, port, outputPort.node);
            void* data = nullptr;

            if (lilv_port_is_a (inst.plugin, port, audioPort.node) && (input || output))
            {
                auto& buffers = input ? inst.audioInputs : inst.audioOutputs;
                buffers.emplace_back (blockLength, 0.0f);
                data = buffers.back().data();
            }
            else if (lilv_port_is_a (inst.plugin, port, controlPort.node) && (input || output))
            {
                LilvNode* def = nullptr;
                lilv_port_get_range (inst.plugin, port, &def, nullptr, nullptr);
                inst.controls[p] = input && def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
                inst.isControlInput[p] = input;
                data = &inst.controls[p];
            }
            else if (lilv_port_is_a (inst.plugin, port, atomPort.node) && (input || output))
            {
                const Node size (lilv_port_get (inst.plugin, port, minimumSize.node));
                if (size.node != nullptr && lilv_node_as_int (size.node) > static_cast<int> (atomCapacity))
                    throw Failure ("port " + inst.symbols[p] + " of " + inst.uri + " wants a larger buffer");

                auto& buffers = input ? inst.atomInputs : inst.atomOutputs;
                if (input && buffers.empty())
                    inst.takesMidi = lilv_port_supports_event (inst.plugin, port, midiEventNode.node);
                buffers.push_back (std::make_unique<AtomBuffer>());
                data = buffers.back()->sequence();
            }
            else if (! lilv_port_has_property (inst.plugin, port, connectionOptional.node))
            {
                throw Failure ("cannot connect port " + inst.symbols[p] + " of " + inst.uri);
            }

            lilv_instance_connect_port (inst.instance, p, data);
        }
    }

    void fillInputs (Instance& inst, uint64_t firstFrame)
    {
        for (auto& buffer : inst.audioInputs)
        {
            for (uint32_t i = 0; i < blockLength; ++i)
            {
                const auto phase = std::fmod (static_cast<double> (firstFrame + i) * 220.0 / sampleRate, 1.0);
                buffer[i] = static_cast<float> (0.25 * (2.0 * phase - 1.0));
            }
        }

        for (size_t a = 0; a < inst.atomInputs.size(); ++a)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inst.atomInputs[a]->sequence()), atomCapacity);
            LV2_Atom_Forge_Frame sequenceFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            if (a == 0)
            {
                for (const auto& set : inst.pendingSets)
                {
                    LV2_Atom_Forge_Frame objectFrame;
                    lv2_atom_forge_frame_time (&forge, 0);
                    lv2_atom_forge_object (&forge, &objectFrame, 0, urids.patchSet);
                    lv2_atom_forge_key (&forge, urids.patchProperty);
                    lv2_atom_forge_urid (&forge, set.property);
                    lv2_atom_forge_key (&forge, urids.patchValue);
                    lv2_atom_forge_float (&forge, set.value);
                    lv2_atom_forge_pop (&forge, &objectFrame);
                }
                inst.pendingSets.clear();

                if (inst.takesMidi)
                {
                    for (auto step = (firstFrame + noteInterval - 1) / noteInterval; step * noteInterval < firstFrame + blockLength; ++step)
                    {
                        const bool on = step % 2 == 0;
                        const uint8_t message[3] { static_cast<uint8_t> (on ? 0x90 : 0x80), 60, static_cast<uint8_t> (on ? 100 : 0) };
                        lv2_atom_forge_frame_time (&forge, static_cast<int64_t> (step * noteInterval - firstFrame));
                        lv2_atom_forge_atom (&forge, sizeof (message), urids.midiEvent);
                        lv2_atom_forge_write (&forge, message, sizeof (message));
                    }
                }
            }

            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }

        // The plug-in may write this much into each notify buffer.
        for (auto& buffer : inst.atomOutputs)
        {
            auto* sequence = buffer->sequence();
            sequence->atom.type = urids.atomChunk;
            sequence->atom.size = atomCapacity - sizeof (LV2_Atom);
        }
    }

    void readNotifications (Instance& inst)
    {
        for (auto& buffer : inst.atomOutputs)
        {
            const auto* sequence = buffer->sequence();
            if (sequence->atom.type != urids.atomSequence || sequence->atom.size > atomCapacity - sizeof (LV2_Atom))
                continue;

            for (const auto* event = lv2_atom_sequence_begin (&sequence->body);
                 ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
                 event = lv2_atom_sequence_next (event))
            {
                if (event->body.type != urids.atomObject && event->body.type != urids.atomBlank)
                    continue;

                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (object->body.otype != urids.patchSet)
                    continue;

                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                LV2_Atom_Object_Query query[] { { urids.patchProperty, &property },
                                                { urids.patchValue, &value },
                                                LV2_ATOM_OBJECT_QUERY_END };
                lv2_atom_object_query (object, query);

                if (property == nullptr || property->type != urids.atomUrid || value == nullptr)
                    continue;

                const auto id = parameterId (inst.uri, uridMap.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body));
                std::printf ("value %d %s %.7g\n", inst.index, id.c_str(), numberOf (*value));
            }
        }
    }

    double numberOf (const LV2_Atom& atom) const
    {
        const void* body = &atom + 1;
        if (atom.type == urids.atomFloat && atom.size == sizeof (float))
            return *static_cast<const float*> (body);
        if (atom.type == urids.atomDouble && atom.size == sizeof (double))
            return *static_cast<const double*> (body);
        if ((atom.type == urids.atomInt || atom.type == urids.atomBool) && atom.size == sizeof (int32_t))
            return *static_cast<const int32_t*> (body);
        if (atom.type == urids.atomLong && atom.size == sizeof (int64_t))
            return static_cast<double> (*static_cast<const int64_t*> (body));
        return std::nan ("");
    }

    static void measure (Instance& inst, uint64_t firstFrame)
    {
        for (uint32_t i = 0; i < blockLength; ++i)
        {
            for (const auto& channel : inst.audioOutputs)
            {
                const auto sample = channel[i];
                uint32_t bits = 0;
                std::memcpy (&bits, &sample, sizeof (bits));
                inst.digest = (inst.digest ^ bits) * 1099511628211u;
                inst.runPeak = std::isfinite (sample) ? std::max (inst.runPeak, std::abs (sample)) : std::nanf ("");
                inst.finite = inst.finite && std::isfinite (sample);
                if (std::isfinite (sample))
                {
                    inst.sumOfSquares += static_cast<double> (sample) * sample;
                    inst.peak = std::max (inst.peak, std::abs (sample));
                }
                ++inst.samplesMeasured;
            }

            const auto frame = firstFrame + i + 1;
            if (frame % framesPerSecond == 0)
            {
                const auto rms = inst.samplesMeasured > 0 ? std::sqrt (inst.sumOfSquares / static_cast<double> (inst.samplesMeasured)) : 0.0;
                std::printf ("level %d %llu rms=%.6f peak=%.6f finite=%d\n", inst.index,
                             static_cast<unsigned long long> (frame / framesPerSecond - 1), rms,
                             static_cast<double> (inst.peak), inst.finite ? 1 : 0);
                inst.sumOfSquares = 0.0;
                inst.peak = 0.0f;
                inst.finite = true;
                inst.samplesMeasured = 0;
            }
        }
    }

    static void ignoreUiWrite (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

    static const void* getPortValue (const char* symbol, void* userData, uint32_t* size, uint32_t* type)
    {
        auto& inst = *static_cast<Instance*> (userData);
        for (size_t p = 0; p < inst.symbols.size(); ++p)
        {
            if (inst.isControlInput[p] && inst.symbols[p] == symbol)
            {
                *size = sizeof (float);
                *type = inst.floatType;
                return &inst.controls[p];
            }
        }
        *size = 0;
        *type = 0;
        return nullptr;
    }

    static void setPortValue (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
    {
        auto& inst = *static_cast<Instance*> (userData);
        if (type != inst.floatType || size != sizeof (float))
            return;
        for (size_t p = 0; p < inst.symbols.size(); ++p)
            if (inst.isControlInput[p] && inst.symbols[p] == symbol)
                std::memcpy (&inst.controls[p], value, sizeof (float));
    }

    LilvNode* lv2 (const char* uri) { return lilv_new_uri (world, uri); }

    UridMap uridMap;
    Urids urids;
    LilvWorld* world = nullptr;
    Node audioPort, controlPort, atomPort, inputPort, outputPort, connectionOptional, minimumSize, midiEventNode,
        patchWritable;

    int32_t blockLengthValue = static_cast<int32_t> (blockLength);
    int32_t sequenceSizeValue = static_cast<int32_t> (atomCapacity);
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> features;
    LV2_Atom_Forge forge;
    std::vector<std::unique_ptr<Instance>> instances;
    ::Display* parentDisplay = nullptr;
    ::Window parentWindow = 0;
};

struct Arguments
{
    double seconds = 2.0;
    struct Set { int index; std::string id; float value; };
    struct Restore { int from, to; double at; };
    struct EditorOpening { int index; double at; };
    std::vector<Set> sets;
    std::vector<Restore> restores;
    std::vector<EditorOpening> editors;
    bool parentWindow = false;
    int runs = 1;
    pid_t killPid = 0;
    long killMicroseconds = 0;
    std::vector<std::string> uris;
};

int integerArgument (const std::string& text)
{
    char* end = nullptr;
    const auto value = std::strtol (text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 1000)
        throw UsageError ("not an index: " + text);
    return static_cast<int> (value);
}

double numberArgument (const std::string& text)
{
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);
    if (text.empty() || *end != '\0' || ! std::isfinite (value))
        throw UsageError ("not a number: " + text);
    return value;
}

Arguments parseArguments (int argc, char** argv)
{
    Arguments args;
    const auto next = [&] (int& i) -> std::string {
        if (i + 1 >= argc)
            throw UsageError (std::string ("missing value after ") + argv[i]);
        return argv[++i];
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--seconds")
        {
            args.seconds = numberArgument (next (i));
            if (args.seconds <= 0.0 || args.seconds > 3600.0)
                throw UsageError ("--seconds must be in (0, 3600]");
        }
        else if (arg == "--set")
        {
            const auto index = integerArgument (next (i));
            const auto assignment = next (i);
            const auto equals = assignment.find ('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError ("--set wants ID=VALUE, not " + assignment);
            args.sets.push_back ({ index, assignment.substr (0, equals),
                                   static_cast<float> (numberArgument (assignment.substr (equals + 1))) });
        }
        else if (arg == "--save-and-restore")
        {
            const auto from = integerArgument (next (i));
            const auto to = integerArgument (next (i));
            const auto at = numberArgument (next (i));
            if (at < 0.0)
                throw UsageError ("--save-and-restore wants a time of 0 or more");
            args.restores.push_back ({ from, to, at });
        }
        else if (arg == "--editor")
        {
            const auto index = integerArgument (next (i));
            const auto at = numberArgument (next (i));
            if (at < 0.0)
                throw UsageError ("--editor wants a time of 0 or more");
            args.editors.push_back ({ index, at });
        }
        else if (arg == "--runs")
        {
            args.runs = integerArgument (next (i));
            if (args.runs < 1)
                throw UsageError ("--runs wants 1 or more");
        }
        else if (arg == "--parent-window")
        {
            args.parentWindow = true;
        }
        else if (arg == "--kill-when-freeing")
        {
            const auto pid = numberArgument (next (i));
            const auto microseconds = numberArgument (next (i));
            if (pid < 1 || pid != std::floor (pid) || std::abs (microseconds) > 1.0e7)
                throw UsageError ("--kill-when-freeing wants a process ID and up to 10 s in microseconds");
            args.killPid = static_cast<pid_t> (pid);
            args.killMicroseconds = static_cast<long> (microseconds);
        }
        else if (arg.rfind ("--", 0) == 0)
        {
            throw UsageError ("unknown option " + arg);
        }
        else
        {
            args.uris.push_back (arg);
        }
    }

    if (args.uris.empty())
        throw UsageError ("no plug-in URI given");

    for (const auto& restore : args.restores)
        if (restore.at >= args.seconds)
            throw UsageError ("a --save-and-restore at " + std::to_string (restore.at) + " s falls after the run");

    for (const auto& editor : args.editors)
        if (editor.at >= args.seconds)
            throw UsageError ("an --editor at " + std::to_string (editor.at) + " s falls after the run");

    std::stable_sort (args.restores.begin(), args.restores.end(),
                      [] (const Arguments::Restore& a, const Arguments::Restore& b) { return a.at < b.at; });
    std::stable_sort (args.editors.begin(), args.editors.end(),
                      [] (const Arguments::EditorOpening& a, const Arguments::EditorOpening& b) { return a.at < b.at; });
    return args;
}

void sleepUntil (const timespec& start, uint64_t frames)
{
    const auto nanoseconds = static_cast<uint64_t> (static_cast<double> (frames) * 1.0e9 / sampleRate);
    timespec deadline = start;
    deadline.tv_sec += static_cast<time_t> (nanoseconds / 1000000000u);
    deadline.tv_nsec += static_cast<long> (nanoseconds % 1000000000u);
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    {
    }
}

// Frees every instance with the X server killed at the moment asked for, measured from the start
// of the frees.
void freeWhileKilling (Host& host, pid_t pid, long microseconds)
{
    const auto pause = std::chrono::microseconds (std::abs (microseconds));

    if (microseconds < 0)
    {
        kill (pid, SIGKILL);
        std::this_thread::sleep_for (pause);
        host.freeInstances();
        return;
    }

    std::thread killer ([pid, pause] {
        std::this_thread::sleep_for (pause);
        kill (pid, SIGKILL);
    });
    host.freeInstances();
    killer.join();
}

// Whether the process maps the file at this canonical path.
bool isMapped (const std::string& path)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

// Returns what each instance played; the world and every instance are freed on return.
std::vector<RunResult> run (const Arguments& args)
{
    Host host;

    if (args.parentWindow)
        host.useParentWindow();

    for (const auto& uri : args.uris)
        host.load (uri);

    for (const auto& set : args.sets)
    {
        auto& inst = host.instance (set.index);
        inst.pendingSets.push_back ({ host.parameterUrid (inst, set.id), set.value });
    }
    for (const auto& restore : args.restores)
    {
        host.instance (restore.from);
        host.instance (restore.to);
    }
    for (const auto& editor : args.editors)
        host.instance (editor.index);

    const auto totalFrames = static_cast<uint64_t> (std::ceil (args.seconds * sampleRate));
    auto nextRestore = args.restores.begin();
    auto nextEditor = args.editors.begin();
    timespec start {};
    clock_gettime (CLOCK_MONOTONIC, &start);

    for (uint64_t frame = 0; frame < totalFrames; frame += blockLength)
    {
        for (; nextRestore != args.restores.end() && nextRestore->at * sampleRate <= static_cast<double> (frame); ++nextRestore)
            host.saveAndRestore (nextRestore->from, nextRestore->to, nextRestore->at);
        for (; nextEditor != args.editors.end() && nextEditor->at * sampleRate <= static_cast<double> (frame); ++nextEditor)
            host.openEditor (nextEditor->index, nextEditor->at);

        host.runCycle (frame);
        if ((frame + blockLength) / framesPerSecond > frame / framesPerSecond)
        {
            timespec used {};
            clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &used);
            std::printf ("cpu %llu %.3f\n", static_cast<unsigned long long> (frame / framesPerSecond),
                         static_cast<double> (used.tv_sec) + 1.0e-9 * static_cast<double> (used.tv_nsec));
        }
        std::fflush (stdout);
        sleepUntil (start, frame + blockLength);
    }

    if (args.killPid > 0)
        freeWhileKilling (host, args.killPid, args.killMicroseconds);

    return host.results();
}

void runAll (const Arguments& args)
{
    std::vector<RunResult> first;

    for (int r = 1; r <= args.runs; ++r)
    {
        const auto results = run (args);
        if (args.runs == 1)
            return;

        for (size_t i = 0; i < results.size(); ++i)
        {
            const auto& result = results[i];
            if (result.library.empty() || isMapped (result.library))
                throw Failure ("the library of instance " + std::to_string (i) + " (" + result.library
                               + ") is still mapped after run " + std::to_string (r)
                               + " freed its instances and lilv's world");
            std::printf ("unloaded %zu after run %d\n", i, r);

            if (! std::isfinite (result.peak) || result.peak < 0.01f)
                throw Failure ("instance " + std::to_string (i) + " played silence or a sample not finite in run "
                               + std::to_string (r));
            if (r > 1 && result.digest != first[i].digest)
                throw Failure ("instance " + std::to_string (i) + " played other bits in run " + std::to_string (r)
                               + " than in the first");
        }

        if (r == 1)
            first = results;
    }
}
} // namespace

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);

    try
    {
        runAll (parseArguments (argc, argv));
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "tollivane_lv2_test_host: %s\n", e.what());
        return 2;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "tollivane_lv2_test_host: %s\n", e.what());
        return 1;
    }

    std::printf ("done\n");
    return 0;
}
