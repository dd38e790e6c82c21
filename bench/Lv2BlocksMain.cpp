// Runs the built LV2 bundle through lilv for a fixed number of blocks and nothing else, so that a
// profiler sees the same run every time:
//     valgrind --tool=callgrind build/release/bench/kavrel-lv2-blocks 32 20000
// Arguments: block size (32), number of blocks (20000), and "transport" to send a rolling
// position with every block instead of running the plug-in's own clock.

#include "HostPathSetup.h"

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

    Lv2Blocks lv2 (KAVREL_BENCH_LV2_BUNDLE, blockSize, withTransport);

    if (!lv2.plugin.error().empty())
    {
        std::fprintf (stderr, "%s\n", lv2.plugin.error().c_str());
        return 1;
    }

    auto lowest = 1.0f;
    const auto start = std::chrono::steady_clock::now();

    for (long block = 0; block < numBlocks; ++block)
    {
        lv2.runBlock (0.5f);
        lowest = std::min (lowest, *lv2.plugin.output (0) / 0.5f);
    }

    const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();

    std::printf ("%ld blocks of %d: %.2f ns/frame, %ld blocks sent events, lowest gain %.3f\n", numBlocks, blockSize,
                 elapsed / static_cast<double> (numBlocks * blockSize), static_cast<long> (lv2.blocksSendingEvents),
                 static_cast<double> (lowest));
    return 0;
}
