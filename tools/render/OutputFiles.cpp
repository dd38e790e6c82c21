#include "OutputFiles.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <unistd.h>

namespace kavrel::render
{
namespace
{
//==============================================================================
// The temporary files of the whole process, in fixed storage that a signal handler may read: a
// slot is claimed, its path written, and only then marked ready; the handler unlinks ready ones.
constexpr int numSlots = maxTemporaryFiles;

enum SlotState : int
{
    freeSlot,
    claimedSlot,
    readySlot
};

struct Slot
{
    std::atomic<int> state{ freeSlot };
    char path[PATH_MAX]{};
};

std::array<Slot, numSlots> slots;

// Slots change only inside a FileChange, which a signal waits for: once it has come, no new change
// starts, so the handler reads a table nobody is writing.
std::atomic<bool> stopping{ false };
std::atomic<int> changing{ 0 };

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handler reads these");

constexpr std::array<int, 3> endingSignals{ SIGINT, SIGTERM, SIGHUP };

/** Only async-signal-safe calls: unlink, sigaction, raise, and lock-free atomics. */
void removeTemporaryFilesAndEnd (int signalNumber)
{
    stopping.store (true);

    while (changing.load() > 0)
    {
        // Another thread finishes the few calls of its change first.
    }

    for (auto& slot : slots)
        if (slot.state.load() == readySlot)
            ::unlink (slot.path);

    // Ended by the same signal, with its default action, so that the shell sees 128 + the signal.
    struct sigaction plain
    {
    };
    plain.sa_handler = SIG_DFL;
    sigemptyset (&plain.sa_mask);
    ::sigaction (signalNumber, &plain, nullptr);
    ::raise (signalNumber);
}

/** While it lives, this thread creates, moves or removes temporary files: the ending signals are
    held back on it, and a signal handled on another thread waits until it is done. */
class FileChange
{
public:
    FileChange()
    {
        sigset_t held;
        sigemptyset (&held);

        for (const auto signalNumber : endingSignals)
            sigaddset (&held, signalNumber);

        ::pthread_sigmask (SIG_BLOCK, &held, &previous);
        changing.fetch_add (1);
    }

    ~FileChange()
    {
        changing.fetch_sub (1);
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

    FileChange (const FileChange&) = delete;
    FileChange& operator= (const FileChange&) = delete;

    /** True once a signal has come: the process is ending and its handler removes the files. */
    static bool interrupted() { return stopping.load(); }

private:
    sigset_t previous{};
};

int claimSlot (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    if (path.size() >= PATH_MAX)
        return -1;

    for (auto i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[static_cast<size_t> (i)];
        auto expected = static_cast<int> (freeSlot);

        if (slot.state.compare_exchange_strong (expected, claimedSlot))
        {
            std::memcpy (slot.path, path.c_str(), path.size() + 1);
            slot.state.store (readySlot);
            return i;
        }
    }

    return -1;
}

void releaseSlot (int slot) { slots[static_cast<size_t> (slot)].state.store (freeSlot); }

juce::String systemReason (int errorNumber) { return juce::String::fromUTF8 (std::strerror (errorNumber)); }

/** Eight hex digits no other thread of the process draws at the same moment. */
juce::String randomSuffix()
{
    thread_local std::mt19937 generator{ std::random_device{}() };
    return juce::String::toHexString (static_cast<int> (generator())).paddedLeft ('0', 8);
}

constexpr size_t outputBufferSize = 1 << 16;
} // namespace

//==============================================================================
void removeTemporaryFilesOnSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = removeTemporaryFilesAndEnd;
    // A second Ctrl-C (or any of the three) waits until the first has removed every file.
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : endingSignals)
        sigaddset (&action.sa_mask, signalNumber);

    for (const auto signalNumber : endingSignals)
        ::sigaction (signalNumber, &action, nullptr);

    // Past a file-size limit a write fails with EFBIG and is reported like a full disk.
    ::signal (SIGXFSZ, SIG_IGN);
}

//==============================================================================
OutputFile::OutputFile (const juce::File& file)
    : descriptor (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
{
    if (descriptor < 0)
        fail (errno);
    else
        buffer.reserve (outputBufferSize);
}

OutputFile::~OutputFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool OutputFile::fail (int errorNumber)
{
    if (reason.isEmpty())
        reason = systemReason (errorNumber);

    return false;
}

bool OutputFile::writeOut (const char* data, size_t numBytes)
{
    while (numBytes > 0 && reason.isEmpty())
    {
        const auto written = ::write (descriptor, data, numBytes);

        if (written < 0 && errno != EINTR)
            return fail (errno);

        // A short write (the disk filling up) goes on with the rest, which the system then refuses.
        if (written > 0)
        {
            data += written;
            numBytes -= static_cast<size_t> (written);
        }
    }

    return reason.isEmpty();
}

void OutputFile::flush()
{
    if (descriptor >= 0 && writeOut (buffer.data(), buffer.size()))
        buffer.clear();
}

bool OutputFile::setPosition (juce::int64 newPosition)
{
    flush();

    if (descriptor < 0 || !reason.isEmpty())
        return false;

    if (::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) < 0)
        return fail (errno);

    position = newPosition;
    return true;
}

bool OutputFile::write (const void* data, size_t numBytes)
{
    if (descriptor < 0 || !reason.isEmpty())
        return false;

    position += static_cast<juce::int64> (numBytes);

    if (buffer.size() + numBytes <= outputBufferSize)
    {
        const auto* bytes = static_cast<const char*> (data);
        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        return true;
    }

    flush();
    return writeOut (static_cast<const char*> (data), numBytes);
}

bool OutputFile::finish()
{
    flush();

    if (descriptor >= 0 && reason.isEmpty() && ::fsync (descriptor) != 0)
        fail (errno);

    // Some file systems report a failed write only when the file is closed.
    if (descriptor >= 0 && ::close (descriptor) != 0)
        fail (errno);

    descriptor = -1;
    return reason.isEmpty();
}

//==============================================================================
OutputSet::~OutputSet() { removeAll(); }

juce::File OutputSet::temporaryFor (const juce::File& target, juce::String& error)
{
    const FileChange change;
    const auto folder = target.getParentDirectory();

    for (auto attempt = 0; attempt < 100 && !FileChange::interrupted(); ++attempt)
    {
        const auto temporary = folder.getChildFile (target.getFileNameWithoutExtension() + "_temp" + randomSuffix()
                                                    + target.getFileExtension());

        // Named to the signals before it exists, so that no moment leaves it behind.
        const auto slot = claimSlot (temporary);

        if (slot < 0)
        {
            error = "cannot write '" + target.getFullPathName() + "': too many files are being written at once";
            return {};
        }

        const auto descriptor =
            ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor >= 0)
        {
            ::close (descriptor);
            entries.push_back ({ target, temporary, slot });
            return temporary;
        }

        const auto reason = errno;
        releaseSlot (slot);

        if (reason != EEXIST)
        {
            error = "cannot write '" + target.getFullPathName() + "': " + systemReason (reason);
            return {};
        }
    }

    error = FileChange::interrupted()
                ? juce::String ("interrupted")
                : "cannot write '" + target.getFullPathName() + "': no free temporary name beside it";
    return {};
}

bool OutputSet::commit (juce::String& error)
{
    const FileChange change;
    auto complete = !FileChange::interrupted();

    if (!complete)
        error = "interrupted";

    for (auto& entry : entries)
    {
        if (!complete)
            break;

        if (::rename (entry.temporary.getFullPathName().toRawUTF8(), entry.target.getFullPathName().toRawUTF8()) != 0)
        {
            error = "cannot replace '" + entry.target.getFullPathName() + "': " + systemReason (errno);
            complete = false;
            break;
        }

        // Moved: its name is free again and is not removed below.
        releaseSlot (entry.slot);
        entry.slot = -1;
    }

    removeAll();
    return complete;
}

void OutputSet::removeAll()
{
    const FileChange change;

    // Once a signal has come, its handler removes the files and may be reading their slots.
    if (FileChange::interrupted())
        return;

    for (const auto& entry : entries)
    {
        if (entry.slot < 0)
            continue;

        ::unlink (entry.temporary.getFullPathName().toRawUTF8());
        releaseSlot (entry.slot);
    }

    entries.clear();
}

} // namespace kavrel::render
