#pragma once

#include "JuceStateText.h"
#include "Lv2HostTransport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** A small stereo LV2 host on lilv, with the features a JUCE plug-in asks for: it instantiates a
    plug-in, connects every port once, talks to it through its control atom port and its state
    interface, and runs blocks the way Linux LV2 hosts do, so that what a benchmark measures is the
    plug-in's run() and not the host. Its header names neither lilv nor LV2, so programs that use
    JUCE's own LV2 headers can include it. */
namespace kavrel::lv2
{
/** A bundle loaded on its own, so that no installed copy of the plug-in can answer for it. */
struct BundleOnly
{
    std::string path;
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

    /** Loads the one bundle alone and instantiates the only plug-in in it; check isValid(). */
    Lv2Plugin (const BundleOnly& bundle, double sampleRate, int maxBlockSize);

    ~Lv2Plugin();

    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    bool isValid() const;

    /** Empty once the plug-in is instantiated, activated and has every port connected. */
    const std::string& error() const;

    /** Queues a patch:Set of a parameter (its URI is the plug-in URI, ':' and the ID) for the next block. */
    void setParameter (const std::string& id, float plainValue);

    /** Sets the lv2:enabled port for the blocks that follow: 0 asks the plug-in to bypass itself. */
    void setEnabledPort (float value);

    /** Sets the lv2:freeWheeling port: 1 (the start) as a host rendering a file, 0 as one playing live. */
    void setFreeWheelingPort (float value);

    /** The buffers the audio ports read and write, one per channel, connected once: a host writes
        each block's input into them and reads the output, as hosts that keep their buffers do. */
    float* input (int channel);
    const float* output (int channel) const;

    /** Runs one block on the port buffers; a transport position goes with it when given. */
    void run (int numFrames, const std::optional<TransportPosition>& position = std::nullopt);

    /** Runs one block of stereo audio in place, through the port buffers; a position goes with it when given. */
    void run (float* left, float* right, int numFrames, const std::optional<TransportPosition>& position);

    /** Runs one block in place with a position in a host's own form, or none. */
    void run (float* left, float* right, int numFrames, const std::optional<HostPosition>& position, PositionForm form);

    /** Whether the plug-in wrote anything to its atom output during the last block. */
    bool lastBlockSentEvents() const;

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
    struct Host; // lilv, the LV2 features, the port buffers and the atom forge
    std::unique_ptr<Host> host;
};
} // namespace kavrel::lv2
