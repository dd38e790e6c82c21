/*
 * Checks that audio processing makes no heap calls, by running it inside a ScopedAllocationCount
 * and expecting a count of zero. The first test provokes allocations and frees on purpose, which
 * gives those zeros their meaning. The second drives a fresh KavrelProcessor through a grid of
 * host situations, block sizes and channel counts. The third makes a StandaloneTransport the play
 * head and feeds it from a fake JACK clock. In both, processors and buffers are built before the
 * scope opens, because the count takes in whatever the thread does on the heap until it closes.
 */
#include "AllocationCounter.h"
#include "TestHelpers.h"
#include "formats/StandaloneTransport.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::test;
using kavrel::reliability::ScopedAllocationCount;

namespace
{
// Where the self-check's allocations go, so the compiler cannot prove them unused and drop them.
void* volatile sink = nullptr;
} // namespace

//==============================================================================
/** Without this, a count of zero below could mean the hooks saw nothing at all. */
TEST (RealtimeSafety, TheCounterSeesEveryKindOfHeapCall)
{
    {
        // One new and one delete make exactly two calls. The braces end the scope, so the next
        // block counts from its own start.
        ScopedAllocationCount count;
        auto* single = new int (7);
        sink = single;
        delete single;
        EXPECT_EQ (count.calls(), 2u) << "operator new and delete are not counted";
    }
    {
        ScopedAllocationCount count;
        auto* several = new float[64];
        sink = several;
        delete[] several;
        EXPECT_EQ (count.calls(), 2u) << "operator new[] and delete[] are not counted";
    }
    {
        ScopedAllocationCount count;
        juce::String text ("a string long enough to need the heap, for sure");
        sink = const_cast<char*> (text.toRawUTF8());
        // Only a lower bound: how many calls a juce::String needs is JUCE's business, and text is
        // still alive here, so its release has not been counted.
        EXPECT_GE (count.calls(), 1u) << "JUCE's allocations are not counted";
    }

    if (kavrel::reliability::countsMallocToo())
    {
        ScopedAllocationCount count;
        sink = std::malloc (100);
        std::free (sink);
        EXPECT_EQ (count.calls(), 2u) << "malloc and free are not counted";
    }

    {
        // The lambda closes the scope before its result is used, so the checks below read the
        // records afterwards. They have to come before outer opens further down, since a new
        // outermost scope ends the life of these records.
        const auto calls = []
        {
            ScopedAllocationCount count;
            auto* single = new double (7.0);
            sink = single;
            delete single;
            return count.recordedCalls();
        }();

        using Kind = kavrel::reliability::HeapCall::Kind;
        ASSERT_EQ (calls.size(), 2u) << "the calls are not kept for a look after the scope";
        EXPECT_TRUE (calls[0].kind == Kind::allocation && calls[0].size == sizeof (double))
            << "an allocation is kept with the wrong kind or size";
        // The block has been freed by now, so its address is only compared, never followed.
        EXPECT_TRUE (calls[1].kind == Kind::release && calls[1].block == calls[0].block)
            << "a free is not matched with the block it gives back";

        if (kavrel::reliability::knowsCallers())
        {
            EXPECT_NE (calls[0].caller, nullptr) << "the caller of an allocation is not kept";
        }
    }

    // Opened before inner and still open after it. The two calls counted at the end happen after
    // inner has closed, so they are seen only if its destructor leaves counting switched on.
    ScopedAllocationCount outer;
    {
        ScopedAllocationCount inner;
    }
    sink = new int (1);
    delete static_cast<int*> (sink);
    EXPECT_EQ (outer.calls(), 2u) << "closing an inner scope must not stop the outer one counting";
}

//==============================================================================
/** An allocation or free on the audio thread can wait for a lock held by any other thread, and a
    host then drops out. Every branch of processBlock must run off the stack, from the very first
    block after prepareToPlay, at every block size, mono and stereo. */
TEST (RealtimeSafety, ProcessBlockNeverTouchesTheHeap)
{
    // What the processor can learn from its host: none sets no play head at all, while nothing
    // sets one that has no position to give.
    enum class Host
    {
        none,
        nothing,
        playing,
        stopped,
        farAway,
        nonsense
    };

    struct Case
    {
        const char* branch;
        Host host;
        bool manual;
        float depth;
        bool bypass;
        bool empty;
    };

    const Case cases[] = {
        { "gate, host playing", Host::playing, false, 1.0f, false, false },
        { "gate, manual sync, host stopped", Host::stopped, true, 0.7f, false, false },
        { "gate, no play head", Host::none, false, 1.0f, false, false },
        { "gate, play head without a position", Host::nothing, false, 1.0f, false, false },
        { "gate, host beyond integer positions", Host::farAway, false, 1.0f, false, false },
        { "gate, host reporting NaN", Host::nonsense, false, 1.0f, false, false },
        { "open, host stopped", Host::stopped, false, 1.0f, false, false },
        { "transparent, depth 0", Host::playing, false, 0.0f, false, false },
        { "bypass", Host::playing, false, 1.0f, true, false },
        { "empty blocks", Host::playing, false, 1.0f, false, true },
    };

    // Odd lengths and lengths that are no power of two stand beside the usual ones. With 10 cases
    // and 2 channel counts, the 16 sizes give 320 processors of four blocks each.
    const int blockSizes[] = { 1, 2, 3, 16, 31, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048, 4096, 8192 };

    for (const auto& c : cases)
    {
        for (const auto blockSize : blockSizes)
        {
            for (const auto numChannels : { 1, 2 })
            {
                // Built here because joining strings may allocate, which inside the scope below
                // would count against the processor.
                const auto where = std::string (c.branch) + ", " + std::to_string (blockSize) + " samples, "
                                   + (numChannels == 1 ? "mono" : "stereo");

                // A new processor for each combination, so that block 1 is truly the first after
                // prepareToPlay and work put off until then shows up in the count.
                KavrelProcessor processor;
                FakePlayHead playHead;
                setPattern (processor, levelsOf ("#.+-"));
                setPlain (processor, ParamIDs::sync, c.manual ? 1.0f : 0.0f);
                setPlain (processor, ParamIDs::depth, c.depth);
                setPlain (processor, ParamIDs::bypass, c.bypass ? 1.0f : 0.0f);

                const auto nan = std::numeric_limits<double>::quiet_NaN();

                switch (c.host)
                {
                    case Host::none: break;
                    case Host::nothing: playHead.reportNothing(); break;
                    case Host::playing: playHead.report (true, 128.0, 3.3); break;
                    case Host::stopped: playHead.report (false, 128.0, 3.3); break;
                    // 1.0e300 is a finite double, yet far outside what a 64-bit integer holds
                    // (about 9.2e18), so it passes a check for NaN or infinity and still cannot be
                    // converted to an integer position.
                    case Host::farAway: playHead.report (true, 128.0, 1.0e300); break;
                    case Host::nonsense: playHead.report (true, nan, nan); break;
                }

                if (c.host != Host::none)
                    processor.setPlayHead (&playHead);

                processor.prepareToPlay (48000.0, blockSize);

                // Two ways for a block to be empty: noSamples has channels of length zero,
                // noChannels has a length but no channels.
                juce::AudioBuffer<float> buffer (numChannels, blockSize), noSamples (numChannels, 0),
                    noChannels (0, blockSize);
                juce::MidiBuffer midi;

                for (auto block = 0; block < 4; ++block)
                {
                    // processBlock works in place, so the input is written anew before each block.
                    for (auto ch = 0; ch < numChannels; ++ch)
                        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, blockSize);

                    {
                        // Opens after the refill and closes before the parameter changes, so only
                        // processBlock is measured.
                        ScopedAllocationCount count;

                        if (c.empty)
                        {
                            processor.processBlock (noSamples, midi);
                            processor.processBlock (noChannels, midi);
                        }
                        else
                        {
                            processor.processBlock (buffer, midi);
                        }

                        // The count is read before the failure message is put together, so the
                        // message's own allocations cannot alter it.
                        ASSERT_EQ (count.calls(), 0u)
                            << where << ": block " << block + 1 << " after prepareToPlay touched the heap";
                    }

                    // Between blocks, as automation does: new time constants make the next block
                    // recompute its coefficients, a new rate and length move the step grid.
                    setPlain (processor, ParamIDs::attack, 1.0f + static_cast<float> (block));
                    setPlain (processor, ParamIDs::release, 20.0f + static_cast<float> (block));
                    setPlain (processor, ParamIDs::rate, static_cast<float> (block + 1));
                    // After the first block the rate is 1 with 3 steps, after the third it is 3
                    // with 5 steps. What is set after the fourth is never processed.
                    setPlain (processor, ParamIDs::numSteps, static_cast<float> (3 + block));
                }

                // playHead was declared after processor and is destroyed first, so the processor
                // lets go of the pointer while both still exist.
                processor.setPlayHead (nullptr);
            }
        }
    }
}

//==============================================================================
namespace
{
/** A JACK server's transport as the standalone program's transport asks it, from the audio thread. */
class SteadyJack final : public kavrel::JackClock
{
public:
    // Public so that the test can move the clock between cycles. Nothing guards it, so the queries
    // and the writes must stay on one thread.
    kavrel::JackPosition position;

    // Hands out a copy and never an empty optional, so a clock without an answer is not covered
    // here.
    std::optional<kavrel::JackPosition> query() const noexcept override { return position; }
    // Takes effect at once: the next query already reports the requested state.
    void requestRolling (bool shouldRoll) noexcept override { position.rolling = shouldRoll; }
};
} // namespace

/** The standalone program's transport is the processor's play head on the audio thread: its own, or
    following JACK's with a timebase master or without one, rolling or stopped, it runs off the stack. */
TEST (RealtimeSafety, StandaloneTransportNeverTouchesTheHeap)
{
    const struct
    {
        const char* what;
        // The clock is attached in every case; followJack alone tells the transport whether to
        // follow it. master becomes hasBarBeatTick.
        bool followJack, rolling, master;
    } cases[] = {
        { "its own transport playing", false, true, true },
        { "JACK rolling with a master", true, true, true },
        { "JACK rolling without a master", true, true, false },
        { "JACK stopped", true, false, true },
    };

    for (const auto& c : cases)
    {
        constexpr int blockSize = 256;

        KavrelProcessor processor;
        SteadyJack jack;
        jack.position.rolling = c.rolling;
        jack.position.frameRate = 48000.0;
        jack.position.hasBarBeatTick = c.master;
        jack.position.beatsPerMinute = 140.0;

        // Attached, configured and started before the first count opens, so heap use during this
        // setup is not held against the audio path.
        kavrel::StandaloneTransport transport;
        transport.setJackClock (&jack);
        transport.setFollowsJack (c.followJack);
        transport.setPlaying (true);
        transport.advance (0);
        processor.setPlayHead (&transport);
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize), deviceOutput (2, blockSize);
        juce::MidiBuffer midi;

        for (auto cycle = 0; cycle < 4; ++cycle)
        {
            buffer.clear();
            // Stays open to the end of the cycle. The updates of jack.position below are plain
            // number writes and add nothing to the count.
            ScopedAllocationCount count;

            // Two pieces of a cycle, then the transport's own device callback.
            processor.processBlock (buffer, midi);
            processor.processBlock (buffer, midi);
            transport.audioDeviceIOCallbackWithContext (buffer.getArrayOfReadPointers(), 2,
                                                        deviceOutput.getArrayOfWritePointers(), 2, blockSize, {});
            // Two pieces of 256 samples were processed, so the clock moves on by 512 frames: the
            // four cycles start at 0, 512, 1024 and 1536 beyond its initial frame.
            jack.position.frame += 2 * blockSize;
            jack.position.tick = static_cast<double> (cycle * 100);

            ASSERT_EQ (count.calls(), 0u) << c.what << ": cycle " << cycle + 1 << " touched the heap";
        }

        // The transport is destroyed before the processor, so its pointer is withdrawn first.
        processor.setPlayHead (nullptr);
    }
}
