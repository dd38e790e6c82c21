#pragma once

#include "Render.h"

#include <ostream>
#include <vector>

/** Many renders in one run: several inputs, or one input through every factory preset, each written
    into the output folder, on several threads at once. */
namespace kavrel::render
{
/** One file of a batch: what it reads, the preset it applies (empty: the command line's) and where
    it goes. */
struct BatchJob
{
    juce::File input; // none: the demo chord
    juce::File output;
    juce::String preset;
    juce::String label; // how the summary names it: the input's name, or the preset's
};

/** The cores this process may run on (taskset and a container's cpuset narrow them), at least one:
    how many files a batch renders at once unless --jobs says otherwise. */
size_t availableCores();

/** The files a batch writes, in the order given. Each is named after its input (or, with
    --every-preset, after its preset, made safe as the user preset store makes names), in the
    input's type unless --format says otherwise. */
std::vector<BatchJob> planBatch (const Settings& settings);

/** Writes one finished output, all or nothing: every file of a batch goes through here. One being
    written when SIGINT, SIGTERM or SIGHUP ends the program leaves no temporary file, and an older
    file of its name stays as it was. */
bool writeBatchOutput (const juce::File& file, const Audio& audio, int requestedBits, juce::String& error);

/** Renders the batch the settings describe and reports it; the exit code is 1 when any file failed.
    SIGINT, SIGTERM and SIGHUP end it as they end a single render (the shell reports 130, 143, 129). */
int runBatch (const Settings& settings, std::ostream& out, std::ostream& err);
} // namespace kavrel::render
