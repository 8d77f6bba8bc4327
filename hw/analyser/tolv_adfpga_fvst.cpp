// Stand-ins of the digitiser's triggered capture until its code fills this
// file: the settings are stored, a capture delivers nothing, and a board
// without the feature answers -241 where the feature would act. No frame is
// sent.
#include "hw/analyser/tolv_adfpga.h"

namespace {

constexpr int NOT_FITTED = -241;
constexpr int GENERATION_1_ONLY = -113;
constexpr uint32_t GENERATION_2 = 3;

int store(uint32_t& field, uint32_t value)
{
    field = value;
    return 0;
}

int storeByte(uint8_t& field, uint8_t value)
{
    field = value;
    return 0;
}

double clampLevel(DigitizerBoard* board, double v)
{
    return v < board->triggerLevelMin ? board->triggerLevelMin : v > board->triggerLevelMax ? board->triggerLevelMax : v;
}

int setWindow(DigitizerBoard* board, double high, double low)
{
    board->triggerLevelHigh = clampLevel(board, high);
    board->triggerLevelLow = clampLevel(board, low);
    if (board->triggerLevelLow > board->triggerLevelHigh)
        board->triggerLevelLow = board->triggerLevelHigh;
    return 0;
}

int demodAm(DigitizerBoard* board, uint32_t& field)
{
    return board->version < GENERATION_2 ? GENERATION_1_ONLY : store(field, 1);
}

int setOffset(DigitizerBoard* board, uint32_t& field, uint32_t samples)
{
    return board->fvstPresent ? store(field, samples) : NOT_FITTED;
}

}  // namespace

int TOLV_ADFPGA_enableFvst(DigitizerBoard* board)
{
    return storeByte(board->fvstPresent, 1);
}

int TOLV_ADFPGA_captureFvstSamples(DigitizerBoard* board)
{
    return board->fvstPresent ? 0 : NOT_FITTED;
}

int TOLV_ADFPGA_fvstAGetHBytes(DigitizerBoard*)
{
    return 0;
}

int TOLV_ADFPGA_fvstBGetHBytes(DigitizerBoard*)
{
    return 0;
}

int TOLV_ADFPGA_fvstAHandler(DigitizerBoard* board, int, unsigned, char*)
{
    return board->fvstPresent ? 0 : NOT_FITTED;
}

int TOLV_ADFPGA_fvstBHandler(DigitizerBoard* board, int, unsigned, char*)
{
    return board->fvstPresent ? 0 : NOT_FITTED;
}

// Ends whatever task of the board runs. The armed flag is read on entry:
// the status task clears it as the cancel ends it.
int TOLV_ADFPGA_abort(DigitizerBoard* board)
{
    const bool armed = board->fvstArmed.exchange(0);
    rt_event_signal(&board->txEvent, TOLV_RING_ABORT);
    TOLV_ADFPGA_cancelTransferTask(board);
    rt_event_clear(&board->txEvent, TOLV_RING_ABORT, nullptr);
    board->zr_ssc_state = TOLV_SSC_CANCELLED;
    board->counting = 0;
    if (armed)
        TOLV_ADFPGA_sendFpga(board, "dmafi");
    TOLV_ADFPGA_statusClear(board, TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG);
    TOLV_ADFPGA_statusClear(board, TOLV_ADFPGA_OPERATION_MEASURING);
    board->fvstArmed = 0;
    TOLV_ADFPGA_cancelSsc(board);
    return 0;
}

int TOLV_ADFPGA_setFvstASamplesCount(DigitizerBoard* board, uint32_t count)
{
    board->fvstRingA.samplesCount = count;
    return 0;
}

uint32_t TOLV_ADFPGA_getFvstASamplesCount(DigitizerBoard* board)
{
    return board->fvstRingA.samplesCount;
}

int TOLV_ADFPGA_setFvstBSamplesCount(DigitizerBoard* board, uint32_t count)
{
    board->fvstRingB.samplesCount = count;
    return 0;
}

uint32_t TOLV_ADFPGA_getFvstBSamplesCount(DigitizerBoard* board)
{
    return board->fvstRingB.samplesCount;
}

int TOLV_ADFPGA_setFvstADivider(DigitizerBoard* board, uint32_t divider)
{
    return store(board->fvstRingA.divider, divider);
}

uint32_t TOLV_ADFPGA_getFvstADivider(DigitizerBoard* board)
{
    return board->fvstRingA.divider;
}

int TOLV_ADFPGA_setFvstBDivider(DigitizerBoard* board, uint32_t divider)
{
    return store(board->fvstRingB.divider, divider);
}

uint32_t TOLV_ADFPGA_getFvstBDivider(DigitizerBoard* board)
{
    return board->fvstRingB.divider;
}

int TOLV_ADFPGA_setTriggerOffsetA(DigitizerBoard* board, uint32_t samples)
{
    return setOffset(board, board->fvstRingA.triggerOffset, samples);
}

uint32_t TOLV_ADFPGA_getTriggerOffsetA(DigitizerBoard* board)
{
    return board->fvstRingA.triggerOffset;
}

int TOLV_ADFPGA_setTriggerOffsetB(DigitizerBoard* board, uint32_t samples)
{
    return setOffset(board, board->fvstRingB.triggerOffset, samples);
}

uint32_t TOLV_ADFPGA_getTriggerOffsetB(DigitizerBoard* board)
{
    return board->fvstRingB.triggerOffset;
}

int TOLV_ADFPGA_setDemodAFM(DigitizerBoard* board)
{
    return store(board->demodA, 0);
}

int TOLV_ADFPGA_isDemodAFM(DigitizerBoard* board)
{
    return board->demodA == 0;
}

int TOLV_ADFPGA_setDemodAAM(DigitizerBoard* board)
{
    return demodAm(board, board->demodA);
}

int TOLV_ADFPGA_isDemodAAM(DigitizerBoard* board)
{
    return board->demodA == 1;
}

int TOLV_ADFPGA_setDemodBFM(DigitizerBoard* board)
{
    return store(board->demodB, 0);
}

int TOLV_ADFPGA_isDemodBFM(DigitizerBoard* board)
{
    return board->demodB == 0;
}

int TOLV_ADFPGA_setDemodBAM(DigitizerBoard* board)
{
    return demodAm(board, board->demodB);
}

int TOLV_ADFPGA_isDemodBAM(DigitizerBoard* board)
{
    return board->demodB == 1;
}

int TOLV_ADFPGA_enableDemodMono(DigitizerBoard* board, int channelB)
{
    board->monoA = channelB ? 0 : 1;
    board->monoB = channelB ? 1 : 0;
    return 0;
}

int TOLV_ADFPGA_disableDemodMono(DigitizerBoard* board)
{
    board->monoA = 0;
    board->monoB = 0;
    return 0;
}

int TOLV_ADFPGA_isDemodMonoEnabled(DigitizerBoard* board)
{
    return board->monoA || board->monoB;
}

int TOLV_ADFPGA_setTriggerSourceImmediate(DigitizerBoard* board)
{
    return store(board->triggerSource, 0);
}

int TOLV_ADFPGA_isTriggerSourceImmediate(DigitizerBoard* board)
{
    return board->triggerSource == 0;
}

int TOLV_ADFPGA_setTriggerSourceA(DigitizerBoard* board)
{
    return store(board->triggerSource, 1);
}

int TOLV_ADFPGA_isTriggerSourceA(DigitizerBoard* board)
{
    return board->triggerSource == 1;
}

int TOLV_ADFPGA_setTriggerSourceB(DigitizerBoard* board)
{
    return store(board->triggerSource, 2);
}

int TOLV_ADFPGA_isTriggerSourceB(DigitizerBoard* board)
{
    return board->triggerSource == 2;
}

int TOLV_ADFPGA_setTriggerSourceExternal(DigitizerBoard* board)
{
    return store(board->triggerSource, 3);
}

int TOLV_ADFPGA_isTriggerSourceExternal(DigitizerBoard* board)
{
    return board->triggerSource == 3;
}

int TOLV_ADFPGA_setTriggerModeNegative(DigitizerBoard* board)
{
    return store(board->triggerMode, 0);
}

int TOLV_ADFPGA_isTriggerModeNegative(DigitizerBoard* board)
{
    return board->triggerMode == 0;
}

int TOLV_ADFPGA_setTriggerModePositive(DigitizerBoard* board)
{
    return store(board->triggerMode, 1);
}

int TOLV_ADFPGA_isTriggerModePositive(DigitizerBoard* board)
{
    return board->triggerMode == 1;
}

int TOLV_ADFPGA_setTriggerModeOut(DigitizerBoard* board)
{
    return store(board->triggerMode, 2);
}

int TOLV_ADFPGA_isTriggerModeOut(DigitizerBoard* board)
{
    return board->triggerMode == 2;
}

int TOLV_ADFPGA_setTriggerModeIn(DigitizerBoard* board)
{
    return store(board->triggerMode, 3);
}

int TOLV_ADFPGA_isTriggerModeIn(DigitizerBoard* board)
{
    return board->triggerMode == 3;
}

int TOLV_ADFPGA_enableContinousCapture(DigitizerBoard* board)
{
    return storeByte(board->continuousCapture, 1);
}

int TOLV_ADFPGA_disableContinousCapture(DigitizerBoard* board)
{
    storeByte(board->continuousCapture, 0);
    return TOLV_ADFPGA_abort(board);
}

int TOLV_ADFPGA_isContinousCaptureEnabled(DigitizerBoard* board)
{
    return board->continuousCapture;
}

int TOLV_ADFPGA_setTriggerLevel(DigitizerBoard* board, double level)
{
    double h = board->triggerLevelHigh - board->triggerLevelLow;
    return setWindow(board, level + h / 2, level - h / 2);
}

double TOLV_ADFPGA_getTriggerLevel(DigitizerBoard* board)
{
    return (board->triggerLevelHigh + board->triggerLevelLow) / 2;
}

int TOLV_ADFPGA_setTriggerLevelHigh(DigitizerBoard* board, double level)
{
    return setWindow(board, level, board->triggerLevelLow);
}

double TOLV_ADFPGA_getTriggerLevelHigh(DigitizerBoard* board)
{
    return board->triggerLevelHigh;
}

int TOLV_ADFPGA_setTriggerLevelLow(DigitizerBoard* board, double level)
{
    return setWindow(board, board->triggerLevelHigh, level);
}

double TOLV_ADFPGA_getTriggerLevelLow(DigitizerBoard* board)
{
    return board->triggerLevelLow;
}

int TOLV_ADFPGA_setTriggerHysteresis(DigitizerBoard* board, double hysteresis)
{
    double c = (board->triggerLevelHigh + board->triggerLevelLow) / 2;
    return setWindow(board, c + hysteresis / 2, c - hysteresis / 2);
}

double TOLV_ADFPGA_getTriggerHysteresis(DigitizerBoard* board)
{
    return board->triggerLevelHigh - board->triggerLevelLow;
}
