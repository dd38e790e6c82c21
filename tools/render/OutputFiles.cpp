#include "OutputFiles.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kavrel::render
{
namespace
{
//==============================================================================
// The temporary files of the whole process, in fixed storage that a signal handler may read: a
// slot is claimed, its path written, and only then marked ready; the handler unlinks ready ones.
constexpr int numSlots = 64;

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

// A signal that arrives while a set is being committed waits for the commit, so that the targets
// are either all replaced or all as they were; a commit that starts after the signal gives up.
std::atomic<bool> stopping{ false };
std::atomic<int> committing{ 0 };

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handler reads these");

constexpr std::array<int, 3> endingSignals{ SIGINT, SIGTERM, SIGHUP };

int claimSlot (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    if (path.size() >= PATH_MAX)
        return -1;

    for (auto i = 0; i < numSlots; ++i)
    {
        auto expected = static_cast<int> (freeSlot);

        if (slots[static_cast<size_t> (i)].state.compare_exchange_strong (expected, claimedSlot))
        {
            auto& slot = slots[static_cast<size_t> (i)];
            std::memcpy (slot.path, path.c_str(), path.size() + 1);
            slot.state.store (readySlot);
            return i;
        }
    }

    return -1;
}

void releaseSlot (int slot) { slots[static_cast<size_t> (slot)].state.store (freeSlot); }

/** Only async-signal-safe calls: unlink, sigaction, raise, and lock-free atomics. */
void removeTemporaryFilesAndEnd (int signalNumber)
{
    stopping.store (true);

    while (committing.load() > 0)
    {
        // A commit on another thread finishes its few renames first.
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

/** The ending signals held back on this thread for as long as it lives. */
class HeldSignals
{
public:
    HeldSignals()
    {
        sigset_t held;
        sigemptyset (&held);

        for (const auto signalNumber : endingSignals)
            sigaddset (&held, signalNumber);

        ::pthread_sigmask (SIG_BLOCK, &held, &previous);
    }

    ~HeldSignals() { ::pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

    HeldSignals (const HeldSignals&) = delete;
    HeldSignals& operator= (const HeldSignals&) = delete;

private:
    sigset_t previous{};
};

juce::String systemReason (int errorNumber) { return juce::String::fromUTF8 (std::strerror (errorNumber)); }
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
OutputSet::~OutputSet() { removeAll(); }

juce::File OutputSet::temporaryFor (const juce::File& target, juce::String& error)
{
    const auto folder = target.getParentDirectory();

    for (auto attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = target.getFileNameWithoutExtension() + "_temp"
                          + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8)
                          + target.getFileExtension();
        const auto temporary = folder.getChildFile (name);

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

    error = "cannot write '" + target.getFullPathName() + "': no free temporary name beside it";
    return {};
}

bool OutputSet::commit (juce::String& error)
{
    const HeldSignals held;
    committing.fetch_add (1);
    auto complete = !stopping.load();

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
    committing.fetch_sub (1);
    return complete;
}

void OutputSet::removeAll()
{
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
