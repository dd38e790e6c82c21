/*
 * Counts the heap calls a thread makes while a ScopedAllocationCount is alive and logs the first
 * of them. A scope sets thread-local state and remembers the running count at its start; its
 * results are differences against that start, so scopes can nest. The calls arrive from one of two
 * back ends chosen at compile time: hooks installed in a sanitizer's allocator, or replacements
 * for the C allocation functions and operator new and delete that forward to glibc. Both end in
 * noteHeapCall, which ignores a thread with no open scope.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The nested test keeps __has_feature away from compilers that lack it, which could not parse the
// condition. If neither block defines the macro, the later #if reads it as 0 and picks the glibc
// back end.
#define KAVREL_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVREL_SANITIZED_ALLOCATOR 1
#endif

namespace
{
using kavrel::reliability::HeapCall;
using Kind = HeapCall::Kind;
using Api = HeapCall::Api;

// Only the thread that opened a scope is counted: JUCE's timer and message threads may allocate
// at any moment, and that is not the audio thread's doing.
thread_local bool counting = false;
// Runs on for the life of the thread and is not reset when a scope opens; scopes subtract their
// own starting value instead.
thread_local std::size_t heapCalls = 0;

// The first calls since the outermost scope opened (at heapCalls == logStart), kept in place:
// keeping them must not touch the heap itself.
thread_local std::array<HeapCall, kavrel::reliability::ScopedAllocationCount::maxRecordedCalls> recentCalls;
thread_local std::size_t logStart = 0;

// Once the log is full, further calls still raise the count but leave no entry, so a scope's count
// can exceed the number of calls it can show.
inline void noteHeapCall (const HeapCall& call) noexcept
{
    if (!counting)
        return;

    if (const auto index = heapCalls - logStart; index < recentCalls.size())
        recentCalls[index] = call;

    ++heapCalls;
}
} // namespace

namespace kavrel::reliability
{
// Takes the count and the flag before changing either. Only an outermost scope moves logStart: a
// nested one that did so would overwrite the entries its outer scope still has to report.
ScopedAllocationCount::ScopedAllocationCount() noexcept : callsBefore (heapCalls), wasCounting (counting)
{
    if (!counting)
        logStart = heapCalls;

    counting = true;
}

// Puts back the flag found on entry, so closing a nested scope leaves the outer one counting. This
// relies on scopes closing in reverse order on the thread that opened them.
ScopedAllocationCount::~ScopedAllocationCount() noexcept { counting = wasCounting; }

std::size_t ScopedAllocationCount::calls() const noexcept { return heapCalls - callsBefore; }

// The span views the calling thread's own log, so read it on the scope's thread and before the
// next outermost scope there overwrites it. With logStart 10, a nested scope opened at 13 and read
// at 15 gets entries 3 and 4.
std::span<const HeapCall> ScopedAllocationCount::recordedCalls() const noexcept
{
    // Clamping both ends gives an empty span to a scope that opened after the log had filled up.
    const auto first = std::min (callsBefore - logStart, recentCalls.size());
    const auto end = std::min (heapCalls - logStart, recentCalls.size());
    return { recentCalls.data() + first, end - first };
}
} // namespace kavrel::reliability

#if KAVREL_SANITIZED_ALLOCATOR
//==============================================================================
// A sanitizer owns malloc and operator new; its own hooks see every call of both.
#include <sanitizer/allocator_interface.h>

namespace
{
// The hooks run inside the sanitizer's allocator, which does not say who called it.
void onMalloc (const volatile void* block, std::size_t size)
{
    // new arrives here as well and is logged as Api::malloc, with a null caller.
    noteHeapCall ({ Kind::allocation, Api::malloc, size, const_cast<const void*> (block), nullptr });
}

void onFree (const volatile void* block)
{
    noteHeapCall ({ Kind::release, Api::malloc, 0, const_cast<const void*> (block), nullptr });
}

// Zero means the hooks were not installed. Until this initialiser has run, no call is seen and
// countsMallocToo() answers false.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
} // namespace

bool kavrel::reliability::countsMallocToo() noexcept { return hooksInstalled; }
bool kavrel::reliability::knowsCallers() noexcept { return false; }

#else
//==============================================================================
// Every heap entry point glibc offers, counted and passed on to glibc's own allocator. Each hook
// takes its caller's address on entry, so that a call can be traced to the module that made it.
namespace
{
// The block is already allocated when this runs, being an argument. A null block, from a failed
// request, is logged and counted too.
inline void* notedAllocation (void* block, std::size_t size, Api api, const void* caller) noexcept
{
    noteHeapCall ({ Kind::allocation, api, size, block, caller });
    return block;
}

// Freeing or deleting null does not touch the heap, so it is not counted.
inline void noteRelease (void* block, std::size_t size, Api api, const void* caller) noexcept
{
    if (block != nullptr)
        noteHeapCall ({ Kind::release, api, size, block, caller });
}
} // namespace

// A macro, because the builtin gives the return address of the function it is expanded in: inside
// a shared helper it would name the hook, not the hook's caller.
#define KAVREL_CALLER __builtin_return_address (0)

extern "C"
{
    // glibc's own names for its allocator. Calling malloc from the malloc below would recurse
    // without end.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size) { return notedAllocation (__libc_malloc (size), size, Api::malloc, KAVREL_CALLER); }

    void* calloc (std::size_t count, std::size_t size)
    {
        return notedAllocation (__libc_calloc (count, size), count * size, Api::malloc, KAVREL_CALLER);
    }

    // Counts as one allocation with the new size and resulting block; no separate release is
    // logged for the old block.
    void* realloc (void* pointer, std::size_t size)
    {
        return notedAllocation (__libc_realloc (pointer, size), size, Api::malloc, KAVREL_CALLER);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        return notedAllocation (__libc_memalign (alignment, size), size, Api::malloc, KAVREL_CALLER);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        return notedAllocation (__libc_memalign (alignment, size), size, Api::malloc, KAVREL_CALLER);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        const auto* caller = KAVREL_CALLER;

        // Accepts powers of two from the pointer size up. For 24, 24 & 23 is 16, so it is refused;
        // zero already fails the first test. A refused call is still counted, and *result stays
        // untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        {
            notedAllocation (nullptr, size, Api::malloc, caller);
            return 22; // EINVAL
        }

        *result = notedAllocation (__libc_memalign (alignment, size), size, Api::malloc, caller);
        // A null result for a size of zero is reported as success, not as lack of memory.
        return *result == nullptr && size != 0 ? 12 : 0; // ENOMEM
    }

    void* valloc (std::size_t size) { return notedAllocation (__libc_valloc (size), size, Api::malloc, KAVREL_CALLER); }

    void* pvalloc (std::size_t size)
    {
        return notedAllocation (__libc_pvalloc (size), size, Api::malloc, KAVREL_CALLER);
    }

    void free (void* pointer)
    {
        // Logged before the block goes back to glibc, with size 0 because free is not told the
        // size.
        noteRelease (pointer, 0, Api::malloc, KAVREL_CALLER);
        __libc_free (pointer);
    }
}

bool kavrel::reliability::countsMallocToo() noexcept { return true; }
bool kavrel::reliability::knowsCallers() noexcept { return true; }

//==============================================================================
// operator new and delete in all their forms, so that none reaches the heap unseen even where
// the standard library's own versions would not call malloc.
namespace
{
// Goes straight to glibc rather than through the malloc above, which would count one new twice. A
// zero size asks for 1 byte, as operator new must not return null, but the log keeps the 0
// requested.
void* allocate (std::size_t size, const void* caller)
{
    if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
        return notedAllocation (pointer, size, Api::operatorNew, caller);

    notedAllocation (nullptr, size, Api::operatorNew, caller);
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const void* caller)
{
    // Raises small alignments to that of max_align_t: where that is 16, a request for 8 becomes 16
    // and one for 64 stays 64.
    const auto align = std::max (alignof (std::max_align_t), static_cast<std::size_t> (alignment));

    if (auto* pointer = __libc_memalign (align, size == 0 ? 1 : size))
        return notedAllocation (pointer, size, Api::operatorNew, caller);

    notedAllocation (nullptr, size, Api::operatorNew, caller);
    throw std::bad_alloc();
}

// The nothrow forms turn the exception into null; allocate has logged the failed request before it
// throws.
void* allocateOrNull (std::size_t size, const void* caller) noexcept
{
    try
    {
        return allocate (size, caller);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment, const void* caller) noexcept
{
    try
    {
        return allocateAligned (size, alignment, caller);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Serves aligned blocks too, since glibc's free accepts what memalign returned. The size goes only
// into the log; 0 stands for a delete that was not given one.
void release (void* pointer, std::size_t size, const void* caller) noexcept
{
    noteRelease (pointer, size, Api::operatorNew, caller);
    __libc_free (pointer);
}
} // namespace

// Each operator expands KAVREL_CALLER in its own body and hands the address down, so the log names
// the code that used new or delete.
void* operator new (std::size_t size) { return allocate (size, KAVREL_CALLER); }
void* operator new[] (std::size_t size) { return allocate (size, KAVREL_CALLER); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, KAVREL_CALLER); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, KAVREL_CALLER); }
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment, KAVREL_CALLER);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment, KAVREL_CALLER);
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, alignment, KAVREL_CALLER);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, alignment, KAVREL_CALLER);
}

void operator delete (void* pointer) noexcept { release (pointer, 0, KAVREL_CALLER); }
void operator delete[] (void* pointer) noexcept { release (pointer, 0, KAVREL_CALLER); }
void operator delete (void* pointer, std::size_t size) noexcept { release (pointer, size, KAVREL_CALLER); }
void operator delete[] (void* pointer, std::size_t size) noexcept { release (pointer, size, KAVREL_CALLER); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { release (pointer, 0, KAVREL_CALLER); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { release (pointer, 0, KAVREL_CALLER); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer, 0, KAVREL_CALLER); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer, 0, KAVREL_CALLER); }
void operator delete (void* pointer, std::size_t size, std::align_val_t) noexcept
{
    release (pointer, size, KAVREL_CALLER);
}
void operator delete[] (void* pointer, std::size_t size, std::align_val_t) noexcept
{
    release (pointer, size, KAVREL_CALLER);
}
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (pointer, 0, KAVREL_CALLER);
}
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (pointer, 0, KAVREL_CALLER);
}
#endif
