#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrel::render
{
/** How many temporary output files the process can have at once: a batch writes no more files at
    once than this. */
inline constexpr int maxTemporaryFiles = 64;

/** Makes SIGINT, SIGTERM and SIGHUP remove every temporary output file of the process before it
    ends as the signal says (the shell reports 130, 143, 129), and makes a file-size limit an error
    a write reports (EFBIG) rather than the end of the process. Call once, early in main. */
void removeTemporaryFilesOnSignals();

//==============================================================================
/** A file written through the system's own calls, a buffer at a time: a short write is carried
    on until the system takes the rest or refuses it, and the first refusal keeps the system's
    reason ("No space left on device", "File too large"). */
class OutputFile : public juce::OutputStream
{
public:
    /** Opens `file` for writing, emptied; failure() says why when it cannot. */
    explicit OutputFile (const juce::File& file);
    ~OutputFile() override;

    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    /** Empty while the system has taken every byte; its reason once it has refused one. */
    const juce::String& failure() const { return reason; }

    /** Writes out what is buffered, waits until the disk holds the file and closes it; false (and
        failure()) when any of it failed. */
    bool finish();

    void flush() override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* data, size_t numBytes);
    bool fail (int errorNumber);

    int descriptor = -1;
    juce::int64 position = 0;
    std::vector<char> buffer;
    juce::String reason;
};

//==============================================================================
/** The files one render writes, all or nothing: each is written to a temporary file beside its
    target, and the targets are replaced only when every one is complete. Until then a failure, an
    exception or one of the signals above removes the temporary files and leaves the targets as they
    were. Several sets may live at once, on several threads. */
class OutputSet
{
public:
    OutputSet() = default;
    ~OutputSet();

    OutputSet (const OutputSet&) = delete;
    OutputSet& operator= (const OutputSet&) = delete;

    /** A new, empty file beside `target` ("NAME_tempXXXXXXXX.ext") to write it to; the signals
        remove it from the moment it exists. An invalid file and a message when it cannot be made. */
    juce::File temporaryFor (const juce::File& target, juce::String& error);

    /** Moves every temporary file over its target, with the signals held back, so that an
        interruption leaves either all the targets replaced or none. False and the system's reason
        when a move fails; the temporary files are removed either way. */
    bool commit (juce::String& error);

private:
    struct Entry
    {
        juce::File target, temporary;
        int slot;
    };

    void removeAll();

    std::vector<Entry> entries;
};
} // namespace kavrel::render
