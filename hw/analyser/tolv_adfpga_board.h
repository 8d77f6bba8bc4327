// The digitiser board record. So far the fields of the command channel, the
// sample transport, the transfer task and the settings the device model
// reaches; the chip records, buffers and rings join them with the board's
// code, each in its place.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "platform/rt_native.h"

struct StatusRegister;

constexpr int TOLV_ADFPGA_STAGES = 9;

// What a triggered-capture channel keeps of its settings.
struct FvstRing {
    uint32_t samplesCount;
    uint32_t divider;
    uint32_t triggerOffset;  // samples
};

struct DigitizerBoard {
    // 2 or lower: generation 1 (reply mode 9); 3: generation 2.
    uint32_t version;

    // Sample transfer. Polled across threads (the task reads, the executor
    // cancels), hence atomic.
    std::atomic<int> sscHandle;          // > 0 while open
    std::atomic<uint32_t> zr_ssc_state;  // TolvSscState
    uint32_t sscBytesPending;            // announced less read
    uint32_t validSscBytes;              // reported when a stream ends

    uint32_t hBytes;  // byte count of an H-mode stream
    uint8_t refExternalEnabled;
    double baseSampleFrequency;                   // Hz
    double fdSamplingFreq[TOLV_ADFPGA_STAGES];    // Hz, per spectrum stage
    double scalingCorrection[TOLV_ADFPGA_STAGES];
    double counterTimeout;  // s
    uint32_t counterMinimum;
    uint8_t cntrPresent;
    uint8_t cntrInputFilter;
    uint8_t cntrDdc;
    uint32_t cntrDdcPhaseIncrement;
    uint32_t cntrGateCount;  // sample periods
    uint32_t tdSamplesCount;
    uint32_t tdDivider;
    uint32_t tdChannels;  // 0 A only, 1 B only, 2 both
    uint32_t fdChannel;   // 0 A only, 1 B only, 2 cross-correlation
    uint32_t fdStagesMax;
    uint32_t fdStages;
    uint32_t fdCorrelations[TOLV_ADFPGA_STAGES];
    uint32_t fdSamplesCount[TOLV_ADFPGA_STAGES];
    uint32_t tdReceivedA;
    uint32_t tdReceivedB;
    uint32_t fdReceived[TOLV_ADFPGA_STAGES];
    uint32_t resetCount;
    FvstRing fvstRingA;
    FvstRing fvstRingB;
    uint32_t triggerSource;  // 0 immediate, 1 A, 2 B, 3 external
    uint32_t triggerMode;    // 0 negative, 1 positive, 2 out, 3 in
    uint32_t demodA;         // 0 FM, 1 AM
    uint32_t demodB;
    uint8_t monoB;
    uint8_t monoA;
    uint8_t continuousCapture;
    double triggerLevelHigh;
    double triggerLevelLow;
    double triggerLevelMax;
    double triggerLevelMin;
    StatusRegister* statusRegister;  // OPERation: measuring, waiting for trigger
    uint8_t fvstArmed;
    uint8_t fvstPresent;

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
