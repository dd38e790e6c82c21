/*
 * Finds an LV2 plug-in through lilv, instantiates it and runs it block by block as a host would.
 * Lv2Plugin holds one Host, which owns the lilv world, the instance and the buffers the ports are
 * connected to. Construction goes from finding the plug-in through instantiate() and
 * connectPorts() to activation, and a failure there leaves its message in problem. The run()
 * overloads all end in Host::run, which writes the input sequence, readies the output atom and
 * runs the instance; what the plug-in sent back can then be read until the next block. Saving and
 * restoring state go through callbacks on a StateStore.
 */
#include "Lv2Host.h"
#include "JuceStateText.h"
#include "Lv2InputSequence.h"
#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kavrel::lv2
{
namespace
{
// Room for a block's worth of patch:Set messages and a position, in both directions.
constexpr size_t atomBufferBytes = 64 * 1024;

// The largest 32-bit value, which stands for "not found" because no real port index comes near it.
constexpr auto noPort = ~uint32_t{};

struct StateProperty
{
    // An owned copy, since the plug-in's own memory need only last for the store call.
    std::string bytes;
    LV2_URID type;
};

/** What the state callbacks see: the properties stored or to be handed back. */
struct StateStore
{
    std::map<LV2_URID, StateProperty> properties;
};

LV2_State_Status storeProperty (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t)
{
    // The handle is the StateStore whose address saveState() passed in. A key stored twice keeps
    // its last value.
    auto& store = *static_cast<StateStore*> (handle);
    store.properties[key] = { std::string (static_cast<const char*> (value), size), type };
    return LV2_STATE_SUCCESS;
}

// Hands back a pointer into the store itself, without copying, so the store must outlive the
// plug-in's restore call. A key the store lacks gives null, which tells the plug-in that the
// property was not saved.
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
struct Lv2Plugin::Host
{
    Host (double sampleRate, int maxBlockSize);
    ~Host();

    void instantiate (double sampleRate);
    void connectPorts();
    uint32_t portIndex (const char* symbol) const;
    void run (int numFrames, const std::optional<HostPosition>& position, PositionForm form, double sinceStartBeats);
    void runInPlace (float* left, float* right, int numFrames, const std::optional<HostPosition>& position,
                     PositionForm form, double sinceStartBeats);
    const LV2_State_Interface* stateInterface() const;

    std::string pluginUri, problem;
    int maxBlock;

    // Declared before inputSequence, whose initialiser uses it; members are built in the order of
    // declaration.
    UridMap urids;
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    // The options array points at these fields instead of holding their values, so they have to
    // stay at the same address for as long as the plug-in may read its options.
    int32_t minBlockOption = 1, blockLengthOption, sequenceSizeOption;
    float sampleRateOption;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedBlockFeature;
    // The list ends with a null pointer, as LV2 expects. It is a member because saveState() and
    // restoreState() pass the same list again after instantiation.
    std::array<const LV2_Feature*, 5> features{};

    std::array<std::vector<float>, 2> audioIn, audioOut;
    InputSequence inputSequence{ urids, atomBufferBytes };
    std::vector<uint64_t> outputAtoms; // 64-bit words keep the sequence aligned
    float latency = 0.0f, enabled = 1.0f;
    float freeWheeling = 1.0f; // as a host rendering a file, until told it plays live

    // Mapped once, so that a block maps no URI of its own.
    struct Keys
    {
        LV2_URID patchSet, patchProperty, patchValue, atomBlank, atomObject, atomChunk, atomSequence, atomFloat,
            atomString;
    };

    Keys keys{};
};

Lv2Plugin::Host::Host (double sampleRate, int maxBlockSize)
    : maxBlock (maxBlockSize)
    , blockLengthOption (maxBlockSize)
    , sequenceSizeOption (static_cast<int32_t> (atomBufferBytes))
    , sampleRateOption (static_cast<float> (sampleRate))
    , outputAtoms (atomBufferBytes / sizeof (uint64_t))
{
    // Sized once and for all: connectPorts() gives the plug-in raw pointers to these samples, so
    // resizing a channel later would leave its port pointing at freed memory.
    for (auto* channels : { &audioIn, &audioOut })
        for (auto& channel : *channels)
            channel.assign (static_cast<size_t> (maxBlock), 0.0f);
}

Lv2Plugin::Host::~Host()
{
    // There is no instance when the plug-in was not found or refused to instantiate. One that
    // exists has been activated, so it is deactivated before it is freed.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    // Freed last, because the plug-in description and the instance both came from this world.
    lilv_world_free (world);
}

void Lv2Plugin::Host::instantiate (double sampleRate)
{
    const auto atomInt = urids.map (LV2_ATOM__Int);
    // Each entry gives a key, the size and type of its value, and a pointer to it. The entry of
    // zeros ends the list, so new options go before it.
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

    // The feature structs are members too, since the features array holds only their addresses.
    mapFeature = { LV2_URID__map, urids.mapFeature() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    // Filled by position, so the order here must match the order of the fields in Keys.
    keys = { urids.map (LV2_PATCH__Set),     urids.map (LV2_PATCH__property), urids.map (LV2_PATCH__value),
             urids.map (LV2_ATOM__Blank),    urids.map (LV2_ATOM__Object),    urids.map (LV2_ATOM__Chunk),
             urids.map (LV2_ATOM__Sequence), urids.map (LV2_ATOM__Float),     urids.map (LV2_ATOM__String) };

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
    {
        problem = "the plug-in at " + pluginUri + " refused to instantiate";
        return;
    }

    // The ports get their buffers before activation, and so before any block can run.
    connectPorts();
    lilv_instance_activate (instance);
}

void Lv2Plugin::Host::connectPorts()
{
    // The symbols must match those in the plug-in's own description. The addresses are handed over
    // once and serve every later block, so a new value written to one of these fields or buffers
    // is seen without connecting again.
    const std::pair<const char*, void*> connections[]{
        { "audio_in_1", audioIn[0].data() },
        { "audio_in_2", audioIn[1].data() },
        { "audio_out_1", audioOut[0].data() },
        { "audio_out_2", audioOut[1].data() },
        { "in", inputSequence.data() },
        { "out", outputAtoms.data() },
        { "latency", &latency },
        { "freeWheeling", &freeWheeling },
        { "enabled", &enabled },
    };

    for (const auto& [symbol, data] : connections)
    {
        const auto index = portIndex (symbol);

        if (index == noPort)
            problem = std::string ("the plug-in has no port \"") + symbol + "\"";
        else
            lilv_instance_connect_port (instance, index, data);
    }

    // The loop above finds ports the plug-in lacks; this finds ports the table lacks, which would
    // be left without a buffer. With nine entries, a plug-in of ten ports is reported here, and
    // this message replaces an earlier one.
    if (lilv_plugin_get_num_ports (plugin) != std::size (connections))
        problem = "the plug-in has " + std::to_string (lilv_plugin_get_num_ports (plugin)) + " ports, not "
                  + std::to_string (std::size (connections));
}

uint32_t Lv2Plugin::Host::portIndex (const char* symbol) const
{
    // The node is needed only for the lookup. The port belongs to the plug-in's description, so it
    // stays usable after the node is freed.
    auto* symbolNode = lilv_new_string (world, symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
    lilv_node_free (symbolNode);
    return port != nullptr ? lilv_port_get_index (plugin, port) : noPort;
}

void Lv2Plugin::Host::run (int numFrames, const std::optional<HostPosition>& position, PositionForm form,
                           double sinceStartBeats)
{
    // Must come before the instance runs, since the plug-in reads this sequence through its "in"
    // port during the block.
    inputSequence.write (position, form, sinceStartBeats);

    // The output port's atom says how much room the plug-in may write into.
    auto* output = reinterpret_cast<LV2_Atom*> (outputAtoms.data());
    *output = { static_cast<uint32_t> (atomBufferBytes - sizeof (LV2_Atom)), keys.atomChunk };

    // More than the plug-in was told to expect would break the promise of boundedBlockLength.
    lilv_instance_run (instance, static_cast<uint32_t> (std::clamp (numFrames, 0, maxBlock)));
}

void Lv2Plugin::Host::runInPlace (float* left, float* right, int numFrames, const std::optional<HostPosition>& position,
                                  PositionForm form, double sinceStartBeats)
{
    // Clamped before the copies as well as in run(), because the audio buffers hold only maxBlock
    // samples. With a maximum of 512, a call for 600 frames processes the first 512 and leaves the
    // other 88 as they were.
    numFrames = std::clamp (numFrames, 0, maxBlock);
    std::copy_n (left, numFrames, audioIn[0].begin());
    std::copy_n (right, numFrames, audioIn[1].begin());

    // Separate output buffers, as a host that does not run plug-ins in place gives them.
    run (numFrames, position, form, sinceStartBeats);

    std::copy_n (audioOut[0].begin(), numFrames, left);
    std::copy_n (audioOut[1].begin(), numFrames, right);
}

const LV2_State_Interface* Lv2Plugin::Host::stateInterface() const
{
    // Null without an instance, and also when the plug-in offers no state extension, so callers
    // check for null once for both cases.
    return instance != nullptr ? static_cast<const LV2_State_Interface*> (
               lilv_instance_get_extension_data (instance, LV2_STATE__interface))
                               : nullptr;
}

//==============================================================================
namespace
{
/** A transport position as the time extension describes it: every key, the beat counted from the start. */
HostPosition fullPosition (const TransportPosition& position)
{
    HostPosition full;
    full.frame = position.frame;
    full.speed = 1.0f;
    // Bars are taken as four beats long. Beat 9.5 gives floor (2.375) = bar 2 and beat 1.5 within
    // it. Rounding down rather than towards zero keeps barBeat from going negative before the
    // start: beat -1 is bar -1, beat 3.
    full.bar = static_cast<int64_t> (std::floor (position.beat / 4.0));
    full.barBeat = position.beat - 4.0 * static_cast<double> (full.bar);
    full.beatsPerMinute = position.bpm;
    return full;
}

// The form that goes with fullPosition(): the beat is sent as counted from the start, which is why
// those callers also pass position->beat.
constexpr PositionForm fullForm{ PositionForm::Beat::sinceStart, false };

double beatsSinceStart (const std::optional<HostPosition>& position)
{
    // The way back from bar and beat to a running count: bar 2 with four beats to the bar and
    // barBeat 1.5 gives 9.5. Without a position the count is 0.
    return position.has_value() ? static_cast<double> (position->bar) * position->beatsPerBar + position->barBeat : 0.0;
}
} // namespace

Lv2Plugin::Lv2Plugin (const std::string& uri, double sampleRate, int maxBlockSize)
    : host (std::make_unique<Host> (sampleRate, maxBlockSize))
{
    host->pluginUri = uri;
    // Reads the descriptions of all bundles on LV2_PATH, so the result depends on the environment;
    // the BundleOnly constructor does not search it.
    lilv_world_load_all (host->world);

    auto* uriNode = lilv_new_uri (host->world, uri.c_str());
    host->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host->world), uriNode);
    lilv_node_free (uriNode);

    if (host->plugin == nullptr)
        host->problem = "no LV2 plug-in at " + uri + " on LV2_PATH";
    else
        host->instantiate (sampleRate);
}

Lv2Plugin::Lv2Plugin (const BundleOnly& bundle, double sampleRate, int maxBlockSize)
    : host (std::make_unique<Host> (sampleRate, maxBlockSize))
{
    // A bundle's URI must end in a slash to name the directory, so "/a/b.lv2" becomes "/a/b.lv2/".
    // An empty path is left alone, as back() needs at least one character.
    const auto path = bundle.path.empty() || bundle.path.back() == '/' ? bundle.path : bundle.path + "/";
    auto* bundleUri = lilv_new_file_uri (host->world, nullptr, path.c_str());
    lilv_world_load_bundle (host->world, bundleUri);
    lilv_node_free (bundleUri);

    // Only the one bundle is loaded, so its plug-in is the only one the world knows.
    const auto* plugins = lilv_world_get_all_plugins (host->world);

    // With none or several plug-ins in the bundle there is no clear choice, so plugin stays null
    // and the error below is set.
    if (lilv_plugins_size (plugins) == 1)
        host->plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));

    if (host->plugin == nullptr)
    {
        host->problem = "no single LV2 plug-in in " + path;
        return;
    }

    // Set before instantiate(), which names it in its error. Parameter and state URIs are built
    // from it later on.
    host->pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (host->plugin));
    host->instantiate (sampleRate);
}

Lv2Plugin::~Lv2Plugin() = default;

// Valid means that an instance exists. A port mismatch found by connectPorts() does not change
// this and shows only in error().
bool Lv2Plugin::isValid() const { return host->instance != nullptr; }
const std::string& Lv2Plugin::error() const { return host->problem; }
// The port is connected to this field, so the plug-in sees the new value from its next block on.
void Lv2Plugin::setEnabledPort (float value) { host->enabled = value; }
void Lv2Plugin::setFreeWheelingPort (float value) { host->freeWheeling = value; }
// Channel 0 or 1, with room for the maximum block size. Fill these and call the run() without
// sample pointers, then read output() before the next block overwrites it.
float* Lv2Plugin::input (int channel) { return host->audioIn[static_cast<size_t> (channel)].data(); }
const float* Lv2Plugin::output (int channel) const { return host->audioOut[static_cast<size_t> (channel)].data(); }

void Lv2Plugin::setParameter (const std::string& id, float plainValue)
{
    // A parameter's URI is the plug-in's URI, a colon and the id. The change goes into the input
    // sequence, so the plug-in learns of it when a block runs, not here.
    host->inputSequence.queueParameter (host->urids.map (host->pluginUri + ":" + id), plainValue);
}

void Lv2Plugin::run (int numFrames, const std::optional<TransportPosition>& position)
{
    // Works straight on the buffers behind input() and output(), without the copies the other
    // overloads make. Without a position, the form and beat are only placeholders.
    if (position.has_value())
        host->run (numFrames, fullPosition (*position), fullForm, position->beat);
    else
        host->run (numFrames, std::nullopt, {}, 0.0);
}

void Lv2Plugin::run (float* left, float* right, int numFrames, const std::optional<TransportPosition>& position)
{
    if (position.has_value())
        host->runInPlace (left, right, numFrames, fullPosition (*position), fullForm, position->beat);
    else
        host->runInPlace (left, right, numFrames, std::nullopt, {}, 0.0);
}

void Lv2Plugin::run (float* left, float* right, int numFrames, const std::optional<HostPosition>& position,
                     PositionForm form)
{
    // Takes the position as given, with its own beats to the bar, so the beat from the start has
    // to be worked out from it rather than passed along.
    host->runInPlace (left, right, numFrames, position, form, beatsSinceStart (position));
}

bool Lv2Plugin::lastBlockSentEvents() const
{
    const auto* output = reinterpret_cast<const LV2_Atom_Sequence*> (host->outputAtoms.data());
    // An empty sequence still has its body header, so only a larger size means at least one event.
    // The type is checked first, because a plug-in that wrote nothing may leave the host's Chunk,
    // whose size is the room offered.
    return output->atom.type == host->keys.atomSequence && output->atom.size > sizeof (LV2_Atom_Sequence_Body);
}

std::vector<SentParameter> Lv2Plugin::parametersSentInLastBlock() const
{
    std::vector<SentParameter> sent;
    const auto& keys = host->keys;
    const auto* output = reinterpret_cast<const LV2_Atom_Sequence*> (host->outputAtoms.data());

    // A plug-in that wrote nothing may leave the Chunk the host handed it.
    if (output->atom.type != keys.atomSequence || output->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return sent;

    LV2_ATOM_SEQUENCE_FOREACH (output, event)
    {
        // An object may carry either type, the older Blank or the newer Object, and both are laid
        // out alike. Other events, such as MIDI, are passed over.
        if (event->body.type != keys.atomObject && event->body.type != keys.atomBlank)
            continue;

        const auto* body = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (body->body.otype != keys.patchSet)
            continue;

        // Both start as null because lv2_atom_object_get fills in only the keys it finds; the 0
        // ends its list of keys.
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (body, keys.patchProperty, &property, keys.patchValue, &value, 0);

        // A message without a property or value is skipped, and so is one whose value is not a
        // float, since the result holds only floats.
        if (property == nullptr || value == nullptr || value->type != keys.atomFloat)
            continue;

        // A URID the map does not know gives an empty name, so the value is still reported.
        const auto* name = host->urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        sent.push_back ({ name != nullptr ? name : "", reinterpret_cast<const LV2_Atom_Float*> (value)->body });
    }

    return sent;
}

std::vector<ParameterDescription> Lv2Plugin::describeParameters() const
{
    std::vector<ParameterDescription> result;

    // Only the description is needed, not an instance, so this also works for a plug-in that was
    // found but refused to instantiate.
    if (host->plugin == nullptr)
        return result;

    auto* world = host->world;
    const auto uri = [world] (const char* text) { return lilv_new_uri (world, text); };
    auto* pluginNode = uri (host->pluginUri.c_str());
    auto* writable = uri (LV2_PATCH__writable);
    auto* minimum = uri (LV2_CORE__minimum);
    auto* maximum = uri (LV2_CORE__maximum);
    auto* portProperty = uri (LV2_CORE__portProperty);
    auto* enumeration = uri (LV2_CORE__enumeration);
    auto* scalePoint = uri (LV2_CORE__scalePoint);
    auto* label = uri (LILV_NS_RDFS "label");
    auto* value = uri (LILV_NS_RDF "value");

    const auto numberOf = [world] (const LilvNode* subject, const LilvNode* predicate) -> std::optional<float>
    {
        // A missing value, or one that is not a number, gives no result, so callers can tell "not
        // stated" from 0. Integers are accepted because a description may write 1 instead of 1.0.
        auto* node = lilv_world_get (world, subject, predicate, nullptr);
        std::optional<float> number;

        if (node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)))
            number = lilv_node_as_float (node);

        lilv_node_free (node);
        return number;
    };

    // The parameters are the ones the plug-in's description lists as patch:writable; control ports
    // do not appear here.
    auto* parameters = lilv_world_find_nodes (world, pluginNode, writable, nullptr);

    LILV_FOREACH (nodes, p, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, p);
        ParameterDescription description;
        description.uri = lilv_node_as_uri (parameter);
        description.minimum = numberOf (parameter, minimum);
        description.maximum = numberOf (parameter, maximum);
        description.enumeration = lilv_world_ask (world, parameter, portProperty, enumeration);

        auto* points = lilv_world_find_nodes (world, parameter, scalePoint, nullptr);

        LILV_FOREACH (nodes, s, points)
        {
            const auto* point = lilv_nodes_get (points, s);
            auto* text = lilv_world_get (world, point, label, nullptr);
            const auto number = numberOf (point, value);

            // An incomplete scale point is kept, with an empty label or NaN as its value, so that
            // a caller can notice the gap in the description.
            description.scalePoints.emplace_back (text != nullptr ? lilv_node_as_string (text) : "",
                                                  number.value_or (std::nanf ("")));
            lilv_node_free (text);
        }

        lilv_nodes_free (points);
        result.push_back (std::move (description));
    }

    lilv_nodes_free (parameters);

    // lilv returned each of these nodes as a new one for the caller to free. A node added above
    // belongs in this list too.
    for (auto* node : { pluginNode, writable, minimum, maximum, portProperty, enumeration, scalePoint, label, value })
        lilv_node_free (node);

    return result;
}

std::map<std::string, std::string> Lv2Plugin::saveState()
{
    const auto* state = host->stateInterface();
    std::map<std::string, std::string> result;

    if (state == nullptr)
        return result;

    StateStore store;
    // The plug-in calls storeProperty once for each property before save returns, so the local
    // store is complete on the next line.
    state->save (lilv_instance_get_handle (host->instance), storeProperty, &store,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host->features.data());

    // URIDs are numbers that hold only within this host's map, so the result is keyed by URI and
    // can be restored into another instance. The types are not kept; restoreState() gives every
    // property back as a String.
    for (const auto& [key, property] : store.properties)
        result[host->urids.unmap (key)] = property.bytes;

    return result;
}

std::string Lv2Plugin::stateChunk()
{
    const auto properties = saveState();
    const auto found = properties.find (host->pluginUri + ":StateString");
    std::string chunk;

    // decodeJuceBase64 may have filled part of chunk before it met a bad character, so a failure
    // returns an empty string instead of chunk.
    if (found == properties.end() || !decodeJuceBase64 (found->second, chunk))
        return {};

    return chunk;
}

bool Lv2Plugin::restoreState (const std::map<std::string, std::string>& properties)
{
    const auto* state = host->stateInterface();

    if (state == nullptr)
        return false;

    StateStore store;

    // URIs are mapped back to this host's own numbers, the ones the plug-in will ask
    // retrieveProperty for.
    for (const auto& [uri, bytes] : properties)
        store.properties[host->urids.map (uri)] = { bytes, host->keys.atomString };

    // The store is local, which is enough because the plug-in retrieves its properties during this
    // call. Any status other than success counts as a failure.
    return state->restore (lilv_instance_get_handle (host->instance), retrieveProperty, &store, 0,
                           host->features.data())
           == LV2_STATE_SUCCESS;
}

} // namespace kavrel::lv2
