// SPDX-License-Identifier: MIT
// Preloaded into the program under test (LD_PRELOAD): while KIVO_THREAD_LIMIT threads it made
// are running, making one more fails with EAGAIN, as under a limit on processes. Such a limit
// spares root, and one on address space fails memory allocations too; this fails only threads.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace {

using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> Running { 0 };

struct TStart
{
    void* (*Routine)(void*);
    void* Argument;
};

void* RunCounted(void* start)
{
    const TStart own = *static_cast<TStart*>(start);
    delete static_cast<TStart*>(start);
    void* result = own.Routine(own.Argument);
    --Running;
    return result;
}

} // namespace

extern "C" int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument)
{
    static const auto create = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    static const char* const limitText = std::getenv("KIVO_THREAD_LIMIT");
    if (limitText == nullptr)
        return create(thread, attributes, routine, argument);
    if (++Running > std::atol(limitText)) {
        --Running;
        return EAGAIN;
    }
    const int error = create(thread, attributes, RunCounted, new TStart { routine, argument });
    if (error != 0)
        --Running;
    return error;
}
