#pragma once

#include <cstddef>
#include <span>

/** Counts the heap calls (allocations and frees) that the current thread makes while a scope is
    open, and keeps the first of them with their sizes and callers. The counting hooks live in
    AllocationCounter.cpp, which replaces the global allocation functions: that is why these tests
    are executables of their own. The program exports the hooks, so a module it loads at run time
    allocates through them too. */
namespace kavrel::reliability
{
/** One call into the heap, as the hooks saw it. */
struct HeapCall
{
    enum class Kind
    {
        allocation,
        release
    };

    enum class Api
    {
        operatorNew, // operator new and delete in any of their forms
        malloc // the C functions
    };

    Kind kind;
    Api api;
    std::size_t size; // bytes asked for; for a release, what a sized delete says (0 when unknown)
    const void* block; // the memory given out or handed back
    const void* caller; // the return address of the call, in the module that made it (nullptr when unknown)
};

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;

    /** Heap calls seen so far in this scope, on this thread. */
    std::size_t calls() const noexcept;

    /** The calls of this scope in order, up to the first maxRecordedCalls of the outermost scope.
        They stay readable after the scope closes, until the thread opens its next outermost scope. */
    std::span<const HeapCall> recordedCalls() const noexcept;

    static constexpr std::size_t maxRecordedCalls = 256;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    std::size_t callsBefore;
    bool wasCounting;
};

/** True when malloc and free are counted as well as operator new and delete. */
bool countsMallocToo() noexcept;

/** True when each call's caller is known: not with a sanitizer, whose own hooks do not say. */
bool knowsCallers() noexcept;
} // namespace kavrel::reliability
