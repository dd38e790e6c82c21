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

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    mutable std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // stable addresses for unmap
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

/** Where the transport is at the start of a block, sent as a time:Position object. */
struct TransportPosition
{
    int64_t frame = 0;
    double beat = 0.0;
    float bpm = 120.0f;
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

    /** Runs one block of stereo audio in place; a transport position goes with it when given. */
    void run (float* left, float* right, int numFrames, const std::optional<TransportPosition>& position);

    /** The plug-in's state, through its state interface: the properties it stored, by URI. */
    std::map<std::string, std::string> saveState();

    /** Hands the properties back through the state interface; false when the plug-in refuses them. */
    bool restoreState (const std::map<std::string, std::string>& properties);

private:
    void startInputSequence();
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
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequenceFrame;
    std::vector<std::pair<std::string, float>> pendingParameters;
    float latency = 0.0f, freeWheeling = 1.0f, enabled = 1.0f;
};
} // namespace kavrel::hosts
