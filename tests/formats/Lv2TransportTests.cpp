#include "TestHelpers.h"
#include "UridMap.h"
#include "formats/Lv2Transport.h"

// The LV2 headers' own inline helpers do not build cleanly under our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/time/time.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// The product's own type.
using kavrel::KavrelProcessor;

using kavrel::lv2::Lv2Transport;
using kavrel::lv2::UridMap;

namespace
{
/** The fields of one time:Position report; what a host leaves out stays empty. */
struct Report
{
    std::optional<int64_t> frame;
    std::optional<float> speed;
    std::optional<int64_t> bar;
    std::optional<float> barBeat;
    std::optional<double> beat;
    std::optional<int32_t> beatUnit;
    std::optional<float> beatsPerBar;
    std::optional<float> beatsPerMinute;
    bool asBlank = false; // Carla sends atom:Blank objects, the others atom:Object
};

/** One report as the event a host puts into the block's input sequence. */
class ReportEvent
{
public:
    ReportEvent (UridMap& urids, const Report& report, int64_t frameOffset = 0)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, urids.mapFeature());
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (words.data()), words.size() * sizeof (uint64_t));

        // The event header first, then the object as its body.
        LV2_Atom_Event header{};
        header.time.frames = frameOffset;
        lv2_atom_forge_write (&forge, &header.time, sizeof (header.time));

        LV2_Atom_Forge_Frame object;
        const auto positionType = urids.map (LV2_TIME__Position);

        auto* objectAtom = reinterpret_cast<LV2_Atom*> (lv2_atom_forge_object (&forge, &object, 0, positionType));

        if (report.asBlank)
            objectAtom->type = urids.map (LV2_ATOM__Blank);

        const auto key = [&] (const char* uri) { lv2_atom_forge_key (&forge, urids.map (uri)); };

        if (report.frame)
            key (LV2_TIME__frame), lv2_atom_forge_long (&forge, *report.frame);
        if (report.speed)
            key (LV2_TIME__speed), lv2_atom_forge_float (&forge, *report.speed);
        if (report.bar)
            key (LV2_TIME__bar), lv2_atom_forge_long (&forge, *report.bar);
        if (report.barBeat)
            key (LV2_TIME__barBeat), lv2_atom_forge_float (&forge, *report.barBeat);
        if (report.beat)
            key (LV2_TIME__beat), lv2_atom_forge_double (&forge, *report.beat);
        if (report.beatUnit)
            key (LV2_TIME__beatUnit), lv2_atom_forge_int (&forge, *report.beatUnit);
        if (report.beatsPerBar)
            key (LV2_TIME__beatsPerBar), lv2_atom_forge_float (&forge, *report.beatsPerBar);
        if (report.beatsPerMinute)
            key (LV2_TIME__beatsPerMinute), lv2_atom_forge_float (&forge, *report.beatsPerMinute);

        lv2_atom_forge_pop (&forge, &object);
    }

    const LV2_Atom_Event& event() const { return *reinterpret_cast<const LV2_Atom_Event*> (words.data()); }

private:
    std::vector<uint64_t> words = std::vector<uint64_t> (64); // 64-bit words keep the atoms aligned
};

constexpr double sampleRate = 48000.0;

struct TransportFixture : ::testing::Test
{
    UridMap urids;
    Lv2Transport transport{ *urids.mapFeature() };

    TransportFixture() { transport.setSampleRate (sampleRate); }

    void receive (const Report& report, int64_t frameOffset = 0)
    {
        transport.readEvent (ReportEvent (urids, report, frameOffset).event());
    }
};

//==============================================================================
/** What each host sends while rolling, and the quarter-note position and tempo it means. */
struct HostForm
{
    const char* name;
    Report report;
    double quarterNotes, quarterNoteBpm;
};

// Bar 2 (the third), beat 1.5 of it, at 140 BPM: 9.5 quarter notes into the song.
const HostForm hostForms[] = {
    { "ArdourAndJalvSendNoBeat", { 123456, 1.0f, 2, 1.5f, {}, 4, 4.0f, 140.0f }, 9.5, 140.0 },
    { "CarlaSendsTheWholeBeatOfTheBarAsBlank", { 123456, 1.0f, 2, 1.5f, 1.0, 4, 4.0f, 140.0f, true }, 9.5, 140.0 },
    { "AHostThatSendsOnlyTheBeat", { 0, 1.0f, {}, {}, 9.5, 4, 4.0f, 140.0f }, 9.5, 140.0 },
    // 6/8 counts eighth notes: bar 1, beat 3 of it is the ninth eighth, 4.5 quarter notes; 180
    // eighths a minute are 90 quarter notes.
    { "SixEightCountsEighths", { 0, 1.0f, 1, 3.0f, {}, 8, 6.0f, 180.0f }, 4.5, 90.0 },
};

class HostForms : public TransportFixture, public ::testing::WithParamInterface<HostForm>
{
};

TEST_P (HostForms, GiveTheQuarterNotePositionAndTempo)
{
    const auto& form = GetParam();
    receive (form.report);

    const auto position = transport.getPosition();
    ASSERT_TRUE (position.hasValue()) << "a host that reports its transport would count as having none";
    EXPECT_TRUE (position->getIsPlaying());
    ASSERT_TRUE (position->getPpqPosition().hasValue())
        << "a rolling host's position would be lost: every block at beat 0";
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), form.quarterNotes) << "the steps would sit off the host's grid";
    ASSERT_TRUE (position->getBpm().hasValue());
    EXPECT_DOUBLE_EQ (*position->getBpm(), form.quarterNoteBpm)
        << "the steps would run at another tempo than the host's";
}

INSTANTIATE_TEST_SUITE_P (Lv2Transport, HostForms, ::testing::ValuesIn (hostForms),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
using Lv2TransportReports = TransportFixture;

TEST_F (Lv2TransportReports, NoReportMeansNoHostTransport)
{
    EXPECT_FALSE (transport.getPosition().hasValue())
        << "the gate would hold open in a host that never reports a transport";

    receive ({ 0, 1.0f, 0, 0.0f, {}, 4, 4.0f, 140.0f });
    transport.reset();
    EXPECT_FALSE (transport.getPosition().hasValue()) << "a re-activated instance would play on an old transport";
}

TEST_F (Lv2TransportReports, TheLastReportRunsOnBetweenReports)
{
    receive ({ 48000, 1.0f, 2, 1.5f, {}, 4, 4.0f, 140.0f });
    transport.advance (512);
    transport.advance (256);

    const auto position = transport.getPosition();
    ASSERT_TRUE (position.hasValue()) << "a block without a report would fall back to the plug-in's own clock";
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_NEAR (*position->getPpqPosition(), 9.5 + 768.0 * 140.0 / 60.0 / sampleRate, 1.0e-12)
        << "between jalv's reports the pattern would restart or stand still";
    EXPECT_EQ (*position->getTimeInSamples(), 48000 + 768);

    // Stopped: the position stays where the host stopped, and the transport stays stopped.
    receive ({ 60000, 0.0f, 3, 0.25f, {}, 4, 4.0f, 140.0f });
    transport.advance (512);
    EXPECT_FALSE (transport.getPosition()->getIsPlaying()) << "Host sync would gate while the host is stopped";
    EXPECT_DOUBLE_EQ (*transport.getPosition()->getPpqPosition(), 12.25);

    // A locate while rolling moves the pattern with the host.
    receive ({ 90000, 1.0f, 7, 2.0f, {}, 4, 4.0f, 140.0f });
    EXPECT_DOUBLE_EQ (*transport.getPosition()->getPpqPosition(), 30.0);
}

TEST_F (Lv2TransportReports, AReportInsideTheBlockCountsBackToItsStart)
{
    receive ({ 1000, 1.0f, 1, 0.0f, {}, 4, 4.0f, 120.0f }, 240);

    const auto position = transport.getPosition();
    EXPECT_NEAR (*position->getPpqPosition(), 4.0 - 240.0 * 120.0 / 60.0 / sampleRate, 1.0e-12)
        << "a report sent mid-block would put the whole block late";
    EXPECT_EQ (*position->getTimeInSamples(), 760);
}

TEST_F (Lv2TransportReports, FieldsLeftOutOrNonsenseKeepWhatWasReported)
{
    receive ({ 0, 1.0f, 2, 1.0f, {}, 4, 4.0f, 140.0f });

    // A later report with only the speed and a tempo that is no tempo: the rest stands.
    Report partial;
    partial.speed = 1.0f;
    partial.beatsPerMinute = -5.0f;
    partial.beatUnit = 0;
    receive (partial);

    auto position = transport.getPosition();
    EXPECT_DOUBLE_EQ (*position->getBpm(), 140.0) << "a nonsense tempo would reach the gate";
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 9.0) << "a report without a position would move the pattern";

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    receive ({ 0, nan, 5, nan, {}, 4, nan, std::numeric_limits<float>::infinity() });
    position = transport.getPosition();
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_DOUBLE_EQ (*position->getBpm(), 140.0);
    EXPECT_TRUE (std::isfinite (*position->getPpqPosition())) << "NaN would reach the step position";
}

TEST_F (Lv2TransportReports, OtherEventsAreIgnored)
{
    LV2_Atom_Event event{};
    event.body.type = urids.map (LV2_ATOM__Float);
    event.body.size = sizeof (float);
    transport.readEvent (event);

    EXPECT_FALSE (transport.getPosition().hasValue()) << "a parameter message would count as a transport";
}

//==============================================================================
/** A session's host from frame 0 at one tempo and time signature, rolling, and the report it sends
    at a frame. Ardour 7.3 (as logged with the position log in tests/real-hosts/ardour/position-log)
    counts the bar and the whole beats in the meter's beat, the beat's fraction in quarter notes
    rounded to its 1920 ticks, and the tempo as its tempo marker does (quarter notes unless the user
    set the marker to the meter's beat). A host that counts by the book sends the fraction and the
    tempo in the meter's beat. */
struct SessionHost
{
    enum class Counts
    {
        likeArdour,
        likeArdourWithTheMarkerInBeats,
        byTheBook
    };

    const char* name;
    int beatsPerBar, beatUnit;
    Counts counts;

    double quarterNoteBpm = 97.0;

    static constexpr double ardourTicksPerQuarterNote = 1920.0;

    double quarterNotesAt (int64_t frame) const
    {
        return static_cast<double> (frame) * quarterNoteBpm / 60.0 / sampleRate;
    }

    Report reportAt (int64_t frame) const
    {
        const auto units = quarterNotesAt (frame) * beatUnit / 4.0;
        const auto bar = std::floor (units / beatsPerBar);
        const auto inBar = units - bar * beatsPerBar;
        const auto wholeBeats = std::floor (inBar);
        const auto quarterNotesPerBeat = 4.0 / beatUnit;

        const auto fraction = counts == Counts::byTheBook
                                  ? inBar - wholeBeats
                                  : std::round ((inBar - wholeBeats) * quarterNotesPerBeat * ardourTicksPerQuarterNote)
                                        / ardourTicksPerQuarterNote;
        const auto tempo = counts == Counts::likeArdour ? quarterNoteBpm : quarterNoteBpm / quarterNotesPerBeat;

        return { frame, 1.0f,     static_cast<int64_t> (bar),       static_cast<float> (wholeBeats + fraction),
                 {},    beatUnit, static_cast<float> (beatsPerBar), static_cast<float> (tempo) };
    }
};

TEST (Lv2TransportArdour, TheSessionHostSendsWhatArdourWasLoggedSending)
{
    // At frame 203008 of a session at 97 quarter notes a minute, 6.8374 quarter notes in; with the
    // tempo marker in eighths, 97 eighths a minute.
    const struct
    {
        SessionHost host;
        int64_t bar;
        float barBeat;
    } logged[] = {
        { { "4/4", 4, 4, SessionHost::Counts::likeArdour }, 1, 2.8375f },
        { { "3/4", 3, 4, SessionHost::Counts::likeArdour }, 2, 0.8375f },
        { { "6/8", 6, 8, SessionHost::Counts::likeArdour }, 2, 1.3375f },
        { { "7/8", 7, 8, SessionHost::Counts::likeArdour }, 1, 6.3375f },
        { { "12/8", 12, 8, SessionHost::Counts::likeArdour }, 1, 1.3375f },
        { { "6/8, the marker in eighths", 6, 8, SessionHost::Counts::likeArdourWithTheMarkerInBeats, 48.5 },
          1,
          0.41875f },
    };

    for (const auto& entry : logged)
    {
        const auto report = entry.host.reportAt (203008);
        EXPECT_EQ (*report.bar, entry.bar) << entry.host.name;
        EXPECT_FLOAT_EQ (*report.barBeat, entry.barBeat)
            << entry.host.name << ": the Ardour of these tests is not the one that was logged";
        EXPECT_FLOAT_EQ (*report.beatsPerMinute, 97.0f) << entry.host.name << ": Ardour sends the marker's count";
    }
}

// Test names and failure reports show the host's name, not its bytes.
void PrintTo (const SessionHost& host, std::ostream* os) { *os << host.name; }

/** A session host, and whether the transport expects Ardour's counting (Kavrel in Ardour does). */
using SessionCase = std::tuple<SessionHost, bool>;

class Lv2TransportInSessions : public TransportFixture, public ::testing::WithParamInterface<SessionCase>
{
};

const SessionHost sessionHosts[] = {
    { "Ardour44", 4, 4, SessionHost::Counts::likeArdour },
    { "Ardour34", 3, 4, SessionHost::Counts::likeArdour },
    { "Ardour68", 6, 8, SessionHost::Counts::likeArdour },
    { "Ardour78", 7, 8, SessionHost::Counts::likeArdour },
    { "Ardour128", 12, 8, SessionHost::Counts::likeArdour },
    { "Ardour68MarkerInEighths", 6, 8, SessionHost::Counts::likeArdourWithTheMarkerInBeats, 48.5 },
    { "ByTheBook68", 6, 8, SessionHost::Counts::byTheBook },
    { "ByTheBook128", 12, 8, SessionHost::Counts::byTheBook },
};

/** Every block starts where the session's frames put it on the grid, at the session's tempo: from
    the first block where the host's counting is the one expected, and from the first whole beat
    where it is learnt from the reports. A locate to the middle of a beat lands on the grid too. */
TEST_P (Lv2TransportInSessions, EveryBlockStartsOnTheSessionsGrid)
{
    const auto& [host, expectsArdour] = GetParam();
    constexpr int blockSize = 1024, numBlocks = 600, locateBlock = 300;
    constexpr int64_t locateTo = 1234567; // 41.575 quarter notes: in the middle of a beat in every meter

    if (expectsArdour)
        transport.expectCounting (Lv2Transport::ardourCounting);

    const auto expectedRightAway = (expectsArdour && host.counts == SessionHost::Counts::likeArdour)
                                   || (!expectsArdour && host.counts == SessionHost::Counts::byTheBook)
                                   || host.beatUnit == 4;
    const auto framesPerBeat = sampleRate * 60.0 / host.quarterNoteBpm * 4.0 / host.beatUnit;
    const auto firstChecked = expectedRightAway ? 0 : static_cast<int64_t> (framesPerBeat) + blockSize;

    int64_t frame = 0;
    auto sinceLocate = std::numeric_limits<int64_t>::min() / 2;

    for (auto block = 0; block < numBlocks; ++block)
    {
        if (block == locateBlock)
        {
            frame = locateTo;
            sinceLocate = 0;
        }

        receive (host.reportAt (frame));
        const auto position = transport.getPosition();

        // After a locate the position is the host's, which Ardour rounds to its ticks.
        const auto tolerance = sinceLocate >= 0 ? 1.0 / SessionHost::ardourTicksPerQuarterNote : 1.0e-9;

        if (frame >= firstChecked || sinceLocate >= 0)
        {
            ASSERT_NEAR (*position->getPpqPosition(), host.quarterNotesAt (frame), tolerance)
                << host.name << ", block " << block << " (frame " << frame << "): the gate's steps would sit off "
                << "the session's grid";
            ASSERT_NEAR (*position->getBpm(), host.quarterNoteBpm, 1.0e-4)
                << host.name << ", block " << block << ": inside the block the steps would run at another tempo";
        }

        transport.advance (blockSize);
        frame += blockSize;
        sinceLocate += blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P (Lv2Transport, Lv2TransportInSessions,
                          ::testing::Combine (::testing::ValuesIn (sessionHosts), ::testing::Bool()),
                          [] (const auto& testInfo)
                          {
                              return std::string (std::get<0> (testInfo.param).name)
                                     + (std::get<1> (testInfo.param) ? "_ExpectingArdour" : "_Learning");
                          });

TEST_F (Lv2TransportReports, AJumpWhileTheFramesRunOnIsTaken)
{
    // A host that counts by the book, reporting every block, whose position jumps two beats on
    // (a loop of its own) while its frames run on.
    constexpr int blockSize = 512;
    receive ({ 0, 1.0f, 0, 0.0f, {}, 4, 4.0f, 120.0f });
    transport.advance (blockSize);
    receive ({ blockSize, 1.0f, 0, 2.0f + blockSize * 2.0f / 48000.0f, {}, 4, 4.0f, 120.0f });

    EXPECT_NEAR (*transport.getPosition()->getPpqPosition(), 2.0 + blockSize * 2.0 / 48000.0, 1.0e-6)
        << "a host's jump that no way of counting explains would be ignored: the gate would play off its grid";
}

TEST_F (Lv2TransportReports, ANewTempoWhileRollingRunsOnFromTheReport)
{
    // Frames running on, and the host's tempo from 120 to 140 BPM at frame 48000 (beat 2).
    receive ({ 0, 1.0f, 0, 0.0f, {}, 4, 4.0f, 120.0f });
    transport.advance (48000);
    receive ({ 48000, 1.0f, 0, 2.0f, {}, 4, 4.0f, 140.0f });
    transport.advance (24000);

    const auto position = transport.getPosition();
    EXPECT_NEAR (*position->getPpqPosition(), 2.0 + 0.5 * 140.0 / 60.0, 1.0e-9)
        << "after a tempo change the steps would run at the old tempo";
    EXPECT_DOUBLE_EQ (*position->getBpm(), 140.0);
}

//==============================================================================
/** A report and the tempo the gate must step at inside each block until the next one. */
struct RunningTempoCase
{
    const char* name;
    Report report;
    double quarterNoteBpm;
};

const RunningTempoCase runningTempoCases[] = {
    { "PlainSpeed", { 0, 1.0f, 1, 0.0f, {}, 4, 4.0f, 140.0f }, 140.0 },
    { "HalfSpeed", { 0, 0.5f, 1, 0.0f, {}, 4, 4.0f, 140.0f }, 70.0 },
    { "DoubleSpeed", { 0, 2.0f, 1, 0.0f, {}, 4, 4.0f, 140.0f }, 280.0 },
    // Without a tempo the processor plays 120 quarter notes a minute, also in eighth-note meters.
    { "NoTempo", { 0, 1.0f, 1, 0.0f, {}, 4, 4.0f, {} }, 120.0 },
    { "NoTempoInSixEight", { 0, 1.0f, 1, 0.0f, {}, 8, 6.0f, {} }, 120.0 },
    { "NoTempoAtHalfSpeed", { 0, 0.5f, 1, 0.0f, {}, 4, 4.0f, {} }, 60.0 },
    { "SixEightAtHalfSpeed", { 0, 0.5f, 1, 0.0f, {}, 8, 6.0f, 180.0f }, 45.0 },
};

class RunningTempo : public TransportFixture, public ::testing::WithParamInterface<RunningTempoCase>
{
};

TEST_P (RunningTempo, IsTheRateThePositionRunsOnAt)
{
    receive (GetParam().report);
    const auto start = *transport.getPosition()->getPpqPosition();

    constexpr int frames = 48000;
    transport.advance (frames);
    const auto position = transport.getPosition();

    // Without a reported tempo the processor plays 120 BPM.
    const auto shownBpm = position->getBpm().hasValue() ? *position->getBpm() : 120.0;
    EXPECT_NEAR (shownBpm, GetParam().quarterNoteBpm, 1.0e-9)
        << "inside a block the steps would run at another rate than the host's position: they would jump back or on at "
           "every block, by an amount that depends on the block size";
    EXPECT_NEAR (*position->getPpqPosition() - start, frames * GetParam().quarterNoteBpm / 60.0 / sampleRate, 1.0e-9)
        << "between reports the position would run on at another tempo than the host plays";
}

INSTANTIATE_TEST_SUITE_P (Lv2Transport, RunningTempo, ::testing::ValuesIn (runningTempoCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
/** The processor on the transport, as a host that reports only when its transport changes drives
    it, against the same processor told the exact position on every block. At 32768 Hz and 120 BPM a
    sample is 2^-14 beat, so both positions are the same doubles and the audio must match bit for bit. */
TEST (Lv2TransportProcessor, OneReportGatesLikeAReportOnEveryBlock)
{
    constexpr double rate = 32768.0;
    constexpr int blockSize = 100, numBlocks = 400;
    constexpr double startQuarterNotes = 5.25; // bar 1, beat 1.25

    UridMap urids;
    Lv2Transport transport (*urids.mapFeature());
    transport.setSampleRate (rate);

    KavrelProcessor lv2, reference;
    kavrel::test::FakePlayHead everyBlock;
    lv2.setPlayHead (&transport);
    reference.setPlayHead (&everyBlock);

    for (auto* processor : { &lv2, &reference })
    {
        processor->presetManager.loadFactory (7); // Hard Stab: 1/16, sharp edges
        processor->prepareToPlay (rate, blockSize);
    }

    transport.readEvent (ReportEvent (urids, { 0, 1.0f, 1, 1.25f, {}, 4, 4.0f, 120.0f }).event());

    for (auto block = 0; block < numBlocks; ++block)
    {
        everyBlock.report (true, 120.0, startQuarterNotes + block * blockSize / 16384.0);

        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        a.clear();
        for (auto ch = 0; ch < 2; ++ch)
            for (auto i = 0; i < blockSize; ++i)
                a.setSample (ch, i, 0.5f);
        b.makeCopyOf (a);

        juce::MidiBuffer midi;
        lv2.processBlock (a, midi);
        transport.advance (blockSize);
        reference.processBlock (b, midi);

        for (auto ch = 0; ch < 2; ++ch)
            for (auto i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                    << "between a host's reports the LV2 drifts off the grid: block " << block << ", sample " << i;
    }
}
} // namespace
