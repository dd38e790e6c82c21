/*
 * Plays the part of an LV2 host: finds a plug-in through lilv, instantiates it and runs it block
 * by block on the caller's buffers. Parameter changes wait in a queue until the next run, which
 * writes them and an optional transport position into one atom sequence, processes the audio and
 * leaves the plug-in's own events to be read before the following run. UridMap gives the number
 * for each URI, and the features, the event code and the state code share it. HostTransport keeps
 * a musical position for such runs: ask it for the block's report, run the block, then advance it
 * by the same number of frames. Saved state passes through a pair of callbacks into a map, and the
 * functions at the end unpack JUCE's encoding of it and pick out single parameters.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

namespace kavrel::hosts
{
namespace
{
// Room for a block's worth of patch:Set messages and a position, in both directions.
constexpr size_t atomBufferBytes = 64 * 1024;

// The constructor compares the number of entries with the plug-in's port count, and looks up each
// of these symbols on its own, so a new port needs a change in both places.
constexpr const char* portSymbols[] = { "audio_in_1", "audio_in_2", "audio_out_1",  "audio_out_2", "in",
                                        "out",        "latency",    "freeWheeling", "enabled" };

struct StateProperty
{
    // Raw bytes with their length, so a value holding zero bytes survives the round trip.
    std::string bytes;
    LV2_URID type;
};

/** What the state callbacks see: the host's URIDs and the properties stored or to be handed back. */
struct StateStore
{
    UridMap& urids;
    std::map<LV2_URID, StateProperty> properties;
};

// Called by the plug-in during save. The value is copied because the plug-in's pointer need not
// outlive this call, and storing a key a second time replaces the first value.
LV2_State_Status storeProperty (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t)
{
    auto& store = *static_cast<StateStore*> (handle);
    store.properties[key] = { std::string (static_cast<const char*> (value), size), type };
    return LV2_STATE_SUCCESS;
}

// Called by the plug-in during restore. The pointer it returns leads into the store's own string,
// so the store has to stay alive and unchanged until restore is over. For an unknown key it
// returns null and leaves size, type and flags unwritten.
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
    // LV2 takes plain C function pointers, so the lambdas capture nothing and find their object
    // through this handle. The handle is the object's address, which ties the features handed out
    // to this very instance: a copy's handle would still lead to the original.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<const UridMap*> (handle)->unmap (urid); };
}

// Gives a URI its number, the same one each time it is asked. Numbers run from 1 in order of first
// use and are one more than the index in `uris`: the third new URI gets 3 and is read back from
// uris[2].
LV2_URID UridMap::map (const std::string& uri)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = ids.find (uri); found != ids.end())
        return found->second;

    // Each string sits in its own allocation, so the character pointers that unmap has handed out
    // stay good when the vector grows.
    uris.push_back (std::make_unique<std::string> (uri));
    const auto id = static_cast<LV2_URID> (uris.size()); // 0 means "no URID" in LV2
    ids.emplace (uri, id);
    return id;
}

// Looks a URI up without registering it, which lets const methods use it. 0 means that nobody has
// mapped the URI yet.
LV2_URID UridMap::find (const std::string& uri) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = ids.find (uri);
    return found != ids.end() ? found->second : 0;
}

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
    // The plug-in description found below belongs to this world, which therefore has to live as
    // long as the object does.
    world = lilv_world_new();
    lilv_world_load_all (world);

    auto* uriNode = lilv_new_uri (world, uri.c_str());
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    lilv_node_free (uriNode);

    // From here a failure is told through `problem` and an early return. The run and state methods
    // use `instance` without a null check, so they need a constructor that got past both returns.
    if (plugin == nullptr)
    {
        problem = "no LV2 plug-in at " + uri + " on LV2_PATH";
        return;
    }

    const auto atomInt = urids.map (LV2_ATOM__Int);
    // The entries point at members rather than at copies, so the values stay readable for the life
    // of the instance. The all-zero entry ends the list. The vector has to be filled before
    // optionsFeature takes its data pointer, and a later change of its size could move it.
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
    // The null pointer ends the list. The same array goes to the plug-in again in saveState and
    // restoreState, so the members it points at must stay in place.
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    lv2_atom_forge_init (&forge, urids.mapFeature());

    // Mapped once here so that writing a position needs no lookup under the lock in every block.
    // The values are assigned by place, so their order has to follow the order of the struct's
    // fields.
    keys = { urids.map (LV2_PATCH__Set),     urids.map (LV2_PATCH__property),   urids.map (LV2_PATCH__value),
             urids.map (LV2_TIME__Position), urids.map (LV2_TIME__frame),       urids.map (LV2_TIME__speed),
             urids.map (LV2_TIME__bar),      urids.map (LV2_TIME__barBeat),     urids.map (LV2_TIME__beat),
             urids.map (LV2_TIME__beatUnit), urids.map (LV2_TIME__beatsPerBar), urids.map (LV2_TIME__beatsPerMinute),
             urids.map (LV2_ATOM__Blank),    urids.map (LV2_ATOM__Chunk) };

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
    {
        problem = "the plug-in at " + uri + " refused to instantiate";
        return;
    }

    if (lilv_plugin_get_num_ports (plugin) != std::size (portSymbols))
        problem = "the plug-in has " + std::to_string (lilv_plugin_get_num_ports (plugin)) + " ports, not "
                  + std::to_string (std::size (portSymbols));

    // The audio ports' indices are kept because runStarted connects those ports anew for each
    // block. The ports below are connected once, to members that stay where they are.
    audioIn1 = portIndex ("audio_in_1");
    audioIn2 = portIndex ("audio_in_2");
    audioOut1 = portIndex ("audio_out_1");
    audioOut2 = portIndex ("audio_out_2");
    // As long as the longest block, which is also the limit runStarted puts on numFrames.
    outLeft.resize (static_cast<size_t> (maxBlock));
    outRight.resize (static_cast<size_t> (maxBlock));

    lilv_instance_connect_port (instance, portIndex ("latency"), &latency);
    lilv_instance_connect_port (instance, portIndex ("freeWheeling"), &freeWheeling);
    lilv_instance_connect_port (instance, portIndex ("enabled"), &enabled);
    lilv_instance_connect_port (instance, portIndex ("in"), inputAtoms.data());
    lilv_instance_connect_port (instance, portIndex ("out"), outputAtoms.data());

    lilv_instance_activate (instance);
}

Lv2Plugin::~Lv2Plugin()
{
    // There is no instance when the constructor gave up early, but there is a world. The instance
    // goes first and the world last, since the plug-in it was made from belongs to the world.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    lilv_world_free (world);
}

// The index of the port with this symbol, or UINT32_MAX when the plug-in has none.
uint32_t Lv2Plugin::portIndex (const char* symbol) const
{
    auto* symbolNode = lilv_new_string (world, symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
    lilv_node_free (symbolNode);
    return port != nullptr ? lilv_port_get_index (plugin, port) : UINT32_MAX;
}

// Only queues the change: the plug-in sees it at the start of the next block run. Setting one
// parameter twice before that sends both values in the order given, so the later one arrives last.
void Lv2Plugin::setParameter (const std::string& id, float plainValue)
{
    pendingParameters.emplace_back (pluginUri + ":" + id, plainValue);
}

// Opens the block's event sequence and writes the queued parameters as patch:Set objects. The
// sequence stays open on return so that writePosition can add to it, and runStarted closes it; the
// three have to be called in that order.
void Lv2Plugin::startInputSequence()
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputAtoms.data()), atomBufferBytes);
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

    for (const auto& [parameterUri, value] : pendingParameters)
    {
        LV2_Atom_Forge_Frame object;
        // Frame 0 for each event, the position included, keeps the sequence in time order and
        // makes the changes count from the block's first sample.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, keys.patchSet);
        lv2_atom_forge_key (&forge, keys.patchProperty);
        lv2_atom_forge_urid (&forge, urids.map (parameterUri));
        lv2_atom_forge_key (&forge, keys.patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    // Emptied so that a value is sent once and not repeated in each following block.
    pendingParameters.clear();
}

void Lv2Plugin::run (float* left, float* right, int numFrames, const std::optional<TransportPosition>& position)
{
    if (!position.has_value())
    {
        run (left, right, numFrames, std::optional<HostPosition>(), PositionForm{});
        return;
    }

    HostPosition full;
    full.frame = position->frame;
    full.speed = 1.0f;
    // Bars of four beats: beat 9.5 gives bar 2 and barBeat 1.5. Rounding down rather than towards
    // zero keeps barBeat from 0 up to 4 before the start as well, where beat -1 gives bar -1 and
    // barBeat 3.
    full.bar = static_cast<int64_t> (std::floor (position->beat / 4.0));
    full.barBeat = position->beat - 4.0 * static_cast<double> (full.bar);
    full.beatsPerMinute = position->bpm;

    startInputSequence();
    writePosition (full, { PositionForm::Beat::sinceStart, false }, position->beat);
    runStarted (left, right, numFrames);
}

void Lv2Plugin::run (float* left, float* right, int numFrames, const std::optional<HostPosition>& position,
                     PositionForm form)
{
    // Without a position the plug-in still gets the queued parameters, but hears nothing of the
    // transport. With one, the beats since the start are worked out from the bar: bar 2 in 4/4
    // with barBeat 1.5 makes 9.5.
    startInputSequence();

    if (position.has_value())
        writePosition (*position, form,
                       static_cast<double> (position->bar) * position->beatsPerBar + position->barBeat);

    runStarted (left, right, numFrames);
}

// Adds one time:Position object to the open sequence. `sinceStartBeats` is used only by the
// sinceStart form.
void Lv2Plugin::writePosition (const HostPosition& position, PositionForm form, double sinceStartBeats)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    const auto ref = lv2_atom_forge_object (&forge, &object, 0, keys.position);

    // Changes the type of the object already in the buffer and leaves its class and properties
    // alone, which gives the older atom:Blank form of the same position.
    if (form.blank)
        lv2_atom_forge_deref (&forge, ref)->type = keys.atomBlank;

    lv2_atom_forge_key (&forge, keys.frame);
    lv2_atom_forge_long (&forge, position.frame);
    lv2_atom_forge_key (&forge, keys.speed);
    lv2_atom_forge_float (&forge, position.speed);
    lv2_atom_forge_key (&forge, keys.bar);
    lv2_atom_forge_long (&forge, position.bar);
    lv2_atom_forge_key (&forge, keys.barBeat);
    lv2_atom_forge_float (&forge, static_cast<float> (position.barBeat));

    // For barBeat 1.5 in bar 2 of 4/4, wholeBeatInBar writes 1 and sinceStart writes 9.5. Any
    // other form leaves the beat key out altogether, so the plug-in has to make do with bar and
    // barBeat.
    if (form.beat == PositionForm::Beat::wholeBeatInBar)
    {
        lv2_atom_forge_key (&forge, keys.beat);
        lv2_atom_forge_double (&forge, std::floor (position.barBeat));
    }
    else if (form.beat == PositionForm::Beat::sinceStart)
    {
        lv2_atom_forge_key (&forge, keys.beat);
        lv2_atom_forge_double (&forge, sinceStartBeats);
    }

    lv2_atom_forge_key (&forge, keys.beatUnit);
    lv2_atom_forge_int (&forge, position.beatUnit);
    lv2_atom_forge_key (&forge, keys.beatsPerBar);
    lv2_atom_forge_float (&forge, position.beatsPerBar);
    lv2_atom_forge_key (&forge, keys.beatsPerMinute);
    lv2_atom_forge_float (&forge, position.beatsPerMinute);
    lv2_atom_forge_pop (&forge, &object);
}

void Lv2Plugin::runStarted (float* left, float* right, int numFrames)
{
    // More than the plug-in was told to expect would break the promise of boundedBlockLength.
    numFrames = std::min (numFrames, maxBlock);
    lv2_atom_forge_pop (&forge, &sequenceFrame);

    // The output port's atom says how much room the plug-in may write into.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputAtoms.data());
    // Set again for each block because the plug-in writes its own type and size over them. An
    // atom's size leaves out its 8-byte header, so 65536 bytes of buffer offer 65528.
    output->atom.type = keys.atomChunk;
    output->atom.size = static_cast<uint32_t> (atomBufferBytes - sizeof (LV2_Atom));

    // Separate output buffers, as a host that does not run plug-ins in place gives them.
    lilv_instance_connect_port (instance, audioIn1, left);
    lilv_instance_connect_port (instance, audioIn2, right);
    lilv_instance_connect_port (instance, audioOut1, outLeft.data());
    lilv_instance_connect_port (instance, audioOut2, outRight.data());

    lilv_instance_run (instance, static_cast<uint32_t> (numFrames));

    // The caller's buffers are input and output in one. Frames beyond maxBlock are neither
    // processed nor overwritten.
    std::copy_n (outLeft.begin(), numFrames, left);
    std::copy_n (outRight.begin(), numFrames, right);
}

// Reads the output buffer of the last run, so it has to be called before the next run replaces the
// contents. Only patch:Set events with a float value are returned, in the order the plug-in wrote
// them.
std::vector<SentParameter> Lv2Plugin::parametersSentInLastBlock() const
{
    std::vector<SentParameter> sent;
    const auto* output = reinterpret_cast<const LV2_Atom_Sequence*> (outputAtoms.data());

    // A plug-in that wrote nothing may leave the Chunk the host handed it.
    if (output->atom.type != urids.find (LV2_ATOM__Sequence) || output->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return sent;

    const auto object = urids.find (LV2_ATOM__Object), blank = urids.find (LV2_ATOM__Blank);
    const auto patchSet = urids.find (LV2_PATCH__Set), atomFloat = urids.find (LV2_ATOM__Float);

    LV2_ATOM_SEQUENCE_FOREACH (output, event)
    {
        // Plug-ins may write an object in the current form or in the older blank one; the layout
        // after the type is the same.
        if (event->body.type != object && event->body.type != blank)
            continue;

        const auto* body = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (body->body.otype != patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // Takes pairs of a key and a place for the result, ended by 0. A property the object lacks
        // leaves its pointer null, which the test below relies on.
        lv2_atom_object_get (body, urids.find (LV2_PATCH__property), &property, urids.find (LV2_PATCH__value), &value,
                             0);

        if (property == nullptr || value == nullptr || value->type != atomFloat)
            continue;

        const auto* name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        sent.push_back ({ name != nullptr ? name : "", reinterpret_cast<const LV2_Atom_Float*> (value)->body });
    }

    return sent;
}

// Reads the parameters from the plug-in's description in the lilv world, not from the running
// instance, so it works even when instantiation failed. Each patch:writable of the plug-in gives
// one entry.
std::vector<ParameterDescription> Lv2Plugin::describeParameters() const
{
    std::vector<ParameterDescription> result;

    if (plugin == nullptr)
        return result;

    const auto uri = [this] (const char* text) { return lilv_new_uri (world, text); };
    auto* pluginNode = uri (pluginUri.c_str());
    auto* writable = uri (LV2_PATCH__writable);
    auto* minimum = uri (LV2_CORE__minimum);
    auto* maximum = uri (LV2_CORE__maximum);
    auto* portProperty = uri (LV2_CORE__portProperty);
    auto* enumeration = uri (LV2_CORE__enumeration);
    auto* scalePoint = uri (LV2_CORE__scalePoint);
    auto* label = uri (LILV_NS_RDFS "label");
    auto* value = uri (LILV_NS_RDF "value");

    // Gives no value both when the property is missing and when it is something other than a
    // number, so a missing minimum can be told from a minimum of 0.
    const auto numberOf = [this] (const LilvNode* subject, const LilvNode* predicate) -> std::optional<float>
    {
        auto* node = lilv_world_get (world, subject, predicate, nullptr);
        std::optional<float> number;

        if (node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)))
            number = lilv_node_as_float (node);

        lilv_node_free (node);
        return number;
    };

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

            // A scale point without a label or a number still gets its entry, with an empty text
            // or NaN. NaN is unequal even to itself, so look for it with std::isnan.
            description.scalePoints.emplace_back (text != nullptr ? lilv_node_as_string (text) : "",
                                                  number.value_or (std::nanf ("")));
            lilv_node_free (text);
        }

        lilv_nodes_free (points);
        result.push_back (std::move (description));
    }

    lilv_nodes_free (parameters);

    for (auto* node : { pluginNode, writable, minimum, maximum, portProperty, enumeration, scalePoint, label, value })
        lilv_node_free (node);

    return result;
}

// The plug-in calls storeProperty for each property before save returns. The result is keyed by
// URI rather than by number, as numbers hold only within one UridMap, and the properties' types
// are dropped.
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

    for (const auto& [key, property] : store.properties)
        result[urids.unmap (key)] = property.bytes;

    return result;
}

// The plug-in's StateString property, decoded. Empty when the property is missing or is not in
// JUCE's encoding.
std::string Lv2Plugin::stateChunk()
{
    const auto properties = saveState();
    const auto found = properties.find (pluginUri + ":StateString");
    std::string chunk;

    if (found == properties.end() || !decodeJuceBase64 (found->second, chunk))
        return {};

    return chunk;
}

// Takes a map such as saveState returns. As that carries no types, each property is handed back as
// an atom:String. False when the plug-in has no state interface or reports anything but success.
bool Lv2Plugin::restoreState (const std::map<std::string, std::string>& properties)
{
    const auto* state =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (state == nullptr)
        return false;

    StateStore store{ urids, {} };

    for (const auto& [uri, bytes] : properties)
        store.properties[urids.map (uri)] = { bytes, urids.map (LV2_ATOM__String) };

    return state->restore (lilv_instance_get_handle (instance), retrieveProperty, &store, 0, features.data())
           == LV2_STATE_SUCCESS;
}

//==============================================================================
HostTransport::HostTransport (double rate, double quarterNoteBpm, int barLength, int unit)
    : sampleRate (rate), tempo (quarterNoteBpm), beatsPerBar (barLength), beatUnit (unit)
{
}

// Only a real change from stopped to playing is marked, so playing on while rolling brings no
// extra report.
void HostTransport::play()
{
    changed = changed || !playing;
    playing = true;
}

void HostTransport::stop()
{
    changed = changed || playing;
    playing = false;
}

// Moves to a position in quarter notes and marks a change even if it is the current one. The frame
// is counted as if the present tempo had held from the start: 4 quarters at 120 BPM and 48 kHz
// give frame 96000. Set the tempo first if both are to change.
void HostTransport::locate (double quarterNotes)
{
    position = quarterNotes;
    frame = static_cast<int64_t> (std::llround (quarterNotes * 60.0 / tempo * sampleRate));
    changed = true;
}

// Position and frame stay where they are, so the music goes on from the same spot at the new
// speed.
void HostTransport::setTempo (double quarterNoteBpm)
{
    changed = changed || quarterNoteBpm != tempo;
    tempo = quarterNoteBpm;
}

HostPosition HostTransport::report() const
{
    const auto units = beatUnitsAt (position);
    HostPosition reported;
    reported.frame = frame;
    reported.speed = playing ? 1.0f : 0.0f;
    // Counted in the meter's own beats: 7 of them with six to a bar make bar 1 and barBeat 1.
    reported.bar = static_cast<int64_t> (std::floor (units / beatsPerBar));
    reported.barBeat = units - static_cast<double> (reported.bar) * beatsPerBar;
    reported.beatUnit = beatUnit;
    reported.beatsPerBar = static_cast<float> (beatsPerBar);
    // Beats here are those of the meter, not quarters: 120 quarters a minute in 6/8 are reported
    // as 240 eighths.
    reported.beatsPerMinute = static_cast<float> (tempo * beatUnit / 4.0);
    return reported;
}

// The position to send with the coming block, or nothing if this kind of host would stay silent.
// It uses up the pending change and remembers the beat, so call it once per block, before advance.
std::optional<HostPosition> HostTransport::reportForBlock (PositionTiming timing)
{
    const auto beat = std::floor (beatUnitsAt (position));
    const auto newBeat = beat != lastReportedBeat;
    // Kept up to date for each block asked about, even when nothing is sent.
    lastReportedBeat = beat;

    auto sends = changed;

    // A pending change is sent whatever the timing; the cases only add further blocks.
    switch (timing)
    {
        case PositionTiming::everyBlock: sends = true; break;
        // Judged at the block's start, so a beat that falls inside a block is reported with the
        // next one. At 120 BPM, 48 kHz and 256 frames from zero, the beat at frame 24000 is
        // reported at frame 24064.
        case PositionTiming::firstBlockOfEachBeat: sends = sends || (playing && newBeat); break;
        case PositionTiming::onTransportChange: break;
        case PositionTiming::everyRollingBlock: sends = sends || playing; break;
    }

    changed = false;
    return sends ? std::optional<HostPosition> (report()) : std::nullopt;
}

void HostTransport::advance (int numFrames)
{
    if (!playing)
        return;

    // 480 frames at 120 BPM and 48 kHz are 0.02 of a quarter. The tempo of the moment applies, so
    // the steps add up correctly across tempo changes.
    position += numFrames * tempo / 60.0 / sampleRate;
    frame += numFrames;
}

//==============================================================================
bool decodeJuceBase64 (const std::string& text, std::string& bytes)
{
    // A character's place in this string is its six-bit value, so a dot stands for 0.
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // The first dot ends the decimal length; later ones are data.
    const auto dot = text.find ('.');

    if (dot == std::string::npos || dot == 0)
        return false;

    // Sized by the stated length and zeroed, since the loop only ever sets bits. Text that ends
    // too soon leaves zeros at the end.
    bytes.assign (static_cast<size_t> (std::stoul (text.substr (0, dot))), '\0');
    size_t bit = 0;

    // A stored string may carry its terminating zero, which ends the data rather than counting as
    // a bad character.
    for (auto i = dot + 1; i < text.size() && text[i] != '\0'; ++i, bit += 6)
    {
        const auto value = alphabet.find (text[i]);

        if (value == std::string::npos)
            return false;

        // Bits fill each byte from the lowest up. In "1.AA" the first A sets bit 0 and the second
        // bit 6, which makes the single byte 65.
        for (size_t b = 0; b < 6; ++b)
            if ((value >> b) & 1u)
            {
                const auto target = (bit + b) / 8;

                // Six-bit groups seldom end on a byte boundary: the 12 bits of two characters
                // overrun a one-byte result, and the surplus is dropped.
                if (target < bytes.size())
                    bytes[target] = static_cast<char> (bytes[target] | (1 << ((bit + b) % 8)));
            }
    }

    return true;
}

std::optional<float> storedParameter (const std::string& chunk, const std::string& id)
{
    // Searching rather than matching skips whatever precedes the XML in the chunk. The \s keeps an
    // attribute whose name merely ends in "id" from matching. `id` becomes part of the pattern as
    // it is, so it should hold no characters special to regular expressions.
    const std::regex element ("<PARAM[^>]*\\sid=\"" + id + "\"[^>]*>");
    const std::regex value ("\\svalue=\"([^\"]*)\"");
    std::smatch found, number;

    if (!std::regex_search (chunk, found, element))
        return std::nullopt;

    // A named copy, because the matches in `number` point into it. Searching this one element
    // keeps the value of another parameter from being picked up.
    const auto text = found.str();

    if (!std::regex_search (text, number, value))
        return std::nullopt;

    return std::stof (number[1].str());
}
} // namespace kavrel::hosts
