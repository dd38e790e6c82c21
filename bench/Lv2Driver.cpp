/*
 * Loads the one plug-in of an LV2 bundle through lilv and runs it block by block, as a small host
 * would. The constructor does the slow work once: it maps the URIs, passes the features, connects
 * the ports to buffers it owns and activates the plug-in. After that, setParameter queues values,
 * and run turns the queue and the optional transport position into the input atom sequence before
 * it calls the plug-in. Audio goes in and out through the same fixed buffers, so input is filled
 * before run and output read after it. A failed setup leaves its reason in error(), which has to
 * be empty before run is called.
 */
#include "Lv2Driver.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavrel::bench
{
namespace
{
constexpr int32_t sequenceBytes = 16384; // more than the 9920 the ports ask for
constexpr double beatsPerBar = 4.0;
// Index 0 is a real port, so the largest uint32_t stands for a symbol that was not found.
constexpr auto noPort = ~uint32_t{};

void freeNode (LilvNode* node)
{
    if (node != nullptr)
        lilv_node_free (node);
}
} // namespace

// The plug-in gets this object's address as its map handle, and pointers to its members as options
// and port buffers. The object must therefore stay where it was built, which the driver ensures by
// holding it on the heap.
struct Lv2Driver::Host
{
    Host (const std::string& bundlePath, double sampleRate, int maxBlockSize);
    ~Host();

    LV2_URID map (const char* uri);
    uint32_t portIndex (const char* symbol);
    void setParameter (const std::string& id, float plainValue);
    void writeInputSequence (const Lv2Position* position);
    void run (uint32_t numFrames, const Lv2Position* position);
    bool lastBlockSentEvents() const noexcept;

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid);

    // Empty while setup has succeeded; otherwise the first step that failed.
    std::string problem;
    const std::string bundle;
    int maxBlock;

    std::mutex uridLock; // the plug-in may map from its own threads
    std::unordered_map<std::string, LV2_URID> urids;
    // Each string has its own allocation, so a pointer that unmap has handed out stays good when
    // the vector grows.
    std::vector<std::unique_ptr<std::string>> uris;
    LV2_URID_Map mapData{ this, mapUri };
    LV2_URID_Unmap unmapData{ this, unmapUrid };

    LilvWorld* world = nullptr;
    // Borrowed from the world, which must outlive it; the instance below is owned and freed here.
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    // The options array points at these fields, so they have to live as long as the plug-in may
    // read its options.
    int32_t minBlockOption = 1, maxBlockOption, nominalBlockOption, sequenceSizeOption;
    float sampleRateOption;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedBlockFeature;
    std::array<const LV2_Feature*, 5> features{};

    std::array<std::vector<float>, 2> audioIn, audioOut;
    std::vector<uint64_t> inputAtoms, outputAtoms; // 64-bit words keep the sequences aligned
    // The control ports are connected to these addresses, so a new value takes effect without
    // connecting again.
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;

    LV2_Atom_Forge forge;
    // Mapped once during setup, so that building a sequence writes plain numbers without a lookup
    // or a lock.
    LV2_URID sequenceType, chunkType, patchSet, patchProperty, patchValue;
    LV2_URID timePosition, timeFrame, timeSpeed, timeBar, timeBarBeat, timeBeat, timeBeatUnit, timeBeatsPerBar,
        timeBeatsPerMinute;
    // Values wait here in call order until the next run sends them.
    std::vector<std::pair<LV2_URID, float>> pendingParameters;

    /** Where the numbers of the position object in the input sequence are, while it holds one. */
    struct PositionSlots
    {
        // All null when there is nothing to rewrite. They point into inputAtoms, which must not be
        // resized after setup.
        int64_t *frame = nullptr, *bar = nullptr;
        float *barBeat = nullptr, *bpm = nullptr;
        double* beat = nullptr;
    };

    PositionSlots slots;
};

LV2_URID Lv2Driver::Host::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<Host*> (handle)->map (uri);
}

const char* Lv2Driver::Host::unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto& self = *static_cast<Host*> (handle);
    const std::lock_guard<std::mutex> guard (self.uridLock);
    // URIDs start at 1, so number 1 is uris[0]. Zero and numbers not yet given out return null.
    return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1]->c_str() : nullptr;
}

LV2_URID Lv2Driver::Host::map (const char* uri)
{
    // Held over both the search and the insertion, so two threads that map the same URI get the
    // same number.
    const std::lock_guard<std::mutex> guard (uridLock);

    if (const auto found = urids.find (uri); found != urids.end())
        return found->second;

    uris.push_back (std::make_unique<std::string> (uri));
    // The size after the push is the number: the first URI gets 1, which keeps 0 free as LV2's "no
    // URID".
    const auto urid = static_cast<LV2_URID> (uris.size());
    urids.emplace (uri, urid);
    return urid;
}

// Each step that fails sets the problem and returns, and the steps after it are skipped. The
// trailing slash is added because lilv takes a bundle URI only as a directory.
Lv2Driver::Host::Host (const std::string& bundlePath, double sampleRate, int maxBlockSize)
    : bundle (bundlePath.empty() || bundlePath.back() == '/' ? bundlePath : bundlePath + "/")
    , maxBlock (maxBlockSize)
    , maxBlockOption (maxBlockSize)
    , nominalBlockOption (maxBlockSize)
    , sequenceSizeOption (sequenceBytes)
    , sampleRateOption (static_cast<float> (sampleRate))
{
    world = lilv_world_new();
    auto* bundleUri = lilv_new_file_uri (world, nullptr, bundle.c_str());
    lilv_world_load_bundle (world, bundleUri);

    freeNode (bundleUri);

    // Only the one bundle is loaded, so its plug-in is the only one the world knows.
    const auto* plugins = lilv_world_get_all_plugins (world);

    if (lilv_plugins_size (plugins) == 1)
        plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));

    if (plugin == nullptr)
    {
        problem = "no single LV2 plug-in in " + bundle;
        return;
    }

    sequenceType = map (LV2_ATOM__Sequence);
    chunkType = map (LV2_ATOM__Chunk);
    patchSet = map (LV2_PATCH__Set);
    patchProperty = map (LV2_PATCH__property);
    patchValue = map (LV2_PATCH__value);
    timePosition = map (LV2_TIME__Position);
    timeFrame = map (LV2_TIME__frame);
    timeSpeed = map (LV2_TIME__speed);
    timeBar = map (LV2_TIME__bar);
    timeBarBeat = map (LV2_TIME__barBeat);
    timeBeat = map (LV2_TIME__beat);
    timeBeatUnit = map (LV2_TIME__beatUnit);
    timeBeatsPerBar = map (LV2_TIME__beatsPerBar);
    timeBeatsPerMinute = map (LV2_TIME__beatsPerMinute);
    // The forge looks up its atom types through map, so the lock must not be held here.
    lv2_atom_forge_init (&forge, &mapData);

    const auto intType = map (LV2_ATOM__Int);
    // The entry with key 0 ends the list. The feature below keeps the address of this array, so it
    // must not grow afterwards.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockOption },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockOption },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
          &nominalBlockOption },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSizeOption },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float),
          &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    mapFeature = { LV2_URID__map, &mapData };
    unmapFeature = { LV2_URID__unmap, &unmapData };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    // Promises the plug-in that no block is longer than the maximum given in the options, so run
    // must keep to it.
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
    {
        problem = "the LV2 plug-in in " + bundle + " refused to instantiate";
        return;
    }

    for (auto& channel : audioIn)
        channel.assign (static_cast<size_t> (maxBlock), 0.0f);

    for (auto& channel : audioOut)
        channel.assign (static_cast<size_t> (maxBlock), 0.0f);

    // 16384 bytes make 2048 words of 8 bytes. The buffers get their final size before the ports
    // take their addresses.
    inputAtoms.assign (sequenceBytes / sizeof (uint64_t), 0);
    outputAtoms.assign (sequenceBytes / sizeof (uint64_t), 0);

    const std::pair<const char*, void*> connections[]{
        { "audio_in_1", audioIn[0].data() },
        { "audio_in_2", audioIn[1].data() },
        { "audio_out_1", audioOut[0].data() },
        { "audio_out_2", audioOut[1].data() },
        { "in", inputAtoms.data() },
        { "out", outputAtoms.data() },
        { "latency", &latency },
        { "freeWheeling", &freeWheeling },
        { "enabled", &enabled },
    };

    for (const auto& [symbol, data] : connections)
    {
        const auto index = portIndex (symbol);

        if (index == noPort)
        {
            problem = std::string ("the LV2 plug-in has no port \"") + symbol + "\"";
            return;
        }

        lilv_instance_connect_port (instance, index, data);
    }

    // Every symbol above was found, so an equal count means that no port is left without a buffer.
    if (lilv_plugin_get_num_ports (plugin) != std::size (connections))
    {
        problem = "the LV2 plug-in has ports this host does not connect";
        return;
    }

    lilv_instance_activate (instance);
}

Lv2Driver::Host::~Host()
{
    if (instance != nullptr)
    {
        // The instance goes before the world, which holds the plug-in's description.
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    lilv_world_free (world);
}

uint32_t Lv2Driver::Host::portIndex (const char* symbol)
{
    auto* node = lilv_new_string (world, symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
    freeNode (node);
    return port != nullptr ? lilv_port_get_index (plugin, port) : noPort;
}

void Lv2Driver::Host::setParameter (const std::string& id, float plainValue)
{
    // The property is named by the plug-in's URI, a colon and the id. Setting one id twice before
    // a run sends both values, the later one last.
    const std::string uri = lilv_node_as_uri (lilv_plugin_get_uri (plugin));
    pendingParameters.emplace_back (map ((uri + ":" + id).c_str()), plainValue);
}

void Lv2Driver::Host::writeInputSequence (const Lv2Position* position)
{
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (inputAtoms.data());

    // The common case is what hosts do on most blocks: an empty sequence, written in place.
    if (position == nullptr && pendingParameters.empty())
    {
        // An atom's size leaves out its own header, so an empty sequence counts just the 8 bytes
        // of its body header.
        sequence->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
        sequence->body = { 0, 0 };
        // The position object has been overwritten, so the next position must be built anew.
        slots = {};
        return;
    }

    // At 9.5 quarter notes, the bar is floor (9.5 / 4) = 2 and the beat within it is 9.5 - 2 * 4 =
    // 1.5.
    const auto bar = position != nullptr ? std::floor (position->quarterNotes / beatsPerBar) : 0.0;

    // A rolling transport changes only its numbers from block to block: like a lean host, this one
    // builds the position object once and then writes the new numbers into it.
    if (position != nullptr && pendingParameters.empty() && slots.frame != nullptr)
    {
        *slots.frame = position->frame;
        *slots.bar = static_cast<int64_t> (bar);
        *slots.barBeat = static_cast<float> (position->quarterNotes - bar * beatsPerBar);
        *slots.beat = position->quarterNotes;
        *slots.bpm = static_cast<float> (position->bpm);
        // Speed, beat unit and beats per bar are constants, so they stay as first written.
        return;
    }

    // Starts writing at the front of the buffer again, over the previous block's events.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputAtoms.data()), sequenceBytes);
    LV2_Atom_Forge_Frame sequenceFrame, objectFrame;
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

    // A reference leads to an atom's header; one header further on is the value itself, which
    // later blocks overwrite.
    const auto bodyOf = [this] (LV2_Atom_Forge_Ref ref) { return lv2_atom_forge_deref (&forge, ref) + 1; };
    PositionSlots written;

    if (position != nullptr)
    {
        // Every event is stamped with frame 0, so it applies from the start of the block.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &objectFrame, 0, timePosition);
        lv2_atom_forge_key (&forge, timeFrame);
        written.frame = reinterpret_cast<int64_t*> (bodyOf (lv2_atom_forge_long (&forge, position->frame)));
        lv2_atom_forge_key (&forge, timeSpeed);
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, timeBar);
        written.bar = reinterpret_cast<int64_t*> (bodyOf (lv2_atom_forge_long (&forge, static_cast<int64_t> (bar))));
        lv2_atom_forge_key (&forge, timeBarBeat);
        written.barBeat = reinterpret_cast<float*> (
            bodyOf (lv2_atom_forge_float (&forge, static_cast<float> (position->quarterNotes - bar * beatsPerBar))));
        lv2_atom_forge_key (&forge, timeBeat);
        written.beat = reinterpret_cast<double*> (bodyOf (lv2_atom_forge_double (&forge, position->quarterNotes)));
        lv2_atom_forge_key (&forge, timeBeatUnit);
        lv2_atom_forge_int (&forge, 4);
        lv2_atom_forge_key (&forge, timeBeatsPerBar);
        lv2_atom_forge_float (&forge, static_cast<float> (beatsPerBar));
        lv2_atom_forge_key (&forge, timeBeatsPerMinute);
        written.bpm =
            reinterpret_cast<float*> (bodyOf (lv2_atom_forge_float (&forge, static_cast<float> (position->bpm))));
        // Closes the object, so that what follows becomes a new event of the sequence and not
        // another property of this one.
        lv2_atom_forge_pop (&forge, &objectFrame);
    }

    for (const auto& [property, value] : pendingParameters)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &objectFrame);
    }

    // The numbers can be rewritten in place only while the sequence holds the position alone.
    slots = pendingParameters.empty() ? written : PositionSlots{};
    // Cleared only after the slots are chosen, since that choice asks whether parameters were
    // sent. After a block with both, the next position is built in full once more and then
    // rewritten in place.
    pendingParameters.clear();
    lv2_atom_forge_pop (&forge, &sequenceFrame);
}

// numFrames may not exceed the maximum block size, which is the length of the audio buffers. A
// null position sends no transport event.
void Lv2Driver::Host::run (uint32_t numFrames, const Lv2Position* position)
{
    writeInputSequence (position);

    // The output port's size is its capacity until the plug-in has written its sequence.
    auto* output = reinterpret_cast<LV2_Atom*> (outputAtoms.data());
    *output = { sequenceBytes - static_cast<uint32_t> (sizeof (LV2_Atom)), chunkType };

    lilv_instance_run (instance, numFrames);
}

bool Lv2Driver::Host::lastBlockSentEvents() const noexcept
{
    const auto* output = reinterpret_cast<const LV2_Atom_Sequence*> (outputAtoms.data());
    // A plug-in that wrote nothing leaves the chunk type and the capacity of 16376 bytes, so size
    // alone would look like events. A sequence with just its 8-byte body header holds none.
    return output->atom.type == sequenceType && output->atom.size > sizeof (LV2_Atom_Sequence_Body);
}

//==============================================================================
Lv2Driver::Lv2Driver (const std::string& bundlePath, double sampleRate, int maxBlockSize)
    : host (std::make_unique<Host> (bundlePath, sampleRate, maxBlockSize))
{
}

// Defined here because the unique_ptr needs the complete Host to delete it.
Lv2Driver::~Lv2Driver() = default;

const std::string& Lv2Driver::error() const noexcept { return host->problem; }
void Lv2Driver::setParameter (const std::string& id, float plainValue) { host->setParameter (id, plainValue); }
// The channel is 0 or 1 and is not checked. The pointer stays the same for the driver's lifetime,
// and what is written there is heard in the next run.
float* Lv2Driver::input (int channel) noexcept { return host->audioIn[static_cast<size_t> (channel)].data(); }
const float* Lv2Driver::output (int channel) const noexcept
{
    // Holds the last block's samples until the next run overwrites them.
    return host->audioOut[static_cast<size_t> (channel)].data();
}
void Lv2Driver::run (uint32_t numFrames, const Lv2Position* position) { host->run (numFrames, position); }
bool Lv2Driver::lastBlockSentEvents() const noexcept { return host->lastBlockSentEvents(); }
} // namespace kavrel::bench
