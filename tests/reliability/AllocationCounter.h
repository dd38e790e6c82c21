#pragma once

#include <cstddef>

/** Counts the heap calls (allocations and frees) that the current thread makes while a scope is
    open. The counting hooks live in AllocationCounter.cpp, which replaces the global allocation
    functions: that is why these tests are an executable of their own. */
namespace kavrel::reliability
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;

    /** Heap calls seen so far in this scope, on this thread. */
    std::size_t calls() const noexcept;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    std::size_t callsBefore;
    bool wasCounting;
};

/** True when malloc and free are counted as well as operator new and delete. */
bool countsMallocToo() noexcept;
} // namespace kavrel::reliability
