#include "AllocationCounter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KAVREL_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVREL_SANITIZED_ALLOCATOR 1
#endif

namespace
{
// Only the thread that opened a scope is counted: JUCE's timer and message threads may allocate
// at any moment, and that is not the audio thread's doing.
thread_local bool counting = false;
thread_local std::size_t heapCalls = 0;

inline void noteHeapCall() noexcept
{
    if (counting)
        ++heapCalls;
}
} // namespace

namespace kavrel::reliability
{
ScopedAllocationCount::ScopedAllocationCount() noexcept : callsBefore (heapCalls), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount() noexcept { counting = wasCounting; }

std::size_t ScopedAllocationCount::calls() const noexcept { return heapCalls - callsBefore; }
} // namespace kavrel::reliability

#if KAVREL_SANITIZED_ALLOCATOR
//==============================================================================
// A sanitizer owns malloc and operator new; its own hooks see every call of both.
#include <sanitizer/allocator_interface.h>

namespace
{
void onMalloc (const volatile void*, std::size_t) { noteHeapCall(); }
void onFree (const volatile void*) { noteHeapCall(); }

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
} // namespace

bool kavrel::reliability::countsMallocToo() noexcept { return hooksInstalled; }

#else
//==============================================================================
// Every heap entry point glibc offers, counted and passed on to glibc's own allocator.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteHeapCall();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteHeapCall();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteHeapCall();
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteHeapCall();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteHeapCall();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteHeapCall();

        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        *result = __libc_memalign (alignment, size);
        return *result == nullptr && size != 0 ? 12 : 0; // ENOMEM
    }

    void* valloc (std::size_t size)
    {
        noteHeapCall();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        noteHeapCall();
        return __libc_pvalloc (size);
    }

    void free (void* pointer)
    {
        if (pointer != nullptr)
            noteHeapCall();

        __libc_free (pointer);
    }
}

bool kavrel::reliability::countsMallocToo() noexcept { return true; }

//==============================================================================
// operator new and delete in all their forms, so that none reaches the heap unseen even where
// the standard library's own versions would not call malloc.
namespace
{
void* allocate (std::size_t size)
{
    noteHeapCall();

    if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteHeapCall();
    const auto align = std::max (alignof (std::max_align_t), static_cast<std::size_t> (alignment));

    if (auto* pointer = __libc_memalign (align, size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void release (void* pointer) noexcept
{
    if (pointer == nullptr)
        return;

    noteHeapCall();
    __libc_free (pointer);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release (pointer); }
#endif
