// The digitiser's continuous counter. Built: the gate time with its limits.
// Stand-ins until the counter's code fills this file: the stored options,
// no records; no frame is sent.
#include "hw/analyser/tolv_adfpga.h"

namespace {

constexpr int NO_COUNTER = -241;
constexpr int CLAMPED = -224;
constexpr double COUNTER_CLOCK = 250e6;
constexpr double GATE_MIN_SECONDS = 1e-4;
constexpr double GATE_MAX_SECONDS = 0.1;
constexpr uint32_t GATE_MAX = 0xFFFFFF;  // 24 bits

int storeByte(uint8_t& field, uint8_t value)
{
    field = value;
    return 0;
}

}  // namespace

int TOLV_ADFPGA_cntrSetGateTime(DigitizerBoard* board, double seconds)
{
    int rc = 0;
    if (!(seconds >= GATE_MIN_SECONDS)) {  // NaN too
        seconds = GATE_MIN_SECONDS;
        rc = CLAMPED;
    } else if (seconds > GATE_MAX_SECONDS) {
        seconds = GATE_MAX_SECONDS;
    }
    uint32_t count = uint32_t(seconds * COUNTER_CLOCK) - 1;
    if (count > GATE_MAX) {
        board->cntrGateCount = GATE_MAX;
        return CLAMPED;
    }
    board->cntrGateCount = count;
    return rc;
}

double TOLV_ADFPGA_cntrGetGateTime(DigitizerBoard* board)
{
    return (double(board->cntrGateCount) + 2) / COUNTER_CLOCK;
}

int TOLV_ADFPGA_cntrStartContinuousCounting(DigitizerBoard* board)
{
    return board->cntrPresent ? 0 : NO_COUNTER;
}

void TOLV_ADFPGA_cntrStopContinuousCounting(DigitizerBoard*) {}

uint32_t TOLV_ADFPGA_getCntrAvailableBytes(DigitizerBoard*)
{
    return 0;
}

int TOLV_ADFPGA_cntrBlockDataHandler(DigitizerBoard* board, int, unsigned, char*)
{
    return board->cntrPresent ? 0 : NO_COUNTER;
}

int TOLV_ADFPGA_cntrEnableDDC(DigitizerBoard* board)
{
    return storeByte(board->cntrDdc, 1);
}

int TOLV_ADFPGA_cntrDisableDDC(DigitizerBoard* board)
{
    return storeByte(board->cntrDdc, 0);
}

int TOLV_ADFPGA_setCntrDDCPhaseIncrement(DigitizerBoard* board, uint32_t increment)
{
    board->cntrDdcPhaseIncrement = increment & ~0xFFu;
    return 0;
}

uint32_t TOLV_ADFPGA_getCntrDDCPhaseIncrement(DigitizerBoard* board)
{
    return board->cntrDdcPhaseIncrement;
}

int TOLV_ADFPGA_cntrEnableInputFilter(DigitizerBoard* board)
{
    return storeByte(board->cntrInputFilter, 1);
}

int TOLV_ADFPGA_cntrDisableInputFilter(DigitizerBoard* board)
{
    return storeByte(board->cntrInputFilter, 0);
}
