#pragma once

#include <cstdint>
#include <memory>
#include <string>

/** A stereo LV2 host in a few lines of lilv: it loads one bundle, instantiates its plug-in with the
    features JUCE's LV2 client asks for, connects every port once and runs blocks the way Linux LV2
    hosts do, so that what it measures is the plug-in's run() and not the host. */
namespace kavrel::bench
{
/** Where the transport is at the start of a block, as a rolling 4/4 host reports it. */
struct Lv2Position
{
    int64_t frame = 0;
    double quarterNotes = 0.0;
    double bpm = 120.0;
};

class Lv2Driver
{
public:
    /** Loads the bundle at `bundlePath` alone, so that no installed copy can answer for it; check error(). */
    Lv2Driver (const std::string& bundlePath, double sampleRate, int maxBlockSize);
    ~Lv2Driver();

    Lv2Driver (const Lv2Driver&) = delete;
    Lv2Driver& operator= (const Lv2Driver&) = delete;

    /** Empty once the plug-in is instantiated, activated and connected. */
    const std::string& error() const noexcept;

    /** Queues a patch:Set of a parameter (by its ID, in plain units) for the next block. */
    void setParameter (const std::string& id, float plainValue);

    /** The buffers the audio input and output ports read and write, one per channel. */
    float* input (int channel) noexcept;
    const float* output (int channel) const noexcept;

    /** Runs one block; a transport position goes with it when given. */
    void run (uint32_t numFrames, const Lv2Position* position = nullptr);

    /** Whether the last block wrote anything to the plug-in's atom output. */
    bool lastBlockSentEvents() const noexcept;

private:
    struct Host; // lilv, the LV2 features and the port buffers, kept out of the programs that use JUCE's LV2 headers
    std::unique_ptr<Host> host;
};
} // namespace kavrel::bench
