#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** A small LV2 host on lilv, with the features a JUCE plug-in asks for: it instantiates a bundle's
    plug-in, talks to it through its control atom port and its state interface, and runs audio
    through it in blocks, the way Linux LV2 hosts do. */
namespace kavrel::hosts
{
/** URIs to numbers and back, shared by the host and every instance it makes. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;

    /** The number a URI was given, without giving it one: 0 for a URI never mapped. */
    LV2_URID find (const std::string& uri) const;

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    mutable std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // stable addresses for unmap
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

/** Where the transport is at the start of a block, sent as a time:Position object with every key. */
struct TransportPosition
{
    int64_t frame = 0;
    double beat = 0.0;
    float bpm = 120.0f;
};

/** A host's transport at the start of a block in the terms of time:Position: the bar counts from
    0, barBeat is the beat within the bar with its fraction, both in beatUnit notes, and the tempo
    counts beatUnit notes per minute. */
struct HostPosition
{
    int64_t frame = 0;
    float speed = 0.0f;
    int64_t bar = 0;
    double barBeat = 0.0;
    int32_t beatUnit = 4;
    float beatsPerBar = 4.0f;
    float beatsPerMinute = 120.0f;
};

/** How a host writes a time:Position: which beat it adds to the keys every host sends, and whether
    the object is typed atom:Blank (older hosts) instead of atom:Object. */
struct PositionForm
{
    enum class Beat
    {
        absent, // Ardour 7, jalv 1.6.6
        wholeBeatInBar, // Carla 2.5: the whole beat within the bar, the fraction only in barBeat
        sinceStart // the beats from the start of the timeline, as the time extension describes
    };

    Beat beat = Beat::absent;
    bool blank = false;
};

/** Which blocks a host sends a position with. */
enum class PositionTiming
{
    everyBlock, // Ardour 7 at the usual block sizes
    firstBlockOfEachBeat, // Ardour 7 at small blocks, and on any change of the transport
    onTransportChange, // jalv: start, stop, locate, tempo
    everyRollingBlock // Carla: every block while rolling, and a stop, locate or tempo change
};

/** A host's timeline: playing or stopped, its tempo and time signature, where it stands in quarter
    notes; it tells which blocks carry a position and what that position says. */
class HostTransport
{
public:
    HostTransport (double sampleRate, double quarterNoteBpm, int beatsPerBar = 4, int beatUnit = 4);

    void play();
    void stop();
    void locate (double quarterNotes);
    void setTempo (double quarterNoteBpm);

    bool isPlaying() const { return playing; }
    double quarterNotes() const { return position; }
    double quarterNoteBpm() const { return tempo; }

    /** The position as the host reports it now. */
    HostPosition report() const;

    /** The position the host sends with its next block, when it sends one. */
    std::optional<HostPosition> reportForBlock (PositionTiming timing);

    /** The block has been played: a rolling transport moves on by its length. */
    void advance (int numFrames);

private:
    double beatUnitsAt (double quarterNotes) const { return quarterNotes * beatUnit / 4.0; }

    double sampleRate, tempo, position = 0.0;
    int beatsPerBar, beatUnit;
    int64_t frame = 0;
    bool playing = false, changed = true; // the first block tells the plug-in where the host stands
    double lastReportedBeat = -1.0;
};

/** A patch parameter of the plug-in as its bundle describes it. */
struct ParameterDescription
{
    std::string uri;
    std::optional<float> minimum, maximum;
    bool enumeration = false;
    std::vector<std::pair<std::string, float>> scalePoints; // label, rdf:value
};

/** A patch:Set the plug-in sent to the host. */
struct SentParameter
{
    std::string uri;
    float value;
};

class Lv2Plugin
{
public:
    /** Loads every bundle on LV2_PATH and instantiates the plug-in at `uri`; check isValid(). */
    Lv2Plugin (const std::string& uri, double sampleRate, int maxBlockSize);
    ~Lv2Plugin();

    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    bool isValid() const { return instance != nullptr; }
    const std::string& error() const { return problem; }

    /** Queues a patch:Set of a parameter (its URI is the plug-in URI, ':' and the ID) for the next block. */
    void setParameter (const std::string& id, float plainValue);

    /** Sets the lv2:enabled port for the blocks that follow: 0 asks the plug-in to bypass itself. */
    void setEnabledPort (float value) { enabled = value; }

    /** Runs one block of stereo audio in place; a transport position goes with it when given. */
    void run (float* left, float* right, int numFrames, const std::optional<TransportPosition>& position);

    /** Runs one block with a position in a host's own form, or none. */
    void run (float* left, float* right, int numFrames, const std::optional<HostPosition>& position, PositionForm form);

    /** The patch:Set messages the plug-in wrote to its output port during the last block. */
    std::vector<SentParameter> parametersSentInLastBlock() const;

    /** The plug-in's patch:writable parameters, from its bundle. */
    std::vector<ParameterDescription> describeParameters() const;

    /** The plug-in's state, through its state interface: the properties it stored, by URI. */
    std::map<std::string, std::string> saveState();

    /** Hands the properties back through the state interface; false when the plug-in refuses them. */
    bool restoreState (const std::map<std::string, std::string>& properties);

    /** The processor's state chunk the LV2 saved, decoded from its state string; empty when it saved none. */
    std::string stateChunk();

private:
    void startInputSequence();
    void writePosition (const HostPosition& position, PositionForm form, double sinceStartBeats);
    void runStarted (float* left, float* right, int numFrames);
    uint32_t portIndex (const char* symbol) const;

    std::string pluginUri, problem;
    int maxBlock;

    UridMap urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    int32_t minBlockOption = 1, blockLengthOption, sequenceSizeOption;
    float sampleRateOption;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedBlockFeature;
    std::vector<const LV2_Feature*> features;

    std::vector<uint64_t> inputAtoms, outputAtoms; // 64-bit words keep the sequences aligned
    // Mapped once, so that a block maps no URI of its own.
    struct Keys
    {
        LV2_URID patchSet, patchProperty, patchValue, position, frame, speed, bar, barBeat, beat, beatUnit, beatsPerBar,
            beatsPerMinute, atomBlank, atomChunk;
    };

    Keys keys{};
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequenceFrame;
    std::vector<std::pair<std::string, float>> pendingParameters;
    std::vector<float> outLeft, outRight;
    uint32_t audioIn1 = 0, audioIn2 = 0, audioOut1 = 0, audioOut2 = 0;
    float latency = 0.0f, freeWheeling = 1.0f, enabled = 1.0f;
};

/** JUCE's text form of a memory block, "<size>.<6 bits a character, lowest bits first>", decoded. */
bool decodeJuceBase64 (const std::string& text, std::string& bytes);

/** A parameter's value in a state chunk (JUCE's binary-wrapped XML of the parameter tree). */
std::optional<float> storedParameter (const std::string& chunk, const std::string& id);
} // namespace kavrel::hosts
