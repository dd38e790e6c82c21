/*
 * Hosts one LV2 plug-in through lilv: the constructor finds, connects and activates it, and later
 * calls send it blocks, parameters and state. Parameter changes wait in a queue until run() writes
 * them, with the optional transport position, into an atom sequence on the control input, so they
 * reach the plug-in with the next block. State travels as a map from URI to bytes through two C
 * callbacks that share a store. One URI table serves features, messages and state, so a number
 * means the same in all of them. isValid() must hold before the other calls are made.
 */
#include "Lv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>

namespace kavrel::hosts
{
namespace
{
// Room for a block's worth of patch:Set messages and a position, in both directions.
constexpr size_t atomBufferBytes = 64 * 1024;

// Just the number of entries is used, to check the plug-in's port count. Ports are looked up by
// symbol, so this order need not match their indices.
constexpr const char* portSymbols[] = { "audio_in_1", "audio_in_2", "audio_out_1",  "audio_out_2", "in",
                                        "out",        "latency",    "freeWheeling", "enabled" };

struct StateProperty
{
    // The string carries its own length, so zero bytes inside a value survive.
    std::string bytes;
    LV2_URID type;
};

/** What the state callbacks see: the host's URIDs and the properties stored or to be handed back. */
struct StateStore
{
    UridMap& urids;
    std::map<LV2_URID, StateProperty> properties;
};

// Called by the plug-in while it saves. The bytes are copied because its pointer need not stay
// valid after the return; a key stored twice keeps the later value.
LV2_State_Status storeProperty (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t)
{
    auto& store = *static_cast<StateStore*> (handle);
    store.properties[key] = { std::string (static_cast<const char*> (value), size), type };
    return LV2_STATE_SUCCESS;
}

// Called by the plug-in while it restores. The returned pointer leads into the store, so it is
// good only until the store goes away at the end of restoreState(). An unknown key gives null and
// leaves the output arguments untouched.
const void* retrieveProperty (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto& store = *static_cast<StateStore*> (handle);
    const auto found = store.properties.find (key);

    if (found == store.properties.end())
        return nullptr;

    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.bytes.data();
}
} // namespace

//==============================================================================
UridMap::UridMap()
{
    // LV2 takes plain C function pointers, so the lambdas capture nothing and find the object
    // through the handle. The table must therefore stay at one address while a plug-in holds these
    // features.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<const UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const std::string& uri)
{
    // Lookup and insertion share one lock; otherwise two threads asking for a new URI at once
    // could give it two numbers.
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = ids.find (uri); found != ids.end())
        return found->second;

    // The number is the list's size after the push: the first URI gets 1, the second 2, and
    // unmap() finds number 2 at index 1. Entries are not removed, so numbers and the pointers from
    // unmap() hold for the table's lifetime.
    uris.push_back (std::make_unique<std::string> (uri));
    const auto id = static_cast<LV2_URID> (uris.size()); // 0 means "no URID" in LV2
    ids.emplace (uri, id);
    return id;
}

// Gives null for 0 and for numbers not handed out yet.
const char* UridMap::unmap (LV2_URID urid) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==============================================================================
Lv2Plugin::Lv2Plugin (const std::string& uri, double sampleRate, int maxBlockSize)
    : pluginUri (uri)
    , maxBlock (maxBlockSize)
    , blockLengthOption (maxBlockSize)
    , sequenceSizeOption (static_cast<int32_t> (atomBufferBytes))
    , sampleRateOption (static_cast<float> (sampleRate))
    , inputAtoms (atomBufferBytes / sizeof (uint64_t))
    , outputAtoms (atomBufferBytes / sizeof (uint64_t))
{
    world = lilv_world_new();
    lilv_world_load_all (world);

    // The lookup node is ours to free, while the plug-in description it finds belongs to the world
    // and lives as long as that does.
    auto* uriNode = lilv_new_uri (world, uri.c_str());
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    lilv_node_free (uriNode);

    // Both early returns leave the instance null, which is what isValid() tests; error() then has
    // the reason.
    if (plugin == nullptr)
    {
        problem = "no LV2 plug-in at " + uri + " on LV2_PATH";
        return;
    }

    const auto atomInt = urids.map (LV2_ATOM__Int);
    // The entries point at members rather than hold values, so those members must outlive the
    // instance. The zeroed entry marks the end of the array.
    options = {
        // Blocks of any length up to the maximum: the last block of a file is shorter.
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt,
          &minBlockOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt,
          &blockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt,
          &blockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt,
          &sequenceSizeOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float),
          &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    mapFeature = { LV2_URID__map, urids.mapFeature() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null ends the list. It is a member because saveState() and restoreState() pass the same
    // features again.
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    lv2_atom_forge_init (&forge, urids.mapFeature());

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
    {
        problem = "the plug-in at " + uri + " refused to instantiate";
        return;
    }

    if (lilv_plugin_get_num_ports (plugin) != std::size (portSymbols))
        problem = "the plug-in has " + std::to_string (lilv_plugin_get_num_ports (plugin)) + " ports, not "
                  + std::to_string (std::size (portSymbols));

    // These ports stay tied to members for the instance's whole life; the audio ports are
    // connected in run() instead.
    lilv_instance_connect_port (instance, portIndex ("latency"), &latency);
    lilv_instance_connect_port (instance, portIndex ("freeWheeling"), &freeWheeling);
    lilv_instance_connect_port (instance, portIndex ("enabled"), &enabled);
    lilv_instance_connect_port (instance, portIndex ("in"), inputAtoms.data());
    lilv_instance_connect_port (instance, portIndex ("out"), outputAtoms.data());

    lilv_instance_activate (instance);
}

Lv2Plugin::~Lv2Plugin()
{
    // The instance goes before the world that holds its plug-in's description. It is null when the
    // constructor gave up early.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    lilv_world_free (world);
}

// Gives UINT32_MAX when no port has this symbol.
uint32_t Lv2Plugin::portIndex (const char* symbol) const
{
    auto* symbolNode = lilv_new_string (world, symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
    lilv_node_free (symbolNode);
    return port != nullptr ? lilv_port_get_index (plugin, port) : UINT32_MAX;
}

void Lv2Plugin::setParameter (const std::string& id, float plainValue)
{
    // Setting one parameter twice before a block queues both, in order, so the later value arrives
    // last.
    pendingParameters.emplace_back (pluginUri + ":" + id, plainValue);
}

void Lv2Plugin::startInputSequence()
{
    // Starts again at the front of the buffer, which drops the previous block's messages. The
    // sequence stays open until run() pops its frame after the last event.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputAtoms.data()), atomBufferBytes);
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
}

void Lv2Plugin::run (float* left, float* right, int numFrames, const std::optional<TransportPosition>& position)
{
    // More than the plug-in was told to expect would break the promise of boundedBlockLength.
    numFrames = std::min (numFrames, maxBlock);
    startInputSequence();

    // The events here are all stamped with frame 0, the block's first sample, which keeps the
    // sequence in time order. Queued parameters come before the position.
    for (const auto& [parameterUri, value] : pendingParameters)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        // The property's value is the number of the parameter's URI, not its text, so it has to
        // come from the table the plug-in was given.
        lv2_atom_forge_urid (&forge, urids.map (parameterUri));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    // Emptied so that a change is sent with one block and not repeated in the next.
    pendingParameters.clear();

    if (position.has_value())
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, position->frame);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));
        lv2_atom_forge_double (&forge, position->beat);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
        // Bars count from zero in 4/4: beat 9.5 gives 9.5 / 4 = 2.375, cut to bar 2. The beat sent
        // above remains the running count, 9.5, not the place within the bar.
        lv2_atom_forge_long (&forge, static_cast<int64_t> (position->beat / 4.0));
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&forge, 4.0f);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&forge, 4);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, position->bpm);
        lv2_atom_forge_pop (&forge, &object);
    }

    // Frames close in the reverse order of their opening, so the sequence comes last.
    lv2_atom_forge_pop (&forge, &sequenceFrame);

    // The output port's atom says how much room the plug-in may write into.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputAtoms.data());
    // Set again for each block because the plug-in writes its own header over this one. The size
    // leaves out the 8-byte atom header: 65536 - 8 = 65528.
    output->atom.type = urids.map (LV2_ATOM__Chunk);
    output->atom.size = static_cast<uint32_t> (atomBufferBytes - sizeof (LV2_Atom));

    // Separate output buffers, as a host that does not run plug-ins in place gives them.
    std::vector<float> outLeft (static_cast<size_t> (numFrames)), outRight (static_cast<size_t> (numFrames));
    // Connected anew each time, since the output buffers last for this call only and the caller
    // may pass other inputs.
    lilv_instance_connect_port (instance, portIndex ("audio_in_1"), left);
    lilv_instance_connect_port (instance, portIndex ("audio_in_2"), right);
    lilv_instance_connect_port (instance, portIndex ("audio_out_1"), outLeft.data());
    lilv_instance_connect_port (instance, portIndex ("audio_out_2"), outRight.data());

    lilv_instance_run (instance, static_cast<uint32_t> (numFrames));

    // Copies back the clamped length: with a maximum of 512 and a call for 600 frames, the last 88
    // samples keep the caller's input.
    std::copy (outLeft.begin(), outLeft.end(), left);
    std::copy (outRight.begin(), outRight.end(), right);
}

// Changes still queued by setParameter() are missing from the result, as they reach the plug-in in
// run(). A plug-in without a state interface gives an empty map.
std::map<std::string, std::string> Lv2Plugin::saveState()
{
    const auto* state =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    std::map<std::string, std::string> result;

    if (state == nullptr)
        return result;

    StateStore store{ urids, {} };
    state->save (lilv_instance_get_handle (instance), storeProperty, &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                 features.data());

    // Keys become URIs again because numbers are specific to one table; another instance may
    // number the same URIs differently.
    for (const auto& [key, property] : store.properties)
        result[urids.unmap (key)] = property.bytes;

    return result;
}

bool Lv2Plugin::restoreState (const std::map<std::string, std::string>& properties)
{
    const auto* state =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (state == nullptr)
        return false;

    StateStore store{ urids, {} };

    // The saved map carries no types, so each property goes back as an atom String.
    for (const auto& [uri, bytes] : properties)
        store.properties[urids.map (uri)] = { bytes, urids.map (LV2_ATOM__String) };

    return state->restore (lilv_instance_get_handle (instance), retrieveProperty, &store, 0, features.data())
           == LV2_STATE_SUCCESS;
}
} // namespace kavrel::hosts
