/*
 * Drives the whole processor through a rig with a scripted play head, and reads back the step, the
 * tempo and the audio it produced. The rig feeds a signal of 1.0, so an output sample is the gain
 * itself. The clock and the envelope carry over from block to block, so within a test the sample
 * counts build on the blocks before, and a new rig marks a new start. The cases cover which clock
 * and tempo run, the envelope's law, bypass, bad input from the host, floating-point state, and
 * parameter changes between blocks.
 */
#include "ReferenceGate.h"
#include "TestHelpers.h"

#include <cstring>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::test;
namespace gate = kavrel::gate;

namespace
{
constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto inf = std::numeric_limits<double>::infinity();

/** The settings under which the step positions are easiest to see: near-instant envelope. */
void useCrispGate (KavrelProcessor& processor, const char* pattern = "#.")
{
    // At 48 kHz 0.1 ms is 4.8 samples, so after a step change the gain is within a millionth of
    // its target in about 70 samples, out of the 6000 of a 1/16 step at 120 BPM.
    setPlain (processor, ParamIDs::attack, 0.1f);
    setPlain (processor, ParamIDs::release, 0.1f);
    setPlain (processor, ParamIDs::depth, 1.0f);
    setPattern (processor, levelsOf (pattern));
}

// The tempo set here runs only while no host is playing; a playing host's tempo wins under Manual
// sync too.
void useManualSync (KavrelProcessor& processor, float bpm = 120.0f)
{
    setPlain (processor, ParamIDs::sync, 1.0f);
    setPlain (processor, ParamIDs::bpm, bpm);
}
} // namespace

//==============================================================================
TEST (GateTiming, AStepAt120BpmAnd48kHzLasts6000SamplesAndACycle96000)
{
    // Without a play head the processor runs its own clock from beat 0. A beat at 120 BPM is 24000
    // samples, and a quarter of it is 6000. The rate and the number of steps are left at their
    // defaults.
    GateRig rig (48000.0, false);
    useManualSync (rig.processor);

    // The step read back is that of the block's last sample, here sample 5999. The one-sample
    // block after it therefore looks at sample 6000 alone.
    rig.process (6000);
    EXPECT_EQ (rig.step(), 0) << "the first 1/16 step must end after exactly 6000 samples";
    rig.process (1);
    EXPECT_EQ (rig.step(), 1) << "sample 6000 must start the second step";

    // 6001 samples have been played, so this block ends on sample 95999, the last of the cycle.
    rig.process (96000 - 6001);
    EXPECT_EQ (rig.step(), 15) << "the last sample of the cycle plays step 16";
    rig.process (1);
    EXPECT_EQ (rig.step(), 0) << "the pattern wraps after 96000 samples";
}

TEST (GateTiming, StepsFollowTheHostPositionIncludingWrapAndPreRoll)
{
    struct Case
    {
        double ppq;
        int rate;
        int numSteps;
        int expectedStep;
    };

    // The expected step is the position times the steps per beat, floored, then its non-negative
    // remainder by the number of steps. At -0.01 beats with six steps per beat that is floor
    // (-0.06) = -1, which gives 11 of 12; truncating instead of flooring would give 0.
    const Case cases[] = {
        { 0.0, 3, 16, 0 },    { 3.9, 3, 16, 15 }, // the last step of a four-beat cycle
        { 4.0, 3, 16, 0 }, // ...wraps to the first
        { -0.3, 3, 16, 14 }, // pre-roll: floor (-1.2) = -2
        { 2.3, 3, 16, 9 },    { 2.3, 0, 16, 2 }, // 1/4
        { 2.3, 2, 12, 6 }, // 1/8T: floor (6.9) = 6
        { 2.3, 5, 16, 2 }, // 1/32: floor (18.4) = 18, mod 16
        { 7.5, 3, 3, 0 }, // N 3: floor (30) = 30, mod 3
        { -0.01, 4, 12, 11 }, // 1/16T just before zero
    };

    for (const auto& c : cases)
    {
        GateRig rig;
        setPlain (rig.processor, ParamIDs::rate, static_cast<float> (c.rate));
        setPlain (rig.processor, ParamIDs::numSteps, static_cast<float> (c.numSteps));
        rig.playHead.report (true, 120.0, c.ppq);
        // One sample is enough and no more is wanted: the step read back then belongs to the
        // reported position itself, not to a later one.
        rig.process (1);
        EXPECT_EQ (rig.step(), c.expectedStep)
            << "host at " << c.ppq << " beats, rate " << c.rate << ", N " << c.numSteps;
    }
}

TEST (GateTiming, WhichClockAndTempoRunDependsOnWhatTheHostReports)
{
    enum class Host
    {
        noPlayHead,
        noPosition,
        playing,
        playingWithoutTempo,
        stopped
    };

    struct Case
    {
        const char* name;
        Host host;
        bool manual;
        bool gateRuns;
        float expectedBpm;
        int expectedStep; // for a one-sample block with the host at 2.3 beats, own clock at 0
    };

    // The numbers are chosen so that each result shows its source: 90 is the Manual tempo, 150 the
    // host's and 120 the fallback, while step 9 is floor (2.3 * 4) on the host's position, step 0
    // the processor's own clock, and -1 no step at all. A stopped host under Host sync still has
    // its tempo shown, although no step plays.
    const Case cases[] = {
        { "no play head, Host", Host::noPlayHead, false, true, 90.0f, 0 },
        { "no play head, Manual", Host::noPlayHead, true, true, 90.0f, 0 },
        { "no position, Host", Host::noPosition, false, true, 90.0f, 0 },
        { "no position, Manual", Host::noPosition, true, true, 90.0f, 0 },
        { "playing, Host", Host::playing, false, true, 150.0f, 9 },
        { "playing, Manual", Host::playing, true, true, 150.0f, 9 }, // a playing host's tempo in either sync
        // A playing host that gives no tempo counts as one at 120 BPM, in either sync.
        { "playing without a tempo, Host", Host::playingWithoutTempo, false, true, 120.0f, 9 },
        { "playing without a tempo, Manual", Host::playingWithoutTempo, true, true, 120.0f, 9 },
        { "stopped, Host", Host::stopped, false, false, 150.0f, -1 },
        { "stopped, Manual", Host::stopped, true, true, 90.0f, 0 },
    };

    for (const auto& c : cases)
    {
        GateRig rig (48000.0, c.host != Host::noPlayHead);
        setPlain (rig.processor, ParamIDs::bpm, 90.0f);
        setPlain (rig.processor, ParamIDs::sync, c.manual ? 1.0f : 0.0f);

        // With no play head attached, the last branch's report goes to one the processor never
        // asks, so that case needs no branch of its own.
        if (c.host == Host::noPosition)
            rig.playHead.reportNothing();
        else if (c.host == Host::playingWithoutTempo)
            rig.playHead.report (true, std::nullopt, 2.3);
        else
            rig.playHead.report (c.host == Host::playing, 150.0, 2.3);

        rig.process (1);
        EXPECT_EQ (rig.step(), c.expectedStep) << c.name;
        EXPECT_FLOAT_EQ (rig.bpm(), c.expectedBpm) << c.name;
        EXPECT_EQ (rig.step() >= 0, c.gateRuns) << c.name;
    }
}

TEST (GateTiming, AStoppedHostWithManualSyncRunsOnFromWhereItStopped)
{
    GateRig rig;
    useManualSync (rig.processor, 120.0f);
    rig.playHead.report (true, 120.0, 1.0); // step 4
    rig.process (6000); // ends at 1.0 + 0.25 beats
    EXPECT_EQ (rig.step(), 4);

    // The stopped host reports beat 1.0 again, which would be step 4. Step 5 comes out only if the
    // clock goes on from 1.25, where the block before ended, and not from this report.
    rig.playHead.report (false, 120.0, 1.0);
    rig.process (1);
    EXPECT_EQ (rig.step(), 5) << "after the stop the pattern continues from the host's last position";
}

TEST (GateTiming, HostPositionsBeyondIntegerRangeStillPlayAValidStep)
{
    // At four steps per beat even the smallest of these is far beyond a 32-bit step number, and
    // for the largest doubles the product overflows to infinity. An index from 0 to 15 must still
    // come out.
    const double positions[] = { 1.0e12,
                                 1.0e12 + 0.3,
                                 -1.0e12 - 0.3,
                                 1.0e15 + 0.5,
                                 3.0e17,
                                 1.0e300,
                                 -1.0e300,
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max() };

    for (const auto ppq : positions)
    {
        GateRig rig;
        rig.playHead.report (true, 120.0, ppq);
        rig.process (64);
        const auto step = rig.step();
        ASSERT_TRUE (step >= 0 && step < 16) << "step " << step << " at " << ppq << " beats";

        // Up to here four steps per beat stay below 4.0e18, which fits a 64-bit integer, so the
        // reference can give an exact answer. Beyond it only the range is checked.
        if (std::abs (ppq) < 1.0e18)
        {
            // The step belongs to the last of 64 samples, 63 sample lengths after the reported
            // position.
            EXPECT_EQ (step, referenceStepIndex (ppq + 63 * 120.0 / 60.0 / 48000.0, 4.0, 16)) << ppq;
        }

        for (const auto sample : rig.process (64))
        {
            ASSERT_TRUE (std::isfinite (sample));
        }
    }
}

TEST (GateTiming, NonsenseFromTheHostCountsAsNotReported)
{
    // Zero and negative tempos are finite, so a check for finite numbers alone would let them
    // through and the pattern would stand still or run backwards.
    for (const auto bpm : { notANumber, inf, -inf, 0.0, -120.0 })
    {
        GateRig rig;
        rig.playHead.report (true, bpm, 0.0);
        rig.process (32);
        EXPECT_FLOAT_EQ (rig.bpm(), 120.0f) << "a host tempo of " << bpm << " falls back to 120 BPM";
    }

    for (const auto ppq : { notANumber, inf, -inf })
    {
        GateRig rig;
        rig.playHead.report (true, 120.0, ppq);
        rig.process (1);
        EXPECT_EQ (rig.step(), 0) << "a host position of " << ppq << " counts as beat 0";
    }

    for (const auto rate : { notANumber, inf, 0.0, -44100.0 })
    {
        GateRig rig (48000.0, false);
        useManualSync (rig.processor);
        // The rig was prepared at 48 kHz, so a step that still lasts exactly 6000 samples shows
        // that the bad rate did not take hold.
        rig.processor.prepareToPlay (rate, 512);
        rig.process (6000);
        EXPECT_EQ (rig.step(), 0);
        rig.process (1);
        EXPECT_EQ (rig.step(), 1) << "a sample rate of " << rate << " must leave 48 kHz in use";
    }
}

//==============================================================================
TEST (GateEnvelope, CoefficientsMatchTheirTimeConstants)
{
    // The coefficient is exp (-1 / n), with n the time constant in samples: 0.1 ms at 44.1 kHz is
    // 4.41 samples, and 30 ms is 1323, which gives 0.99924.
    EXPECT_NEAR (gate::smoothingCoefficient (0.1f, 44100.0f), std::exp (-1.0 / 4.41), 1.0e-6);
    EXPECT_NEAR (gate::smoothingCoefficient (30.0f, 44100.0f), 0.99924, 1.0e-5);
}

TEST (GateEnvelope, AClosedStepFallsTo1OverEAfterOneReleaseTime)
{
    // The time constant follows the sample rate of the latest prepareToPlay, even when the
    // parameters stay as they were through it.
    for (const auto firstRate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE ("prepared first at " + std::to_string (firstRate));
        GateRig rig (firstRate, false);
        useManualSync (rig.processor);
        setPattern (rig.processor, levelsOf ("#."));
        setPlain (rig.processor, ParamIDs::release, 30.0f);

        // The second round plays at 96 kHz first, so a release coefficient kept from then would
        // decay at the wrong speed. The checks below also need prepareToPlay to set the clock back
        // to beat 0: otherwise the 512 samples already played would make the closed step come
        // early.
        if (firstRate != 48000.0)
        {
            rig.process (512);
            rig.processor.prepareToPlay (48000.0, 512);
        }

        const auto out = rig.process (12000);
        EXPECT_FLOAT_EQ (out[5999], 1.0f) << "an open step at full depth passes the audio unchanged";
        // Sample 6000 is the first of the closed step and already takes one decay, so sample 6000
        // + 1439 has taken 1440 of them, one full time constant.
        EXPECT_NEAR (out[6000 + 1439], std::exp (-1.0f), 1.0e-3f) << "30 ms release at 48 kHz is 1440 samples";
    }
}

TEST (GateEnvelope, AttackRisesByTheSameLaw)
{
    GateRig rig (48000.0, false);
    useManualSync (rig.processor);
    setPattern (rig.processor, levelsOf (".#"));
    // The short release lets the closed first step fall to practically 0 long before sample 6000.
    // The rise then starts from there, and the 63 % can be read straight off the output.
    setPlain (rig.processor, ParamIDs::release, 0.1f);
    setPlain (rig.processor, ParamIDs::attack, 10.0f);

    const auto out = rig.process (12000);
    EXPECT_LT (out[5999], 1.0e-6f) << "a closed step at full depth silences the audio";
    EXPECT_NEAR (out[6000 + 479], 1.0f - std::exp (-1.0f), 1.0e-3f) << "10 ms attack covers 63 % in 480 samples";
}

TEST (GateEnvelope, DepthScalesHowFarAClosedStepAttenuates)
{
    for (const auto depth : { 1.0f, 0.75f, 0.5f, 0.25f })
    {
        GateRig rig (48000.0, false);
        useManualSync (rig.processor);
        useCrispGate (rig.processor, "-");
        // This has to follow useCrispGate, which sets the depth to 1.
        setPlain (rig.processor, ParamIDs::depth, depth);
        const auto out = rig.process (6000);
        // "-" stands for the level 0.35, and the depth blends between it and full gain: at depth
        // 0.5 the gain is 1 - 0.5 + 0.5 * 0.35 = 0.675.
        EXPECT_NEAR (out.back(), 1.0f - depth + depth * 0.35f, 1.0e-5f) << "depth " << depth;
    }
}

TEST (GateEnvelope, OnlyTheActiveStepsPlay)
{
    GateRig rig (48000.0, false);
    useManualSync (rig.processor);
    useCrispGate (rig.processor);
    // Replaces the pattern useCrispGate has just set. The steps from the fourth on hold 0.2, a
    // level not expected anywhere below, so playing an inactive one would show.
    setPattern (rig.processor,
                { 1.0f, 0.0f, 0.5f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f });
    setPlain (rig.processor, ParamIDs::numSteps, 3.0f);

    const float expected[] = { 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f };

    for (const auto level : expected)
    {
        // Each block is exactly one step long, and its last sample is read when the envelope has
        // long settled. The fourth block must be back at the first step's level.
        const auto out = rig.process (6000);
        EXPECT_NEAR (out.back(), level, 1.0e-5f);
        EXPECT_LT (rig.step(), 3);
    }
}

TEST (GateEnvelope, AStoppedHostHoldsTheGateOpen)
{
    GateRig rig;
    setPattern (rig.processor, levelsOf ("."));
    setPlain (rig.processor, ParamIDs::release, 10.0f);
    rig.playHead.report (true, 120.0, 0.0);
    // The block is 100 release times long, so the envelope is practically at 0 when the host
    // stops, and the opening that follows can be measured from there.
    const auto closed = rig.process (48000).back();
    ASSERT_LT (closed, 1.0e-6f);

    rig.playHead.report (false, 120.0, 0.0);
    const auto out = rig.process (48000);
    EXPECT_EQ (rig.step(), -1) << "no step plays while the transport is stopped";
    EXPECT_NEAR (out[479], 1.0f - std::exp (-1.0f), 1.0e-3f) << "the gate opens with the release time constant";
    // The single-precision envelope settles within a few float steps of 1 (far below 0.001 dB).
    EXPECT_NEAR (out.back(), 1.0f, 2.0e-5f) << "the audio settles to full level";
}

TEST (GateEnvelope, ZeroDepthPassesTheAudioAndFreezesTheEnvelope)
{
    GateRig rig (48000.0, false);
    useManualSync (rig.processor);
    setPattern (rig.processor, levelsOf ("."));
    setPlain (rig.processor, ParamIDs::release, 10.0f);
    // This is one release time, after which an envelope falling from 1 stands near 0.37. Stopping
    // it part of the way down makes a later reset visible.
    const auto beforeFreeze = rig.process (480).back();

    setPlain (rig.processor, ParamIDs::depth, 0.0f);
    for (const auto sample : rig.process (4800))
    {
        ASSERT_EQ (sample, 1.0f) << "at zero depth the audio passes unchanged";
    }

    setPlain (rig.processor, ParamIDs::depth, 1.0f);
    // Exactly one more decay may have happened. The 4800 samples at zero depth are ten release
    // times, so an envelope that had followed the open gain meanwhile would be close to 1 by now.
    const auto resumed = rig.process (1).front();
    EXPECT_NEAR (resumed, beforeFreeze * gate::smoothingCoefficient (10.0f, 48000.0f), 1.0e-6f)
        << "raising the depth resumes the envelope from where it was frozen";
}

TEST (GateEnvelope, ZeroDepthKeepsTheOwnClockRunningWhileTheHostIsStopped)
{
    GateRig rig;
    useManualSync (rig.processor);
    setPlain (rig.processor, ParamIDs::depth, 0.0f);
    rig.playHead.report (false, 120.0, 0.0);

    // No sample changes at zero depth, so the step numbers are the only sign that the clock moves.
    // Each block is one step long, and its last sample still belongs to the step it started.
    rig.process (6000);
    EXPECT_EQ (rig.step(), 0);
    rig.process (6000);
    EXPECT_EQ (rig.step(), 1) << "the pattern must not freeze at its first step while depth is zero";
    rig.process (6000);
    EXPECT_EQ (rig.step(), 2);
}

//==============================================================================
TEST (GateProcessing, BypassAndEmptyBlocksChangeNothing)
{
    GateRig rig (48000.0, false);
    useManualSync (rig.processor, 100.0f);
    // At 100 BPM a step lasts 7200 samples, so the clock now stands exactly at the start of the
    // second step, while the step last published is still the first.
    rig.process (7200);
    const auto stepBefore = rig.step();

    juce::Random random (42);
    juce::AudioBuffer<float> noise (2, 7200);
    for (auto ch = 0; ch < 2; ++ch)
        for (auto i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    setPlain (rig.processor, ParamIDs::bypass, 1.0f);
    // A tempo unlike the running one makes a leak visible. Had the bypassed block moved the clock
    // at 200 BPM, its 7200 samples would be two steps of 3600, and the last check would find step
    // 3 instead of 1.
    setPlain (rig.processor, ParamIDs::bpm, 200.0f);
    auto bypassed = noise;
    juce::MidiBuffer midi;
    rig.processor.processBlock (bypassed, midi);

    for (auto ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (bypassed.getReadPointer (ch), noise.getReadPointer (ch), sizeof (float) * 7200), 0)
            << "bypass must leave the audio bit for bit as it was";

    EXPECT_EQ (rig.step(), stepBefore);
    EXPECT_FLOAT_EQ (rig.bpm(), 100.0f) << "a bypassed block publishes no tempo";

    setPlain (rig.processor, ParamIDs::bypass, 0.0f);
    setPlain (rig.processor, ParamIDs::bpm, 100.0f);
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 512);
    rig.processor.processBlock (noSamples, midi);
    rig.processor.processBlock (noChannels, midi);

    rig.process (1);
    EXPECT_EQ (rig.step(), 1) << "bypassed and empty blocks must not move the pattern on";
}

TEST (GateProcessing, MonoIsGatedAndChannelsBeyondTheSecondPass)
{
    GateRig rig (48000.0, false);
    useManualSync (rig.processor);
    useCrispGate (rig.processor, ".");

    EXPECT_LT (rig.process (6000, 1).back(), 1.0e-6f) << "a mono buffer is gated";

    rig.process (6000, 3);
    EXPECT_LT (rig.lastBuffer.getSample (1, 5999), 1.0e-6f);
    EXPECT_EQ (rig.lastBuffer.getSample (2, 5999), 1.0f);
}

TEST (GateProcessing, NonFiniteParameterWritesNeverReachTheAudio)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        GateRig rig;
        rig.playHead.report (true, 120.0, 0.0);

        // Bypass is left out because a bypassed block passes its input through, and the gate would
        // then not be put to the test.
        for (auto* parameter : rig.processor.getParameters())
            if (parameter != rig.processor.getBypassParameter())
                parameter->setValueNotifyingHost (bad); // as a careless host might, through the call hosts use

        // The input is 1, so the output is the gain, which must stay between 0 and 1 whatever the
        // parameters were told.
        for (const auto sample : rig.process (24000))
        {
            ASSERT_TRUE (std::isfinite (sample) && sample >= 0.0f && sample <= 1.0f)
                << "a parameter written as " << bad << " gave the sample " << sample;
        }
    }
}

#if JUCE_USE_SSE_INTRINSICS
/** Denormals are flushed while a block runs, whatever the host's thread had set, and the host's
    setting is back when the block returns. One processor meets a host that changes its setting
    between blocks, so a setting remembered from an earlier block cannot stand in for the current one. */
TEST (GateProcessing, DenormalsAreFlushedOnlyWhileABlockRuns)
{
    // Of these two bits of the SSE control register, the upper one flushes denormal results to
    // zero and the lower one makes denormal inputs count as zero.
    constexpr unsigned int flushBits = 0x8040;
    constexpr unsigned int roundTowardZero = 0x6000;
    const auto hostSetting = _mm_getcsr();
    const auto keeps = hostSetting & ~flushBits;
    const auto flushes = hostSetting | flushBits;

    // The order matters, as one processor goes through all the rows: a repeated row follows the
    // same setting, the others a different one. The rounding rows check that bits besides the two
    // flush bits survive as well.
    const struct
    {
        const char* name;
        unsigned int setting;
    } hostSettings[] = {
        { "the host keeps denormals", keeps },
        { "the host keeps denormals, again", keeps },
        { "the host flushes denormals itself", flushes },
        { "the host flushes denormals itself, again", flushes },
        { "the host keeps denormals once more", keeps },
        { "the host keeps denormals and rounds toward zero", keeps | roundTowardZero },
        { "the host flushes and rounds toward zero", flushes | roundTowardZero },
        { "the host keeps denormals, back to rounding to nearest", keeps },
    };

    // Records the setting the block runs with, as seen from inside it.
    struct RecordingPlayHead : FakePlayHead
    {
        // The processor asks for the position from within processBlock on the same thread, so the
        // register read here is the one the block runs with.
        juce::Optional<PositionInfo> getPosition() const override
        {
            settingInsideTheBlock = _mm_getcsr();
            return FakePlayHead::getPosition();
        }

        mutable unsigned int settingInsideTheBlock = 0;
    };

    GateRig rig;
    RecordingPlayHead playHead;
    // Takes the place of the rig's own play head, so the reports below must go to this one.
    rig.processor.setPlayHead (&playHead);
    useCrispGate (rig.processor, "#.");

    for (const auto& host : hostSettings)
    {
        SCOPED_TRACE (host.name);

        juce::AudioBuffer<float> buffer (2, 12000);
        buffer.clear();
        // About 1.4e-42, well under the smallest normal float of about 1.2e-38. Each round puts
        // the thread's own setting back before the next one gets here.
        const auto denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
        buffer.setSample (0, 10, denormal); // an open step: the gain is 1
        buffer.setSample (1, 11999, 1.0f); // a closed step long after its start

        juce::MidiBuffer midi;
        playHead.report (true, 120.0, 0.0); // every block starts on the open step
        // The setting is switched right before the block and read right after it, then the
        // thread's own comes back before any check runs, so the test framework never works under a
        // changed rounding mode.
        _mm_setcsr (host.setting);
        rig.processor.processBlock (buffer, midi);
        const auto after = _mm_getcsr();
        _mm_setcsr (hostSetting);

        // The low six bits are the sticky exception flags, a record of what happened rather than a setting.
        constexpr unsigned int exceptionFlags = 0x3f;
        EXPECT_EQ (playHead.settingInsideTheBlock & ~exceptionFlags, (host.setting | flushBits) & ~exceptionFlags)
            << "the block runs with the host's setting, flushing denormals";
        EXPECT_EQ (after & ~exceptionFlags, host.setting & ~exceptionFlags)
            << "the host's floating-point setting must be restored";
        EXPECT_EQ (buffer.getSample (0, 10), 0.0f) << "a denormal input counts as zero";
        // A closed step multiplies the envelope by about 0.81 per sample. Rounding to nearest, the
        // smallest denormals come back as themselves, so without flushing the envelope would stick
        // just above 0 and never reach it.
        EXPECT_EQ (buffer.getSample (1, 11999), 0.0f) << "the decaying envelope reaches zero, not a denormal";
    }
}
#endif

/** Each parameter moved between two blocks: the second block must be exactly what the plain
    per-sample loop makes of the new settings, continuing from the envelope the first one left. */
TEST (GateProcessing, AChangeBetweenBlocksTakesEffectAtTheNextBlock)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 4410; // a step at "1/16" and 120 BPM lasts 5512.5 samples

    // The settings in the reference loop's own terms. The test sets only the pattern and the tempo
    // on the processor, so the other values here must equal the parameters' defaults and change
    // along with them.
    struct Plain
    {
        float stepsPerBeat = 4.0f, numSteps = 16.0f, depth = 1.0f, attack = 2.0f, release = 30.0f;
        std::vector<float> levels = levelsOf ("#.#.##.##.#.##.#");
    };

    struct Case
    {
        const char* what;
        const char* id;
        float value;
        // Makes the same change to the plain settings that id and value make to the processor; an
        // empty function says that the output must not change.
        void (*expect) (Plain&);
    };

    // The step parameters count from 1 and the levels from 0, so "step8" is levels[7]. The second
    // block starts in "step7", closed, and four samples later enters "step8", open, so release and
    // attack both have a part in it.
    const Case cases[] = {
        { "rate", ParamIDs::rate, 5.0f, [] (Plain& p) { p.stepsPerBeat = 8.0f; } },
        { "steps", ParamIDs::numSteps, 3.0f, [] (Plain& p) { p.numSteps = 3.0f; } },
        { "depth", ParamIDs::depth, 0.4f, [] (Plain& p) { p.depth = 0.4f; } },
        { "attack", ParamIDs::attack, 0.5f, [] (Plain& p) { p.attack = 0.5f; } },
        { "release", ParamIDs::release, 3.0f, [] (Plain& p) { p.release = 3.0f; } },
        // While the host plays, its tempo runs in either sync: neither of these moves the steps.
        { "sync", ParamIDs::sync, 1.0f, [] (Plain&) {} },
        { "bpm under manual sync", ParamIDs::bpm, 97.5f, [] (Plain&) {} },
        { "the level of the step the block moves into", "step8", 0.5f, [] (Plain& p) { p.levels[7] = 0.5f; } },
        { "the level of the step that plays on", "step7", 0.25f, [] (Plain& p) { p.levels[6] = 0.25f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GateRig rig (sampleRate);
        Plain plain;
        setPattern (rig.processor, plain.levels);
        setPlain (rig.processor, ParamIDs::bpm, 120.0f);

        // Manual sync has to be on before the first block, so that the tempo is the only thing
        // that changes between the two.
        if (std::strcmp (c.id, ParamIDs::bpm) == 0)
            setPlain (rig.processor, ParamIDs::sync, 1.0f);

        // The first block ends four samples before a step boundary.
        const auto firstPpq = 1.75 - (blockSize + 4) * 2.0 / sampleRate;
        rig.playHead.report (true, 120.0, firstPpq);
        // With an input of 1 and full depth, the last sample is the envelope itself, which is what
        // the reference needs to carry on.
        const auto gainAfterFirst = rig.process (blockSize).back();

        setPlain (rig.processor, c.id, c.value);
        c.expect (plain);
        // The position where the first block ended, as a host playing on would report it. The
        // reference clock takes this same value, because recomputing it another way could differ
        // in the last bit and move a step by a sample.
        const auto secondPpq = firstPpq + blockSize * 2.0 / sampleRate;
        rig.playHead.report (true, 120.0, secondPpq);
        const auto second = rig.process (blockSize);

        constexpr double bpm = 120.0; // the host's
        const gate::StepClock clock{ secondPpq, bpm / 60.0 / sampleRate, plain.stepsPerBeat,
                                     static_cast<int> (plain.numSteps) };
        const auto rate = static_cast<float> (sampleRate);
        // Filled with the rig's input level, since the reference gates in place. The gain is a
        // copy too, and the loop moves it on.
        std::vector<float> expected (blockSize, 1.0f);
        auto* channel = expected.data();
        auto gain = gainAfterFirst;
        const auto expectedStep = referenceGate (&channel, 1, blockSize, clock, plain.levels.data(), plain.depth,
                                                 gate::smoothingCoefficient (plain.attack, rate),
                                                 gate::smoothingCoefficient (plain.release, rate), gain);

        EXPECT_EQ (rig.step(), expectedStep);
        EXPECT_FLOAT_EQ (rig.bpm(), static_cast<float> (bpm));
        ASSERT_EQ (std::memcmp (second.data(), expected.data(), sizeof (float) * blockSize), 0)
            << "the second block did not play the new settings sample for sample";
    }
}
