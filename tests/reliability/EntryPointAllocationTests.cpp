#include "AllocationCounter.h"
#include "Lv2Host.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using kavrel::reliability::HeapCall;
using kavrel::reliability::ScopedAllocationCount;

/*  The built modules, run through the calls hosts make on their audio threads: LV2 run() through
    our lilv host, VST3 IAudioProcessor::process() through JUCE's VST3 hosting. This program exports
    its counting allocation functions (the shared libraries it links refer to them), and a module's
    references to operator new and malloc resolve through the program's global scope first, so the
    modules allocate through them as well; the checks of each module's own heap calls prove it. */

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numBlocks = 48;
const int blockSizes[] = { 32, 100, 512, 4096 };

/** How a host cuts its audio: always the size it prepared, or now and then a shorter block (before
    a loop point, at a locate, around an automation event). */
struct BlockPattern
{
    const char* name;
    bool varies;

    int length (int block, int blockSize) const { return varies && block % 4 == 3 ? blockSize * 3 / 4 + 1 : blockSize; }
};

const BlockPattern blockPatterns[] = { { "blocks of one length", false }, { "a shorter block now and then", true } };

/** A value in 0..1 that changes from block to block, for automation. */
float automated (int block, int parameter) { return static_cast<float> ((block * 7 + parameter * 3) % 11) / 10.0f; }

//==============================================================================
/** A configuration folder of this process's own: the plug-in makes its preset folder there. */
class ScratchConfigHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        auto pattern = (std::filesystem::temp_directory_path() / "kavrel-entry-points-XXXXXX").string();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr) << "no scratch folder for the plug-in's presets";
        folder = pattern;
        ::setenv ("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

private:
    std::filesystem::path folder;
};

[[maybe_unused]] auto* const scratchConfigHome = ::testing::AddGlobalTestEnvironment (new ScratchConfigHome);

//==============================================================================
/** The one shared object inside a plug-in bundle. */
std::filesystem::path binaryInBundle (const std::filesystem::path& bundle)
{
    std::error_code error;

    for (const auto& entry : std::filesystem::recursive_directory_iterator (bundle, error))
        if (entry.path().extension() == ".so")
            return entry.path();

    return {};
}

const std::filesystem::path& lv2Binary()
{
    static const auto binary = binaryInBundle (KAVREL_LV2_BUNDLE_PATH);
    return binary;
}

const std::filesystem::path& vst3Binary()
{
    static const auto binary = binaryInBundle (KAVREL_VST3_BUNDLE_PATH);
    return binary;
}

/** The file of the shared object (or program) a call was made from. */
std::filesystem::path moduleOf (const HeapCall& call)
{
    Dl_info info{};

    if (call.caller == nullptr || ::dladdr (call.caller, &info) == 0 || info.dli_fname == nullptr)
        return {};

    return info.dli_fname;
}

bool isFrom (const HeapCall& call, const std::filesystem::path& module)
{
    std::error_code error;
    return std::filesystem::equivalent (moduleOf (call), module, error);
}

/** Whether the call asks for `size` bytes (or, for a release, gives back `block`) from the module. */
bool isAllocation (const HeapCall& call, HeapCall::Api api, std::size_t size, const std::filesystem::path& module)
{
    return call.kind == HeapCall::Kind::allocation && call.api == api && call.size == size && isFrom (call, module);
}

bool isRelease (const HeapCall& call, HeapCall::Api api, const std::filesystem::path& module)
{
    return call.kind == HeapCall::Kind::release && call.api == api && isFrom (call, module);
}

std::string describe (std::span<const HeapCall> calls)
{
    std::ostringstream text;

    for (const auto& call : calls)
        text << "\n  " << (call.kind == HeapCall::Kind::allocation ? "allocation" : "release") << " through "
             << (call.api == HeapCall::Api::operatorNew ? "operator new/delete" : "malloc/free") << ", " << call.size
             << " bytes, from " << moduleOf (call).filename();

    return text.str();
}

/** What the thread asked of the heap while `work` ran: how many calls, and the first of them. */
struct HeapCalls
{
    std::size_t total;
    std::span<const HeapCall> first;
};

template <typename Work>
HeapCalls heapCallsOf (Work&& work)
{
    ScopedAllocationCount count;
    work();
    return { count.calls(), count.recordedCalls() };
}

/** Whether some of the calls were made from the module through the given functions. */
bool anyFrom (std::span<const HeapCall> calls, const std::filesystem::path& module, HeapCall::Api api)
{
    return std::any_of (calls.begin(), calls.end(),
                        [&] (const HeapCall& call) { return call.api == api && isFrom (call, module); });
}
} // namespace

//==============================================================================
/** Proves the counts below: with the hooks unseen by the module, every count would be zero. */
TEST (Lv2RealtimeSafety, TheCounterSeesTheModulesOwnHeapCalls)
{
    ASSERT_TRUE (kavrel::reliability::knowsCallers()) << "this build cannot tell which module allocates";

    kavrel::lv2::Lv2Plugin plugin (kavrel::lv2::BundleOnly{ KAVREL_LV2_BUNDLE_PATH }, sampleRate, 512);
    ASSERT_TRUE (plugin.isValid()) << plugin.error();

    std::map<std::string, std::string> state;
    const auto calls = heapCallsOf ([&] { state = plugin.saveState(); }).first;

    EXPECT_FALSE (state.empty()) << "the LV2 saved no state";
    EXPECT_TRUE (anyFrom (calls, lv2Binary(), HeapCall::Api::operatorNew))
        << "the LV2 saves its state without operator new, or its calls bypass the counter:" << describe (calls);
    EXPECT_TRUE (anyFrom (calls, lv2Binary(), HeapCall::Api::malloc))
        << "the LV2 saves its state without malloc, or its calls bypass the counter:" << describe (calls);
}

namespace
{
/** The bytes JUCE's AudioBuffer<float>::setSize asks malloc for, to hold `frames` on `channels`:
    the channels rounded up to four frames each, the list of channel pointers and 32 bytes more. */
std::size_t juceAudioBufferBytes (std::size_t channels, std::size_t frames)
{
    const auto framesPerChannel = (frames + 3) & ~std::size_t{ 3 };
    const auto channelList = ((1 + channels) * sizeof (float*) + 15) & ~std::size_t{ 15 };
    return channels * framesPerChannel * sizeof (float) + channelList + 32;
}
} // namespace

/** An allocation or free on the audio thread can wait for a lock held by any other thread, and the
    host then drops out. The LV2's run() stays off the heap from the very first block on, with the
    transport playing, a locate and a tempo change, and the parameters and the host's bypass switch
    moving between blocks, at every block size (the bundle is stereo only).

    One exception is JUCE's and not ours. JUCE 7.0.5's LV2 client resizes its AudioBuffer to each
    block's length (`audio.setSize (..., numSteps, true, false, true)` in LV2PluginInstance::run, in
    juce_LV2_Client.cpp), and AudioBuffer keeps its memory only while a block is no longer than the
    block before it. So a block longer than the last one makes exactly one malloc of the buffer for
    its length and frees the old buffer; a host that keeps to one block length never causes it. */
TEST (Lv2RealtimeSafety, RunTouchesTheHeapOnlyWhenJucesBufferGrows)
{
    const char* const automatedIds[] = { "rate", "numSteps", "depth", "attack", "release", "bpm", "sync", "step3" };
    const float lowest[] = { 0.0f, 2.0f, 0.0f, 0.1f, 0.1f, 40.0f, 0.0f, 0.0f };
    const float spans[] = { 5.0f, 14.0f, 1.0f, 100.0f, 500.0f, 200.0f, 1.0f, 1.0f };

    for (const auto& pattern : blockPatterns)
    {
        for (const auto blockSize : blockSizes)
        {
            const auto where = std::string (pattern.name) + " up to " + std::to_string (blockSize) + " frames";
            kavrel::lv2::Lv2Plugin plugin (kavrel::lv2::BundleOnly{ KAVREL_LV2_BUNDLE_PATH }, sampleRate, blockSize);
            ASSERT_TRUE (plugin.isValid()) << plugin.error();
            plugin.setFreeWheelingPort (0.0f);

            kavrel::lv2::TransportPosition position{ 0, 2.5, 128.0f };
            auto lastLength = blockSize;

            for (auto block = 0; block < numBlocks; ++block)
            {
                const auto length = pattern.length (block, blockSize);

                for (auto ch = 0; ch < 2; ++ch)
                    std::fill_n (plugin.input (ch), length, 0.5f);

                const auto [total, calls] = heapCallsOf ([&] { plugin.run (length, position); });

                const auto bufferBytes = juceAudioBufferBytes (2, static_cast<std::size_t> (length));
                const auto isJucesGrowth = total == 2 && calls.size() == 2
                                           && isAllocation (calls[0], HeapCall::Api::malloc, bufferBytes, lv2Binary())
                                           && isRelease (calls[1], HeapCall::Api::malloc, lv2Binary())
                                           && calls[1].block != calls[0].block;

                if (length > lastLength)
                {
                    ASSERT_TRUE (isJucesGrowth) << where << ": block " << block + 1 << " of " << length
                                                << " frames touched the heap for more than JUCE's new " << bufferBytes
                                                << "-byte buffer:" << describe (calls);
                }
                else
                {
                    ASSERT_EQ (total, 0u) << where << ": block " << block + 1 << " of " << length
                                          << " frames touched the heap:" << describe (calls);
                }

                // Between blocks, as a host's automation and transport do.
                for (size_t p = 0; p < std::size (automatedIds); ++p)
                    plugin.setParameter (automatedIds[p],
                                         lowest[p] + spans[p] * automated (block, static_cast<int> (p)));

                plugin.setEnabledPort (block % 16 < 12 ? 1.0f : 0.0f);
                lastLength = length;
                position.frame += length;
                position.beat += length * static_cast<double> (position.bpm) / 60.0 / sampleRate;

                if (block == numBlocks / 3)
                    position.beat = 17.25; // a locate while rolling

                if (block == 2 * numBlocks / 3)
                    position.bpm = 93.0f;
            }
        }
    }
}

//==============================================================================
namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (int numChannels, int blockSize)
{
    juce::String error;
    auto plugin = kavrel::host::loadPlugin (juce::File (KAVREL_VST3_BUNDLE_PATH), sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << "a host could not load the VST3: " << error;
        return {};
    }

    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    EXPECT_TRUE (plugin->setBusesLayout ({ { layout }, { layout } }))
        << "the VST3 refused a " << numChannels << "-channel layout";
    plugin->prepareToPlay (sampleRate, blockSize);
    return plugin;
}
} // namespace

TEST (HostRealtimeSafety, TheCounterSeesTheModulesOwnHeapCalls)
{
    ASSERT_TRUE (kavrel::reliability::knowsCallers()) << "this build cannot tell which module allocates";

    const auto plugin = loadVst3 (2, 512);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock state;
    const auto calls = heapCallsOf ([&] { plugin->getStateInformation (state); }).first;

    EXPECT_GT (state.getSize(), 0u) << "the VST3 saved no state";
    EXPECT_TRUE (anyFrom (calls, vst3Binary(), HeapCall::Api::operatorNew))
        << "the VST3 saves its state without operator new, or its calls bypass the counter:" << describe (calls);
    EXPECT_TRUE (anyFrom (calls, vst3Binary(), HeapCall::Api::malloc))
        << "the VST3 saves its state without malloc, or its calls bypass the counter:" << describe (calls);
}

/** The same promise through the VST3's process(), mono and stereo, with one exception that is
    JUCE's and not ours. JUCE 7.0.5's VST3 wrapper copies the channel mapping of each input bus by
    value on every call (`const auto mapping = map[busIndex];` in
    ClientBufferMapperData::setUpInputChannels, in juce_VST3Common.h), and the copy holds a
    std::vector<int> of one int per channel. So every process() makes exactly one allocation of
    channels x sizeof (int) bytes in the module and frees that same block before it returns. The
    vector is empty only for a bus without channels, and an effect needs its input bus. Anything
    else the module does on the heap fails this test, from the first block on, and so does anything
    JUCE's hosting side does after the first block. */
TEST (HostRealtimeSafety, ProcessTouchesTheHeapOnlyForJucesBusMappingCopy)
{
    for (const auto& pattern : blockPatterns)
    {
        for (const auto numChannels : { 1, 2 })
        {
            for (const auto blockSize : blockSizes)
            {
                const auto where = std::string (pattern.name) + " up to " + std::to_string (blockSize) + " samples, "
                                   + (numChannels == 1 ? "mono" : "stereo");
                const auto plugin = loadVst3 (numChannels, blockSize);
                ASSERT_NE (plugin, nullptr) << where;

                const auto& parameters = plugin->getParameters();
                auto* bypass = plugin->getBypassParameter();
                ASSERT_NE (bypass, nullptr);

                kavrel::host::HostTransport transport (sampleRate, 128.0, 2.5);
                plugin->setPlayHead (&transport);

                juce::AudioBuffer<float> audio (numChannels, blockSize);
                juce::MidiBuffer midi;
                const auto mappingBytes = static_cast<std::size_t> (numChannels) * sizeof (int);

                for (auto block = 0; block < numBlocks; ++block)
                {
                    const auto length = pattern.length (block, blockSize);
                    juce::AudioBuffer<float> hostBlock (audio.getArrayOfWritePointers(), numChannels, length);

                    for (auto ch = 0; ch < numChannels; ++ch)
                        juce::FloatVectorOperations::fill (hostBlock.getWritePointer (ch), 0.5f, length);

                    midi.clear();
                    const auto [total, calls] = heapCallsOf ([&] { plugin->processBlock (hostBlock, midi); });

                    ASSERT_LE (total, calls.size()) << where << ": too many heap calls to look at each";
                    std::vector<HeapCall> fromModule;
                    std::copy_if (calls.begin(), calls.end(), std::back_inserter (fromModule),
                                  [] (const HeapCall& call) { return isFrom (call, vst3Binary()); });

                    const auto isTheMappingCopy =
                        fromModule.size() == 2
                        && isAllocation (fromModule[0], HeapCall::Api::operatorNew, mappingBytes, vst3Binary())
                        && isRelease (fromModule[1], HeapCall::Api::operatorNew, vst3Binary())
                        && fromModule[1].block == fromModule[0].block;

                    ASSERT_TRUE (isTheMappingCopy)
                        << where << ": block " << block + 1 << " touched the heap for more than JUCE's copy of the "
                        << mappingBytes << "-byte channel mapping:" << describe (calls);

                    // The first block lets JUCE's hosting side, in this program, size its list of
                    // parameter changes; from then on it makes no heap call either.
                    if (block > 0)
                    {
                        ASSERT_EQ (total, fromModule.size())
                            << where << ": in block " << block + 1
                            << " the host's side touched the heap:" << describe (calls);
                    }

                    // Between blocks, as a host's automation and transport do.
                    for (auto p = 0; p < parameters.size(); ++p)
                        if (parameters[p] != bypass)
                            parameters[p]->setValue (automated (block, p));

                    bypass->setValue (block % 16 < 12 ? 0.0f : 1.0f);
                    transport.advance (length);

                    if (block == numBlocks / 3)
                        transport.locate (17.25);

                    if (block == 2 * numBlocks / 3)
                        transport.setBpm (93.0);
                }

                plugin->setPlayHead (nullptr);
                plugin->releaseResources();
            }
        }
    }
}
