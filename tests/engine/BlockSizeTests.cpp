#include "TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace kavrel::test;

/*  The gate sounds the same however the host cuts the audio into blocks.

    A host reports its transport once per block, for the block's first sample. So an event on the
    host's timeline (a locate, a tempo change, a stop or a start) that falls inside a block reaches
    the gate only at the next block start: until then the gate plays on as last told, and there it
    follows the host's new report. That much of the output belongs to the block size by nature. The
    reference for a session cut into given blocks is therefore the same session cut only where the
    host's reports change: at the first block start at or after each event. Every other cut must
    leave the output as it was, sample for sample. Events on a multiple of 102400 samples, which
    every fixed block size of the table divides, are seen at their own sample in each of those, so
    there the reference is one and the same for every block size; the events off that grid show the
    report coming late, and the random block sizes meet every event at some other sample.

    Left out, because what the host reports already depends on the block: a host that says it plays
    but gives no musical position (each block then starts at beat 0).

    Tempos, positions and the sample rate are off the sample grid: where a step boundary falls
    exactly on a sample, the last bit of the host's position, or of the gate's own sum, decides which
    of two samples starts the step, and those sums differ by block size. */
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int onEveryBlockSize = 102400;
constexpr int sessionLength = 4 * onEveryBlockSize;
constexpr float manualBpm = 97.3f;
constexpr float tolerance = 1.0e-6f;

enum class Sync
{
    host,
    manual
};

/** What the plug-in gets from the host. */
enum class Host
{
    transport,
    noPlayHead,
    playHeadWithoutPosition
};

/** Something the host's user does, at a sample of the host's timeline. */
struct Event
{
    enum class Kind
    {
        start,
        stop,
        locate,
        tempo
    };

    int sample;
    Kind kind;
    double value = 0.0; // where a locate goes, in quarter notes, or the new tempo
};

struct Session
{
    const char* name;
    Host host;
    bool startsPlaying;
    double startPpq, startBpm;
    std::vector<Event> events; // in the order of their samples
    int rate; // index of 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32
    int numSteps;
    bool hostSyncHoldsOpen; // the host never plays, so Host sync leaves the audio as it is
};

using Kind = Event::Kind;

const Session sessions[] = {
    { "Stopped", Host::transport, false, 6.5, 131.071, {}, 4, 12, true },
    { "Playing", Host::transport, true, 2.75, 131.071, {}, 3, 16, false },
    { "LocateWhilePlaying",
      Host::transport,
      true,
      0.4,
      104.8574,
      { { 2 * onEveryBlockSize, Kind::locate, 17.125 }, { 290001, Kind::locate, 3.3 } },
      2,
      12,
      false },
    { "TempoChangesBetweenBlocks",
      Host::transport,
      true,
      1.0,
      131.071,
      { { onEveryBlockSize, Kind::tempo, 83.3 },
        { 250007, Kind::tempo, 171.9 },
        { 3 * onEveryBlockSize, Kind::tempo, 140.5 } },
      5,
      16,
      false },
    { "StopAndStartAgain",
      Host::transport,
      true,
      0.5,
      123.457,
      { { 153600, Kind::stop }, { 3 * onEveryBlockSize, Kind::start } },
      4,
      7,
      false },
    { "StartWhileStopped",
      Host::transport,
      false,
      9.1,
      111.13,
      { { 177777, Kind::start }, { 3 * onEveryBlockSize, Kind::tempo, 88.8 } },
      3,
      16,
      false },
    { "NoPlayHead", Host::noPlayHead, false, 0.0, 0.0, {}, 1, 5, false },
    { "PlayHeadWithoutPosition", Host::playHeadWithoutPosition, false, 0.0, 0.0, {}, 0, 3, false },
};

// Test names and failure reports show the session's name, not its bytes.
void PrintTo (const Session& session, std::ostream* os) { *os << session.name; }

/** The host's transport on its own timeline in samples: its tempo map and its locates. */
class HostTimeline
{
public:
    explicit HostTimeline (const Session& s) : session (s) {}

    struct Report
    {
        bool playing;
        double bpm, ppq;
    };

    /** What the host reports for a block that starts at `sample`: every event up to that sample has
        happened, and the position is worked out from the tempo map, as a DAW does. */
    Report at (int sample) const
    {
        auto playing = session.startsPlaying;
        auto bpm = session.startBpm;
        auto anchorPpq = session.startPpq;
        auto anchorSample = 0;

        const auto ppqAt = [&] (int s)
        { return playing ? anchorPpq + static_cast<double> (s - anchorSample) / sampleRate * bpm / 60.0 : anchorPpq; };

        for (const auto& event : session.events)
        {
            if (event.sample > sample)
                break;

            anchorPpq = event.kind == Kind::locate ? event.value : ppqAt (event.sample);
            anchorSample = event.sample;

            if (event.kind == Kind::start || event.kind == Kind::stop)
                playing = event.kind == Kind::start;
            else if (event.kind == Kind::tempo)
                bpm = event.value;
        }

        return { playing, bpm, ppqAt (sample) };
    }

private:
    const Session& session;
};

/** Music rather than a constant, different on the two channels, so that every gain shows. */
juce::AudioBuffer<float> stereoSignal()
{
    juce::AudioBuffer<float> signal (2, sessionLength);
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    for (auto i = 0; i < sessionLength; ++i)
    {
        const auto t = i / sampleRate;
        signal.setSample (
            0, i, static_cast<float> (0.6 * std::sin (twoPi * 211.0 * t) + 0.3 * std::sin (twoPi * 1377.0 * t)));
        signal.setSample (
            1, i, static_cast<float> ((0.5 + 0.4 * std::cos (twoPi * 3.1 * t)) * std::sin (twoPi * 97.0 * t + 1.0)));
    }

    return signal;
}

struct Rendering
{
    juce::AudioBuffer<float> audio;
    int lastStep = 0;
    float lastBpm = 0.0f;
};

/** The session played through a new processor in blocks starting at `blockStarts`. */
Rendering render (const Session& session, Sync sync, const juce::AudioBuffer<float>& input,
                  const std::vector<int>& blockStarts)
{
    GateRig rig (sampleRate, session.host != Host::noPlayHead);
    setPattern (rig.processor, levelsOf ("#+.-#..+#-.#+-.#"));
    setPlain (rig.processor, ParamIDs::rate, static_cast<float> (session.rate));
    setPlain (rig.processor, ParamIDs::numSteps, static_cast<float> (session.numSteps));
    setPlain (rig.processor, ParamIDs::depth, 0.9f);
    setPlain (rig.processor, ParamIDs::attack, 3.5f);
    setPlain (rig.processor, ParamIDs::release, 11.0f);
    setPlain (rig.processor, ParamIDs::bpm, manualBpm);
    setPlain (rig.processor, ParamIDs::sync, sync == Sync::manual ? 1.0f : 0.0f);

    const HostTimeline timeline (session);
    Rendering out;
    out.audio.makeCopyOf (input);
    juce::MidiBuffer midi;

    for (size_t b = 0; b < blockStarts.size(); ++b)
    {
        const auto start = blockStarts[b];
        const auto end = b + 1 < blockStarts.size() ? blockStarts[b + 1] : input.getNumSamples();

        if (session.host == Host::transport)
        {
            const auto report = timeline.at (start);
            rig.playHead.report (report.playing, report.bpm, report.ppq);
        }

        juce::AudioBuffer<float> block (out.audio.getArrayOfWritePointers(), 2, start, end - start);
        rig.processor.processBlock (block, midi);
    }

    out.lastStep = rig.step();
    out.lastBpm = rig.bpm();
    return out;
}

struct BlockPlan
{
    std::string name;
    std::vector<int> starts;
};

std::vector<BlockPlan> blockPlans()
{
    std::vector<BlockPlan> plans;

    for (const auto size : { 16, 32, 64, 100, 512, 4096 })
    {
        BlockPlan plan{ "blocks of " + std::to_string (size), {} };

        for (auto start = 0; start < sessionLength; start += size)
            plan.starts.push_back (start);

        plans.push_back (plan);
    }

    // Mostly a few hundred samples, now and then a handful or several thousand.
    BlockPlan random{ "random block sizes", {} };
    juce::Random sizes (20270101);

    for (auto start = 0; start < sessionLength;)
    {
        random.starts.push_back (start);
        const auto pick = sizes.nextInt (4);
        start += 1 + sizes.nextInt (pick == 0 ? 16 : pick == 1 ? 8192 : 1024);
    }

    plans.push_back (random);
    return plans;
}

/** The block starts where the host's reports change under this plan: the first start at or after
    each event. */
std::vector<int> reportChanges (const Session& session, const std::vector<int>& starts)
{
    std::vector<int> cuts{ 0 };

    for (const auto& event : session.events)
        if (const auto seen = std::lower_bound (starts.begin(), starts.end(), event.sample);
            seen != starts.end() && *seen != cuts.back())
            cuts.push_back (*seen);

    return cuts;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto largest = 0.0f;

    for (auto ch = 0; ch < a.getNumChannels(); ++ch)
        for (auto i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

using BlockSizeCase = std::tuple<Session, Sync>;

class GateBlockSize : public ::testing::TestWithParam<BlockSizeCase>
{
};

TEST_P (GateBlockSize, OutputIsTheSameWhereverTheHostCutsTheBlocks)
{
    const auto& [session, sync] = GetParam();
    const auto input = stereoSignal();

    for (const auto& plan : blockPlans())
    {
        SCOPED_TRACE (plan.name);
        const auto cut = render (session, sync, input, plan.starts);
        const auto reference = render (session, sync, input, reportChanges (session, plan.starts));

        if (!(session.hostSyncHoldsOpen && sync == Sync::host))
        {
            ASSERT_GT (largestDifference (reference.audio, input), 0.3f) << "the session does not gate the audio";
        }

        auto first = -1, firstChannel = 0;

        for (auto ch = 0; ch < 2 && first < 0; ++ch)
            for (auto i = 0; i < sessionLength && first < 0; ++i)
                if (std::abs (cut.audio.getSample (ch, i) - reference.audio.getSample (ch, i)) > tolerance)
                {
                    first = i;
                    firstChannel = ch;
                }

        EXPECT_LT (first, 0) << "sample " << first << " (" << first / sampleRate << " s) of channel " << firstChannel
                             << " plays " << cut.audio.getSample (firstChannel, std::max (first, 0))
                             << " where one block between the host's reports plays "
                             << reference.audio.getSample (firstChannel, std::max (first, 0))
                             << ": the user hears the host's block size, as clicks or steps off the beat";
        EXPECT_EQ (cut.lastStep, reference.lastStep) << "the editor lights another step";
        EXPECT_EQ (cut.lastBpm, reference.lastBpm) << "the editor shows another tempo";
    }
}

INSTANTIATE_TEST_SUITE_P (Sessions, GateBlockSize,
                          ::testing::Combine (::testing::ValuesIn (sessions),
                                              ::testing::Values (Sync::host, Sync::manual)),
                          [] (const ::testing::TestParamInfo<BlockSizeCase>& paramInfo)
                          {
                              return std::string (std::get<0> (paramInfo.param).name)
                                     + (std::get<1> (paramInfo.param) == Sync::host ? "_HostSync" : "_ManualSync");
                          });
} // namespace

//==============================================================================
namespace
{
/** The samples where a gain fed 1.0 passes half-way between 0 and 1, rising or falling. */
std::vector<int> halfWayCrossings (const std::vector<float>& gain)
{
    std::vector<int> crossings;

    for (size_t i = 1; i < gain.size(); ++i)
        if ((gain[i - 1] < 0.5f) != (gain[i] < 0.5f))
            crossings.push_back (static_cast<int> (i));

    return crossings;
}

/** The samples that start a new 1/16 step, from the beat each sample is at. */
std::vector<int> sixteenthStarts (const std::vector<double>& beats)
{
    std::vector<int> starts;

    for (size_t i = 1; i < beats.size(); ++i)
        if (std::floor (beats[i] * 4.0) != std::floor (beats[i - 1] * 4.0))
            starts.push_back (static_cast<int> (i));

    return starts;
}
} // namespace

/** A host reports its position once per block. A Manual tempo far from the host's, run inside the
    blocks, would drift off the host's grid through every block and jump back at the next one. */
TEST (GateTempo, ManualSyncPlaysAtAPlayingHostsTempoAndAtItsOwnOnceTheHostStops)
{
    constexpr double rate = 48000.0, hostBpm = 140.0, startBeat = 0.55; // on an open step, as the gate starts
    constexpr int blockSize = 480, blocksPerPart = 100, partLength = blockSize * blocksPerPart;

    // The half-way point of an edge comes three samples after the step boundary at 0.1 ms.
    constexpr int edgeDelay = 3, edgeTolerance = 2;

    for (const auto ownBpm : { 240.0f, 90.0f })
    {
        SCOPED_TRACE ("Manual at " + std::to_string (ownBpm) + " BPM");
        GateRig rig (rate);
        setPattern (rig.processor, levelsOf ("#."));
        setPlain (rig.processor, ParamIDs::depth, 1.0f);
        setPlain (rig.processor, ParamIDs::attack, 0.1f);
        setPlain (rig.processor, ParamIDs::release, 0.1f);
        setPlain (rig.processor, ParamIDs::sync, 1.0f);
        setPlain (rig.processor, ParamIDs::bpm, ownBpm);
        rig.playHead.setBpm (hostBpm);
        rig.playHead.locate (startBeat);
        rig.playHead.setPlaying (true);

        std::vector<float> gain;
        const auto playPart = [&]
        {
            for (auto block = 0; block < blocksPerPart; ++block)
            {
                const auto out = rig.process (blockSize);
                gain.insert (gain.end(), out.begin(), out.end());
                rig.playHead.advance (blockSize);
            }
        };

        playPart();
        EXPECT_FLOAT_EQ (rig.bpm(), static_cast<float> (hostBpm)) << "the editor shows another tempo than the host's";

        const auto stoppedAt = rig.playHead.ppqPosition();
        rig.playHead.setPlaying (false);
        playPart();
        EXPECT_FLOAT_EQ (rig.bpm(), ownBpm) << "the editor shows another tempo than the Manual one";

        std::vector<double> beats;

        for (auto i = 0; i < partLength; ++i)
            beats.push_back (startBeat + i * hostBpm / 60.0 / rate);

        for (auto i = 0; i < partLength; ++i)
            beats.push_back (stoppedAt + i * static_cast<double> (ownBpm) / 60.0 / rate);

        const auto expected = sixteenthStarts (beats);
        const auto edges = halfWayCrossings (gain);

        ASSERT_EQ (edges.size(), expected.size())
            << "the gate changes step " << edges.size() << " times where " << expected.size()
            << " steps are due: on the host's grid while it plays, at the Manual tempo from where it stopped";

        for (size_t e = 0; e < edges.size(); ++e)
            EXPECT_NEAR (edges[e], expected[e] + edgeDelay, edgeTolerance)
                << "edge " << e << " comes off the grid: the user hears it off the beat";
    }
}
