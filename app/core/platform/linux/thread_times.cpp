#include "core/platform/thread_times.h"

#include <cstdio>
#include <ctime>

ThreadTimes currentThreadTimes()
{
    ThreadTimes times;
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    times.running = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
    // The scheduler's own account: nanoseconds on a core, nanoseconds waiting in a run queue.
    if (FILE* file = std::fopen("/proc/thread-self/schedstat", "re")) {
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        if (std::fscanf(file, "%llu %llu", &running, &waiting) == 2)
            times.waiting = double(waiting) / 1e9;
        std::fclose(file);
    }
    return times;
}
