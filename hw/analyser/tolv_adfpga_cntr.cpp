// Stand-ins of the digitiser's continuous counter until its code fills this
// file: the gate time with its limits, the stored options, no records. No
// frame is sent.
#include "hw/analyser/tolv_adfpga.h"

namespace {

constexpr int NO_COUNTER = -241;
constexpr int CLAMPED = -224;
constexpr double COUNTER_CLOCK = 250e6;
constexpr uint32_t GATE_MIN = 24'999;
constexpr uint32_t GATE_MAX = 0xFFFFFF;

int storeByte(uint8_t& field, uint8_t value)
{
    field = value;
    return 0;
}

}  // namespace

int TOLV_ADFPGA_cntrSetGateTime(DigitizerBoard* board, double seconds)
{
    if (!(seconds >= 1e-4)) {
        board->cntrGateCount = GATE_MIN;
        return CLAMPED;
    }
    double count = seconds * COUNTER_CLOCK - 1;
    if (seconds > 0.1 || count >= double(1u << 24)) {
        board->cntrGateCount = GATE_MAX;
        return CLAMPED;
    }
    board->cntrGateCount = uint32_t(count);
    return 0;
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
