// Stand-ins of the digitiser board's core until the board's code fills this
// file: init keeps the version and the status register, sets the record's
// defaults of its generation and prepares the transfer task; the simulated
// analyser starts healthy (self test 0, reference locked). No frame is sent.
#include "hw/analyser/tolv_adfpga.h"

namespace {

constexpr int NOT_ON_BOARD = -241;
constexpr uint32_t GENERATION_2 = 3;

// The per-stage sample rates from stage 1 on (stage 0 is the base rate).
constexpr double STAGE_RATES[TOLV_ADFPGA_STAGES] = {0, 12.5e6, 1.25e6, 125e3, 12.5e3, 1250, 125, 12.5, 1.25};
constexpr uint32_t GEN2_STAGE_SAMPLES[TOLV_ADFPGA_STAGES] = {4096, 512, 512, 512, 64, 64, 64, 64, 64};

void setDefaults(DigitizerBoard* board)
{
    const bool gen2 = board->version >= GENERATION_2;
    board->hBytes = 400;
    board->refExternalEnabled = 0;
    board->baseSampleFrequency = gen2 ? 250e6 : 125e6;
    for (int i = 0; i < TOLV_ADFPGA_STAGES; ++i) {
        board->fdSamplingFreq[i] = i == 0 ? board->baseSampleFrequency : STAGE_RATES[i];
        board->scalingCorrection[i] = gen2 ? 1.0 : 0.0;
        board->fdCorrelations[i] = 1;
        board->fdSamplesCount[i] = gen2 ? GEN2_STAGE_SAMPLES[i] : 512;
        board->fdReceived[i] = 0;
    }
    board->counterTimeout = 1.0;
    board->counterMinimum = 1000;
    board->cntrPresent = gen2 ? 1 : 0;
    board->cntrGateCount = 0xFFFFFF;
    board->tdSamplesCount = 1024;
    board->tdDivider = 1;
    board->tdChannels = 2;
    board->fdChannel = 2;
    board->fdStagesMax = board->version == 0 ? 8 : 9;
    board->fdStages = board->fdStagesMax;
    board->triggerLevelMax = gen2 ? 100e6 : 50e6;
}

}  // namespace

void TOLV_ADFPGA_init(DigitizerBoard* board, StatusRegister* statusRegister, uint32_t version)
{
    board->version = version;
    setDefaults(board);
    TOLV_ADFPGA_initTransferTask(board);
    board->statusRegister = statusRegister;
}

int16_t TOLV_ADFPGA_selftest(DigitizerBoard*)
{
    return 0;
}

int TOLV_ADFPGA_getDeviceStatus(DigitizerBoard* board)
{
    return TOLV_ADFPGA_selftest(board) != 0 ? -1 : 0;
}

float TOLV_ADFPGA_getFPGATemp(DigitizerBoard*)
{
    return 0.0f;
}

int TOLV_ADFPGA_setRefInternal10M(DigitizerBoard* board)
{
    board->refExternalEnabled = 0;
    return 0;
}

int TOLV_ADFPGA_setRefExternal10M(DigitizerBoard* board)
{
    board->refExternalEnabled = 1;
    return 0;
}

int TOLV_ADFPGA_setRefExternal100M(DigitizerBoard* board)
{
    if (board->version < GENERATION_2)
        return NOT_ON_BOARD;
    board->refExternalEnabled = 1;
    return 0;
}

int TOLV_ADFPGA_isRefExternalEnabled(DigitizerBoard* board)
{
    return board->refExternalEnabled;
}

int TOLV_ADFPGA_isRefLocked(DigitizerBoard*)
{
    return 1;
}
