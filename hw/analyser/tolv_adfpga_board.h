// The digitiser board record. Only the fields of the command channel, the
// sample transport and the transfer task are here yet; the rest of the
// board's fields join them with the board's init.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "platform/rt_native.h"

struct DigitizerBoard {
    // 2 or lower: generation 1 (reply mode 9); 3: generation 2.
    uint32_t version;

    // Sample transfer. Polled across threads (the task reads, the executor
    // cancels), hence atomic.
    std::atomic<int> sscHandle;          // > 0 while open
    std::atomic<uint32_t> zr_ssc_state;  // TolvSscState
    uint32_t sscBytesPending;            // announced less read
    uint32_t validSscBytes;              // reported when a stream ends

    // The board's one background task.
    pthread_t thread;
    std::atomic<uint8_t> taskRunning;  // 1 while thread is not joined
    std::atomic<uint8_t> cancel;       // 1 while a cancellation runs
    int taskResult;                    // under completionMutex
    uint8_t transferComplete;          // under completionMutex
    pthread_mutex_t joinMutex;         // held across the join
    pthread_mutex_t completionMutex;
    pthread_cond_t completionCond;     // on CLOCK_REALTIME

    // Events of the task rings: bit 1 read done, bit 2 write done, bit 4 abort.
    RT_EVENT txEvent;
};

// States of zr_ssc_state.
enum TolvSscState : uint32_t {
    TOLV_SSC_CLOSED = 0,
    TOLV_SSC_ARMED = 1,
    TOLV_SSC_RECEIVING = 2,
    TOLV_SSC_FAILED = 3,
    TOLV_SSC_CANCELLED = 4,
};
