// The digitiser board record, one per board, for both generations: created
// zeroed, filled by the init of its generation, never freed. Fields in the
// board's order: the control and status registers and the chips, the
// sample transfer, the settings, the sample memory with its buffers and
// rings, the triggered-capture settings, the background task.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "core/zrtypes.h"
#include "hw/analyser/tolv_adfpga_ring.h"
#include "hw/chips/ad9467.h"
#include "hw/chips/ad9512.h"
#include "hw/chips/adf4002.h"
#include "hw/chips/ltc6950.h"
#include "hw/chips/s25fl.h"
#include "hw/chips/shift_register.h"
#include "hw/chips/w25q.h"
#include "platform/rt_native.h"

struct StatusRegister;

constexpr int TOLV_ADFPGA_STAGES = 9;
// Bins the generation-2 soft core transforms in hardware per stage; 0: any
// length (transformed in software).
inline constexpr uint32_t TOLV_ADFPGA_2_SAMPLES_HW[TOLV_ADFPGA_STAGES] = {4096, 512, 512, 512, 0, 0, 0, 0, 0};
// Stage buffers: generation 1 stages 0 to 5 hold the small size.
constexpr uint32_t TOLV_ADFPGA_STAGE_SMALL = 4096;
constexpr uint32_t TOLV_ADFPGA_STAGE_LARGE = 65536;

// A triggered-capture channel's settings and its ring over one half of the
// sample memory (entries of one 32-bit word). The ring's counters are those
// of the common ring (tolv_adfpga_ring.h); the task re-reads samplesCount.
struct FvstRing {
    std::atomic<uint32_t> samplesCount;
    uint32_t divider;
    uint32_t triggerOffset;  // samples
    uint32_t* buffer;        // 0x100000 entries
    uint32_t transferred;    // entries handed to the writer in this transfer
    TolvRingCounters counters;  // write index and length, read index and length
    RT_EVENT* event;         // the board's txEvent
};

// The continuous counter's ring of 32-byte records over the whole sample
// memory. The records available to the reader are derived from the
// counters (committed, not yet granted to the reader).
struct CounterRing {
    uint8_t* buffer;  // 0x40000 records
    TolvRingCounters counters;
    RT_EVENT* event;
};

struct DigitizerBoard {
    // 2 or lower: generation 1 (reply mode 9); any other: generation 2.
    uint32_t version;

    ShiftRegisterIn sri;  // control register, slave 248, 24 bits
    Ad9512Chip ad9512;    // generation 1
    Ad9467Chip ad9268;    // generation 1: the dual ADC
    Ad9467Chip ad9467A;   // generation 2: told apart by the control register's selects
    Ad9467Chip ad9467B;
    ShiftRegisterOut sro;  // status register, slave 248, 1 byte
    W25qChip w25q;         // generation 1 configuration flash
    S25flChip s25fl;       // generation 2 configuration flash
    Adf4002Chip adf4002;   // generation 1 from version 1
    Ltc6950Chip ltc6950;   // generation 2

    // Sample transfer. Polled across threads (the task reads, the executor
    // cancels), hence atomic.
    std::atomic<int> sscHandle;          // > 0 while open
    std::atomic<uint32_t> zr_ssc_state;  // TolvSscState
    uint32_t sscBytesPending;            // announced less read
    uint32_t validSscBytes;              // reported when a stream ends

    uint32_t hBytes;        // byte count of an H-mode stream
    uint32_t flashSelectB;  // 1 inverts the sense of the flash-link bit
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
    CounterRing cntrRing;
    uint8_t* cntrStaging;    // up to 1000 raw 36-byte counter records
    uint32_t tdSamplesCount;
    uint32_t tdDivider;
    uint32_t tdChannels;  // 0 A only, 1 B only, 2 both
    uint32_t fdChannel;   // 0 A only, 1 B only, 2 cross-correlation
    uint32_t fdStagesMax;
    uint32_t fdStages;
    uint32_t fdCorrelations[TOLV_ADFPGA_STAGES];
    uint8_t fdStageMode;  // 1: "stage#n", 0: "stage#b"
    uint32_t fdSamplesCount[TOLV_ADFPGA_STAGES];
    uint32_t tdReceivedA;
    uint32_t tdReceivedB;
    uint16_t* tdBufA;  // the sample memory's first 4 MiB
    uint16_t* tdBufB;  // its second
    uint32_t fdReceived[TOLV_ADFPGA_STAGES];
    void* fdStageBuffer[TOLV_ADFPGA_STAGES];
    ZrAbsTime hStartTime;
    double hTimeout;  // s
    uint32_t resetCount;
    FvstRing fvstRingA;
    FvstRing fvstRingB;
    FvstRing* activeRing;

    // Events of the task rings: bit 1 read done, bit 2 write done, bit 4 abort.
    RT_EVENT txEvent;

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
    std::atomic<uint8_t> fvstArmed;
    uint8_t fvstPresent;
    // 1 from a counter start until its task ends or is stopped: the one
    // acquisition at a time the sample memory allows.
    std::atomic<uint8_t> counting;

    // The board's one background task.
    std::atomic<uint8_t> taskRunning;  // 1 while thread is not joined
    pthread_t thread;
    int taskResult;                    // under completionMutex
    std::atomic<uint8_t> cancel;       // 1 while a cancellation runs
    pthread_mutex_t joinMutex;         // held across the join
    pthread_mutex_t completionMutex;
    pthread_cond_t completionCond;     // on CLOCK_REALTIME
    uint8_t transferComplete;          // under completionMutex
};

// States of zr_ssc_state.
enum TolvSscState : uint32_t {
    TOLV_SSC_CLOSED = 0,
    TOLV_SSC_ARMED = 1,
    TOLV_SSC_RECEIVING = 2,
    TOLV_SSC_FAILED = 3,
    TOLV_SSC_CANCELLED = 4,
};
