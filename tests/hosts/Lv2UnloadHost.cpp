// A lilv host that lets its plug-ins go as a host does when it closes a session: it loads a
// plug-in, plays it, frees the instance and the whole lilv world, and then finds the plug-in's
// library no longer mapped; loaded again, the plug-in plays the same input to the same bits. A
// library that stays mapped keeps its memory for the rest of the process, and a rebuilt bundle is
// not picked up until the host restarts.
//
//   tollivane_lv2_unload_host [--with-display] URI...
//
// Each plug-in in turn, from LV2_PATH, twice. DISPLAY must name a display with no X server, so
// that the plug-ins have no display to guard; with --with-display, one whose X server answers, so
// that each plug-in connects to it, guards it and must still go when it is freed. Every audio
// input gets a 220 Hz sawtooth, a MIDI input two notes. Prints one line per load and exits 0; 1
// with a message on stderr at the first fault.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockLength = 256;
constexpr int cycles = 400; // about two seconds
constexpr uint32_t atomCapacity = 8192;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// urid:map and unmap, for one world's lifetime. Only this thread maps here.
struct UridMap
{
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID u) -> const char* {
                                      const auto& known = static_cast<UridMap*> (h)->uris;
                                      return u >= 1 && u <= known.size() ? known[u - 1].c_str() : nullptr;
                                  } };
};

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

// Fails unless an X server answers at DISPLAY (":N"), on its abstract or its file socket, as
// asked for.
void checkDisplay (bool wanted)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || display[0] != ':')
        throw Failure ("DISPLAY must be set to \":N\"");

    const std::string path = std::string ("/tmp/.X11-unix/X") + (display + 1);
    bool anyAnswered = false;
    for (const bool abstract : { true, false })
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy (address.sun_path + offset, path.c_str(), path.size());
        const auto length = static_cast<socklen_t> (offsetof (sockaddr_un, sun_path) + offset + path.size());

        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
        const bool answered = fd >= 0 && connect (fd, reinterpret_cast<sockaddr*> (&address), length) == 0;
        if (fd >= 0)
            close (fd);
        anyAnswered = anyAnswered || answered;
    }

    if (anyAnswered != wanted)
        throw Failure (std::string (wanted ? "no X server answers" : "an X server answers") + " at DISPLAY=" + display);
}

struct Played
{
    std::string library; // canonical path of the plug-in's library
    std::vector<float> output;
};

// Loads the plug-in into a world of its own, plays it, and frees everything lilv made.
Played loadAndPlay (const std::string& uri)
{
    Played played;
    UridMap uridMap;
    const LV2_URID atomInt = uridMap.map (LV2_ATOM__Int);
    const LV2_URID atomChunk = uridMap.map (LV2_ATOM__Chunk);
    const LV2_URID midiEvent = uridMap.map (LV2_MIDI__MidiEvent);
    int32_t blockLengthValue = blockLength, sequenceSizeValue = atomCapacity;
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &blockLengthValue },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &blockLengthValue },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &blockLengthValue },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSizeValue },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature map { LV2_URID__map, &uridMap.mapFeature };
    const LV2_Feature unmap { LV2_URID__unmap, &uridMap.unmapFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] { &map, &unmap, &optionsFeature, &bounded, nullptr };

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    std::vector<LilvNode*> nodes;
    auto node = [&] (const char* u) { return nodes.emplace_back (lilv_new_uri (world, u)); };
    LilvInstance* instance = nullptr;

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atomIn, atomOut; // uint64_t: atoms are 8-byte aligned
    int midiInput = -1;

    try
    {
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (uri.c_str()));
        if (plugin == nullptr)
            throw Failure ("plug-in not found in LV2_PATH: " + uri);

        char* file = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
        char resolved[PATH_MAX];
        const bool found = file != nullptr && realpath (file, resolved) != nullptr;
        lilv_free (file);
        if (! found)
            throw Failure ("no library file for " + uri);
        played.library = resolved;

        if (isMapped (played.library))
            throw Failure (played.library + " is mapped before it is loaded");
        instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
            throw Failure ("could not instantiate " + uri);
        if (! isMapped (played.library))
            throw Failure (played.library + " is loaded but not found in /proc/self/maps");

        auto* audioPort = node (LV2_CORE__AudioPort);
        auto* controlPort = node (LV2_CORE__ControlPort);
        auto* atomPort = node (LV2_ATOM__AtomPort);
        auto* inputPort = node (LV2_CORE__InputPort);
        auto* optional = node (LV2_CORE__connectionOptional);
        auto* midiNode = node (LV2_MIDI__MidiEvent);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.assign (numPorts, 0.0f);
        // Reserved whole, so that the buffers connected below never move.
        audioIn.reserve (numPorts);
        audioOut.reserve (numPorts);
        atomIn.reserve (numPorts);
        atomOut.reserve (numPorts);
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            const bool input = lilv_port_is_a (plugin, port, inputPort);
            void* data = nullptr;
            if (lilv_port_is_a (plugin, port, audioPort))
            {
                data = (input ? audioIn : audioOut).emplace_back (blockLength, 0.0f).data();
            }
            else if (lilv_port_is_a (plugin, port, controlPort))
            {
                LilvNode* def = nullptr;
                lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
                controls[p] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
                data = &controls[p];
            }
            else if (lilv_port_is_a (plugin, port, atomPort))
            {
                auto& buffers = input ? atomIn : atomOut;
                if (input && midiInput < 0 && lilv_port_supports_event (plugin, port, midiNode))
                    midiInput = static_cast<int> (buffers.size());
                data = buffers.emplace_back (atomCapacity / sizeof (uint64_t)).data();
            }
            else if (! lilv_port_has_property (plugin, port, optional))
            {
                throw Failure ("cannot connect port " + std::to_string (p) + " of " + uri);
            }
            lilv_instance_connect_port (instance, p, data);
        }

        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &uridMap.mapFeature);
        lilv_instance_activate (instance);
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            for (auto& buffer : audioIn)
                for (uint32_t i = 0; i < blockLength; ++i)
                {
                    const auto frame = static_cast<double> (static_cast<uint32_t> (cycle) * blockLength + i);
                    buffer[i] = static_cast<float> (0.25 * (2.0 * std::fmod (frame * 220.0 / sampleRate, 1.0) - 1.0));
                }

            for (size_t a = 0; a < atomIn.size(); ++a)
            {
                lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn[a].data()), atomCapacity);
                LV2_Atom_Forge_Frame frame;
                lv2_atom_forge_sequence_head (&forge, &frame, 0);
                // Middle C from the first cycle, the G above it over the C's release.
                const struct { int cycle; uint8_t status, note; } notes[] {
                    { 0, 0x90, 60 }, { 150, 0x90, 67 }, { 160, 0x80, 60 }, { 300, 0x80, 67 },
                };
                for (const auto& n : notes)
                {
                    if (static_cast<int> (a) != midiInput || n.cycle != cycle)
                        continue;
                    const uint8_t message[] { n.status, n.note, 100 };
                    lv2_atom_forge_frame_time (&forge, 17);
                    lv2_atom_forge_atom (&forge, sizeof (message), midiEvent);
                    lv2_atom_forge_write (&forge, message, sizeof (message));
                }
                lv2_atom_forge_pop (&forge, &frame);
            }
            for (auto& buffer : atomOut)
            {
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
                sequence->atom.size = atomCapacity - sizeof (LV2_Atom);
                sequence->atom.type = atomChunk;
            }

            lilv_instance_run (instance, blockLength);
            for (const auto& buffer : audioOut)
                played.output.insert (played.output.end(), buffer.begin(), buffer.end());
        }
        lilv_instance_deactivate (instance);
    }
    catch (...)
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
        for (auto* n : nodes)
            lilv_node_free (n);
        lilv_world_free (world);
        throw;
    }

    lilv_instance_free (instance);
    for (auto* n : nodes)
        lilv_node_free (n);
    lilv_world_free (world);
    return played;
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::isfinite (s) ? std::max (peak, std::fabs (s)) : INFINITY;
    return peak;
}
} // namespace

int main (int argc, char** argv)
{
    const bool withDisplay = argc > 1 && std::strcmp (argv[1], "--with-display") == 0;
    const int firstUri = withDisplay ? 2 : 1;

    if (argc <= firstUri)
    {
        std::fprintf (stderr, "usage: %s [--with-display] URI...\n", argv[0]);
        return 2;
    }

    try
    {
        checkDisplay (withDisplay);
        for (int i = firstUri; i < argc; ++i)
        {
            const std::string uri = argv[i];
            std::vector<float> first;
            for (int load = 1; load <= 2; ++load)
            {
                const auto played = loadAndPlay (uri);
                if (isMapped (played.library))
                    throw Failure (played.library + " is still mapped after its instance and lilv's world were freed (load "
                                   + std::to_string (load) + ")");

                const float peak = peakOf (played.output);
                if (! std::isfinite (peak) || peak < 0.01f)
                    throw Failure (uri + " played no sound or no finite one (peak " + std::to_string (peak) + ")");
                if (load == 1)
                    first = played.output;
                else if (played.output.size() != first.size()
                         || std::memcmp (played.output.data(), first.data(), first.size() * sizeof (float)) != 0)
                    throw Failure (uri + " loaded again played other bits than the first time");

                std::printf ("%s: load %d played (peak %.3f) and unloaded\n", uri.c_str(), load, static_cast<double> (peak));
            }
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "FAIL: %s\n", e.what());
        return 1;
    }
    return 0;
}
