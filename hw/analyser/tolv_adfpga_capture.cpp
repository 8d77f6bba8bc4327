// Stand-ins of the digitiser's captures until their code fills this file:
// the settings are stored with their rules, a capture delivers nothing (no
// samples, no bins, no count) and reports success. No frame is sent.
#include "hw/analyser/tolv_adfpga.h"

namespace {

constexpr uint32_t TD_CAPACITY = 0x200000;
constexpr uint32_t TD_DIVIDER_MAX = 2'000'000;

int stageOf(int stage)
{
    return stage < 0 ? 0 : stage >= TOLV_ADFPGA_STAGES ? TOLV_ADFPGA_STAGES - 1 : stage;
}

int store(uint32_t& field, uint32_t value)
{
    field = value;
    return 0;
}

}  // namespace

int TOLV_ADFPGA_captureTdSamples(DigitizerBoard* board)
{
    board->tdReceivedA = 0;
    board->tdReceivedB = 0;
    return 0;
}

int TOLV_ADFPGA_getTdBuffer(DigitizerBoard* board, int channel, uint16_t** out)
{
    if (out)
        *out = nullptr;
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

int TOLV_ADFPGA_setTdChannelBoth(DigitizerBoard* board)
{
    return store(board->tdChannels, 2);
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
