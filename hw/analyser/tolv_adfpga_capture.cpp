// The digitiser's captures. Built: the time-domain transfers (the capture
// of both channels and the soft core's test pattern) with their settings
// and buffers. Stand-ins until their code fills this file: the H mode,
// the counts and the staged spectra store their settings, deliver nothing
// and report success; no frame is sent.
#include <cstdio>

#include "core/zrdebug.h"
#include "hw/analyser/tolv_adfpga.h"

namespace {

constexpr int kErrMissing = -241;
constexpr uint32_t TD_CAPACITY = 0x200000;
constexpr uint32_t TD_DIVIDER_MAX = 2'000'000;
constexpr uint32_t kReadChunk = 4096;

int stageOf(int stage)
{
    return stage < 0 ? 0 : stage >= TOLV_ADFPGA_STAGES ? TOLV_ADFPGA_STAGES - 1 : stage;
}

int store(uint32_t& field, uint32_t value)
{
    field = value;
    return 0;
}

// Arm for count x 4 bytes, send the command, read to the end splitting
// each word into its channel-A (low) and channel-B (high) sample. The
// counts give what arrived; every path closes the device.
int transferTd(DigitizerBoard* board, const char* name, bool testPattern)
{
    if (!board->tdBufA || !board->tdBufB)
        return kErrMissing;
    int rc = TOLV_ADFPGA_guardTask(board);
    if (rc != 0)
        return rc;
    if (!testPattern)
        TOLV_ADFPGA_ADC_setOutputModeOffsetBinary(board);
    const uint32_t count = board->tdSamplesCount, divider = board->tdDivider;
    const uint32_t timeoutUs = TOLV_ADFPGA_tdTimeoutUs(board);
    rc = TOLV_ADFPGA_listenSsc_nonrt(board, count * 4, timeoutUs);
    if (rc == 0) {
        rc = testPattern ? TOLV_ADFPGA_sendFpga(board, "test0x55555555")
                         : TOLV_ADFPGA_fpgaCommandF(board, "dbg0,muxr,muxaa,muxba,dmad%d,muxe,dmas%d", int(divider),
                                                    int(count));
    }
    uint32_t received = 0;
    while (rc == 0 && received < count) {
        uint32_t words[kReadChunk / 4];
        uint32_t got = 0;
        TOLV_ADFPGA_enterPrimaryMode();
        rc = TOLV_ADFPGA_receiveSsc_rt(board, words, kReadChunk, &got);
        TOLV_ADFPGA_leavePrimaryMode();
        if (got == 0)
            break;
        for (uint32_t i = 0; i < got / 4 && received < TD_CAPACITY; i++, received++) {
            board->tdBufA[received] = uint16_t(words[i]);
            board->tdBufB[received] = uint16_t(words[i] >> 16);
        }
    }
    if (rc != 0) {
        TOLV_ADFPGA_logFpga("%s(): FPGA data reception timed out\n", name);
        TOLV_ADFPGA_logFpga("%s(): tdSamplesCount %d, tdDivider %d, tmo_us %d\n\n", name, int(count), int(divider),
                            int(timeoutUs));
    }
    TOLV_ADFPGA_closeSsc(board);
    board->tdReceivedA = received;
    board->tdReceivedB = received;
    return rc;
}

}  // namespace

uint32_t TOLV_ADFPGA_tdTimeoutUs(const DigitizerBoard* board)
{
    double us = 1e6 / board->baseSampleFrequency * board->tdSamplesCount * board->tdDivider * 1.2 + 2e6;
    return chip_saturateU32(us);
}

int TOLV_ADFPGA_captureTdSamples(DigitizerBoard* board)
{
    return transferTd(board, "TOLV_ADFPGA_captureTdSamples", false);
}

int TOLV_ADFPGA_captureSSCTestSamples(DigitizerBoard* board)
{
    return transferTd(board, "TOLV_ADFPGA_captureSSCTestSamples", true);
}

int TOLV_ADFPGA_getTdBuffer(DigitizerBoard* board, int channel, uint16_t** out)
{
    if (out)
        *out = channel == 0 ? board->tdBufA : board->tdBufB;
    return int((channel == 0 ? board->tdReceivedA : board->tdReceivedB) * 2);
}

uint32_t TOLV_ADFPGA_getTdBufferSize(DigitizerBoard* board, int channel)
{
    return channel == 0 ? board->tdReceivedA : board->tdReceivedB;
}

int TOLV_ADFPGA_setTdSamplesCount(DigitizerBoard* board, uint32_t count)
{
    if (count != 0)
        count = (count < 2 ? 2 : count > TD_CAPACITY ? TD_CAPACITY : count) & ~1u;
    return store(board->tdSamplesCount, count);
}

uint32_t TOLV_ADFPGA_getTdSamplesCount(DigitizerBoard* board)
{
    return board->tdSamplesCount;
}

int TOLV_ADFPGA_setTdDivider(DigitizerBoard* board, uint32_t divider)
{
    return store(board->tdDivider, divider == 0 ? 1 : divider > TD_DIVIDER_MAX ? TD_DIVIDER_MAX : divider);
}

uint32_t TOLV_ADFPGA_getTdDivider(DigitizerBoard* board)
{
    return board->tdDivider;
}

int TOLV_ADFPGA_setTdChannelAOnly(DigitizerBoard* board)
{
    return store(board->tdChannels, 0);
}

int TOLV_ADFPGA_setTdChannelBOnly(DigitizerBoard* board)
{
    return store(board->tdChannels, 1);
}

int TOLV_ADFPGA_setTdChannelBoth(DigitizerBoard* board)
{
    return store(board->tdChannels, 2);
}

int TOLV_ADFPGA_isTdChannelAOnly(DigitizerBoard* board)
{
    return board->tdChannels == 0;
}

int TOLV_ADFPGA_isTdChannelBOnly(DigitizerBoard* board)
{
    return board->tdChannels == 1;
}

int TOLV_ADFPGA_isTdChannelBoth(DigitizerBoard* board)
{
    return board->tdChannels == 2;
}

int TOLV_ADFPGA_startHMode(DigitizerBoard*)
{
    return 0;
}

uint32_t TOLV_ADFPGA_getHBytes(DigitizerBoard* board)
{
    return board->hBytes;
}

int TOLV_ADFPGA_handler(DigitizerBoard*, int, unsigned, char*)
{
    return 0;
}

void TOLV_ADFPGA_endHMode(DigitizerBoard*) {}

uint32_t TOLV_ADFPGA_getValidSscBytes(DigitizerBoard* board)
{
    return board->validSscBytes;
}

int TOLV_ADFPGA_setFpgaBytes(DigitizerBoard* board, uint32_t bytes)
{
    return store(board->hBytes, bytes);
}

int TOLV_ADFPGA_countFrequency(DigitizerBoard*, ZrFrequency* f)
{
    if (f)
        *f = ZrFrequency{0, 0};
    return 0;
}

int TOLV_ADFPGA_countFrequencyAdc(DigitizerBoard*, ZrFrequency* fA, ZrFrequency* fB)
{
    if (fA)
        *fA = ZrFrequency{0, 0};
    if (fB)
        *fB = ZrFrequency{0, 0};
    return 0;
}

int TOLV_ADFPGA_setCounterTimeout(DigitizerBoard* board, const double* seconds)
{
    board->counterTimeout = *seconds;
    return 0;
}

double* TOLV_ADFPGA_getCounterTimeout(DigitizerBoard* board)
{
    return &board->counterTimeout;
}

int TOLV_ADFPGA_setCounterMinimum(DigitizerBoard* board, uint32_t minimum)
{
    return store(board->counterMinimum, minimum);
}

uint32_t TOLV_ADFPGA_getCounterMinimum(DigitizerBoard* board)
{
    return board->counterMinimum;
}

int TOLV_ADFPGA_captureFdSamples(DigitizerBoard*)
{
    return 0;
}

int TOLV_ADFPGA_captureFdSamplesFMNoise(DigitizerBoard*)
{
    return 0;
}

int TOLV_ADFPGA_captureFdSamplesAMNoise(DigitizerBoard*, float)
{
    return 0;
}

int TOLV_ADFPGA_getFdBuffer(DigitizerBoard* board, int stage, void** buffer, int* result)
{
    if (buffer)
        *buffer = nullptr;
    if (result)
        *result = 0;
    return int(board->fdReceived[stageOf(stage)] * 8);
}

int TOLV_ADFPGA_getFdBufferSize(DigitizerBoard* board, int stage)
{
    return int(board->fdReceived[stageOf(stage)]);
}

int TOLV_ADFPGA_FMNoiseAutoscaling(DigitizerBoard*, double*, double*)
{
    return 0;
}

int TOLV_ADFPGA_AMNoiseAutoscaling(DigitizerBoard*, float*, float*, float*, float*, float*, float*, int, float, float,
                                   float)
{
    return 0;
}

int TOLV_ADFPGA_setFdChannelAOnly(DigitizerBoard* board)
{
    return store(board->fdChannel, 0);
}

int TOLV_ADFPGA_setFdChannelBOnly(DigitizerBoard* board)
{
    return store(board->fdChannel, 1);
}

int TOLV_ADFPGA_setFdChannelCrosscorrelation(DigitizerBoard* board)
{
    return store(board->fdChannel, 2);
}

int TOLV_ADFPGA_isFdChannelAOnly(DigitizerBoard* board)
{
    return board->fdChannel == 0;
}

int TOLV_ADFPGA_isFdChannelBOnly(DigitizerBoard* board)
{
    return board->fdChannel == 1;
}

int TOLV_ADFPGA_isFdChannelCrosscorrelation(DigitizerBoard* board)
{
    return board->fdChannel == 2;
}

int TOLV_ADFPGA_setFdStages(DigitizerBoard* board, uint32_t stages)
{
    return store(board->fdStages, stages > board->fdStagesMax ? board->fdStagesMax : stages);
}

uint32_t TOLV_ADFPGA_getFdStages(DigitizerBoard* board)
{
    return board->fdStages;
}

uint32_t TOLV_ADFPGA_getFdStagesMin(DigitizerBoard*)
{
    return 1;
}

uint32_t TOLV_ADFPGA_getFdStagesMax(DigitizerBoard* board)
{
    return board->fdStagesMax;
}

int TOLV_ADFPGA_setFdSamplesCount(DigitizerBoard* board, int stage, uint32_t count)
{
    return store(board->fdSamplesCount[stageOf(stage)], count);
}

uint32_t TOLV_ADFPGA_getFdSamplesCount(DigitizerBoard* board, int stage)
{
    return board->fdSamplesCount[stageOf(stage)];
}

int TOLV_ADFPGA_setFdCorrelations(DigitizerBoard* board, int stage, uint32_t count)
{
    return store(board->fdCorrelations[stageOf(stage)], count);
}

uint32_t TOLV_ADFPGA_getFdCorrelations(DigitizerBoard* board, int stage)
{
    return board->fdCorrelations[stageOf(stage)];
}

double TOLV_ADFPGA_getFdSamplingFreq(DigitizerBoard* board, int stage)
{
    return board->fdSamplingFreq[stageOf(stage)];
}

double TOLV_ADFPGA_getScalingCorrection(DigitizerBoard* board, int stage)
{
    return board->scalingCorrection[stageOf(stage)];
}

uint32_t TOLV_ADFPGA_getBaseSampleFrequency(DigitizerBoard* board)
{
    return uint32_t(board->baseSampleFrequency);
}

int TOLV_ADFPGA_resetFpga(DigitizerBoard* board, int)
{
    board->resetCount++;
    return 0;
}

uint32_t TOLV_ADFPGA_getResetCount(DigitizerBoard* board)
{
    return board->resetCount;
}
