// Runs the built LV2 bundle through lilv for a fixed number of blocks and nothing else, so that a
// profiler sees the same run every time:
//     valgrind --tool=callgrind build/release/bench/kavrel-lv2-blocks 32 20000
// Arguments: block size (32), number of blocks (20000), and "transport" to send a rolling
// position with every block instead of running the plug-in's own clock.

#include "HostPathSetup.h"
#include "Lv2Driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    using namespace kavrel::bench;

    const auto blockSize = argc > 1 ? std::atoi (argv[1]) : 32;
    const auto numBlocks = argc > 2 ? std::atol (argv[2]) : 20000L;
    const auto withTransport = argc > 3 && std::strcmp (argv[3], "transport") == 0;

    if (blockSize < 1 || blockSize > 8192 || numBlocks < 1)
    {
        std::fprintf (stderr, "usage: kavrel-lv2-blocks [block size 1..8192] [blocks] [transport]\n");
        return 2;
    }

    const ScratchHome home;

    if (!home.isValid())
        return 1;

    Lv2Driver driver (KAVREL_BENCH_LV2_BUNDLE, hostSampleRate, blockSize);

    if (!driver.error().empty())
    {
        std::fprintf (stderr, "%s\n", driver.error().c_str());
        return 1;
    }

    for (const auto& setting : gateSettings (!withTransport))
        driver.setParameter (setting.id, setting.plainValue);

    Lv2Position position;
    long blocksSending = 0;
    auto lowest = 1.0f;
    const auto start = std::chrono::steady_clock::now();

    for (long block = 0; block < numBlocks; ++block)
    {
        for (auto ch = 0; ch < 2; ++ch)
            std::fill_n (driver.input (ch), blockSize, 0.5f);

        position.frame = block * blockSize;
        position.quarterNotes = static_cast<double> (position.frame) * hostBpm / 60.0 / hostSampleRate;
        driver.run (static_cast<uint32_t> (blockSize), withTransport ? &position : nullptr);

        blocksSending += driver.lastBlockSentEvents() ? 1 : 0;
        lowest = std::min (lowest, *driver.output (0) / 0.5f);
    }

    const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();

    std::printf ("%ld blocks of %d: %.2f ns/frame, %ld blocks sent events, lowest gain %.3f\n", numBlocks, blockSize,
                 elapsed / static_cast<double> (numBlocks * blockSize), blocksSending, static_cast<double> (lowest));
    return 0;
}
