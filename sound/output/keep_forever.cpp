/*
 * Keeps pointers reachable through a mutex-guarded heap vector that static destruction never
 * frees.
 */
#include "keep_forever.h"

#include <mutex>
#include <vector>

void KeepReachable(const void* kept)
{
    static std::mutex mutex;
    static std::vector<const void*>* all = new std::vector<const void*>;
    std::lock_guard<std::mutex> lock(mutex);
    all->push_back(kept);
}
