#pragma once

// Time the calling thread has spent so far, in seconds: running on a core, and ready to run but
// waiting for one (zero where the system does not tell).
struct ThreadTimes {
    double running = 0;
    double waiting = 0;
};

ThreadTimes currentThreadTimes();
