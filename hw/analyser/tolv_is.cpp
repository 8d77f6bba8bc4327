// Stand-ins of the synthesiser board's operations until the board's code
// fills this file: what the board's contract states (the references it does
// not offer answer -241, frequency rounding only on board type 0, the
// temperature sensor only on board 4), the stored value of a set/get pair,
// else 0. No frame is sent.
#include "hw/analyser/tolv_is.h"

#include <cstdio>

namespace {

constexpr int NOT_ON_BOARD = -241;
constexpr int REFUSED = -224;
constexpr uint32_t BOARD_4 = 9;

SynthBoardState& st(SynthBoard* board)
{
    return board->state;
}

int setMode(SynthBoard* board, uint32_t mode)
{
    st(board).referenceMode = mode;
    return 0;
}

int setFlag(uint8_t& flag, uint8_t value)
{
    flag = value;
    return 0;
}

int setValue(double& field, double value)
{
    field = value;
    return 0;
}

int plan(SynthBoard* board, const ZrFrequency* f, int band)
{
    st(board).frequency = *f;
    st(board).dutBand = band;
    return 0;
}

// Rounding may change only on board-3 type 0.
int setRounding(SynthBoard* board, uint8_t on)
{
    return board->version == 0 ? setFlag(st(board).frequencyRounding, on) : REFUSED;
}

}  // namespace

int TOLV_IS_init(SynthBoard* board, uint32_t channel, uint32_t version)
{
    board->version = version;
    SynthBoardState& s = st(board);
    s = SynthBoardState{};
    s.channel = channel;
    s.frequency = ZrFrequency{100'000'000, 0};
    s.referenceMode = 1;
    s.refOut100MAvailable = 1;
    s.vcoSensitivity100M = 250.0;
    s.vcoSensitivity = 250.0;
    s.secondLoFrequency = -1.0;
    s.ifFrequency = -1.0;
    s.lo1Frequency = -1.0;
    s.integerMode = 1;
    s.downconversionFrequency = 80e9;
    return 0;
}

void TOLV_IS_printConfiguration(SynthBoard*) {}

void TOLV_IS_printInfo(SynthBoard* board)
{
    printf("TOLV_IS: %p version %u\n", static_cast<void*>(board), board->version);
}

int16_t TOLV_IS_selftest(SynthBoard*)
{
    return 0;
}

float TOLV_IS_getBoardTemp(SynthBoard* board)
{
    return board->version == BOARD_4 ? 0.0f : -1.0f;
}

int TOLV_IS_test(SynthBoard*)
{
    return 0;
}

int TOLV_IS_test_execute(SynthBoard*, int64_t, int64_t, int64_t, int64_t)
{
    return 0;
}

int TOLV_IS_test_execute_get(SynthBoard*, int64_t, int64_t, int64_t, int64_t, int64_t*)
{
    return 0;
}

int TOLV_IS_2A_setInternalReference10MhzX100(SynthBoard*)
{
    return NOT_ON_BOARD;
}

int TOLV_IS_2A_setInternalReference100MhzX10(SynthBoard* board)
{
    return setMode(board, 1);
}

int TOLV_IS_2A_setInternalReference1Ghz(SynthBoard*)
{
    return NOT_ON_BOARD;
}

int TOLV_IS_2A_setInternalReference100MhzPllX10(SynthBoard* board)
{
    return setMode(board, 3);
}

int TOLV_IS_2C_setInternalReferenceEXT10Mhz(SynthBoard* board)
{
    return setMode(board, 4);
}

int TOLV_IS_setInternalReference100x1MHz(SynthBoard* board)
{
    return setMode(board, 1);
}

int TOLV_IS_setInternalReference10x10MHz(SynthBoard* board)
{
    return setMode(board, 0);
}

int TOLV_IS_getOCXOType(SynthBoard* board)
{
    return int(st(board).referenceMode);
}

int TOLV_IS_isInternalReference10x10MHz(SynthBoard* board)
{
    return st(board).referenceMode == 0;
}

int TOLV_IS_isInternalReferenceReady(SynthBoard*)
{
    return 1;
}

int TOLV_IS_2C_isInternalReferencePhaseLocked(SynthBoard* board)
{
    return st(board).referenceMode == 3 || st(board).referenceMode == 4;
}

int TOLV_IS_isRefOut100MegAvailable(SynthBoard* board)
{
    return st(board).refOut100MAvailable;
}

int TOLV_IS_enableRefOut(SynthBoard* board)
{
    return setFlag(st(board).refOutEnabled, 1);
}

int TOLV_IS_disableRefOut(SynthBoard* board)
{
    return setFlag(st(board).refOutEnabled, 0);
}

int TOLV_IS_2A_enableRf(SynthBoard* board)
{
    return setFlag(st(board).rfOn, 1);
}

int TOLV_IS_2A_disableRf(SynthBoard* board)
{
    return setFlag(st(board).rfOn, 0);
}

int TOLV_IS_2A_disableRfAllBands(SynthBoard* board)
{
    return setFlag(st(board).rfOn, 0);
}

int TOLV_IS_3A_fastPowerDown(SynthBoard*)
{
    return 0;
}

int TOLV_IS_fullPowerDown(SynthBoard*)
{
    return 0;
}

int TOLV_IS_powerUp(SynthBoard*)
{
    return 0;
}

int TOLV_IS_setFrequency(SynthBoard* board, const ZrFrequency* f, int band)
{
    return plan(board, f, band);
}

int TOLV_IS_setFRACFrequency(SynthBoard* board, const ZrFrequency* f, int band)
{
    return plan(board, f, band);
}

int TOLV_IS_setFrequencyAlternative(SynthBoard* board, const ZrFrequency* f, int band, int)
{
    return plan(board, f, band);
}

int TOLV_IS_setFrequencyOptionLO(SynthBoard* board, const ZrFrequency* f, int band)
{
    return plan(board, f, band);
}

int TOLV_IS_setFrequencyOffset(SynthBoard*, int32_t)
{
    return 0;
}

int TOLV_IS_offsetDdsOutputFrequency(SynthBoard*, int)
{
    return 0;
}

int TOLV_IS_setDUTFrequency(SynthBoard* board, const ZrFrequency* f)
{
    return setValue(st(board).dutFrequency, double(f->integer));
}

int TOLV_IS_enableIntegerMode(SynthBoard* board)
{
    return setFlag(st(board).integerMode, 1);
}

int TOLV_IS_disableIntegerMode(SynthBoard* board)
{
    return setFlag(st(board).integerMode, 0);
}

int TOLV_IS_setIF(SynthBoard* board, double hz)
{
    return setValue(st(board).secondLoFrequency, hz);
}

double TOLV_IS_getIF(SynthBoard* board)
{
    return st(board).ifFrequency;
}

double TOLV_IS_getLO1Frequency(SynthBoard* board)
{
    return st(board).lo1Frequency;
}

ZrFrequency* TOLV_IS_getpdFrequency(SynthBoard* board)
{
    return &st(board).pdFrequency;
}

int TOLV_IS_setFtw(SynthBoard* board, uint64_t word)
{
    st(board).ftw = word;
    return 0;
}

uint64_t TOLV_IS_getFtw(SynthBoard* board)
{
    return st(board).ftw;
}

int TOLV_IS_enableFrequencyRounding(SynthBoard* board)
{
    return setRounding(board, 1);
}

int TOLV_IS_disableFrequencyRounding(SynthBoard* board)
{
    return setRounding(board, 0);
}

int TOLV_IS_isFrequencyRoundingEnabled(SynthBoard* board)
{
    return board->version == BOARD_4 ? 0 : st(board).frequencyRounding;
}

int TOLV_IS_setFN_DIAG(SynthBoard* board)
{
    return board->version == BOARD_4 ? NOT_ON_BOARD : 0;
}

int TOLV_IS_enableDownconversionMode(SynthBoard* board)
{
    return setFlag(st(board).downconversionMode, 1);
}

int TOLV_IS_disableDownconversionMode(SynthBoard* board)
{
    return setFlag(st(board).downconversionMode, 0);
}

int TOLV_IS_isDownconversionMode(SynthBoard* board)
{
    return st(board).downconversionMode;
}

int TOLV_IS_setDownconversionFrequency(SynthBoard* board, double hz)
{
    return setValue(st(board).downconversionFrequency, hz);
}

double TOLV_IS_getDownconversionFrequency(SynthBoard* board)
{
    return st(board).downconversionFrequency;
}

double TOLV_IS_getDownconversionMeasurementFrequency(SynthBoard*)
{
    return 0.0;
}

int TOLV_IS_setVcoSensitivity(SynthBoard* board, double value)
{
    st(board).vcoSensitivity100M = value;
    return setValue(st(board).vcoSensitivity, value);
}

double TOLV_IS_getVcoSensitivity(SynthBoard* board)
{
    return st(board).vcoSensitivity;
}

int TOLV_IS_setVco10MSensitivity(SynthBoard* board, double value)
{
    return setValue(st(board).vcoSensitivity10M, value);
}

double TOLV_IS_getVco10MSensitivity(SynthBoard* board)
{
    return st(board).vcoSensitivity10M;
}

int TOLV_IS_setVco100MSensitivity(SynthBoard* board, double value)
{
    return setValue(st(board).vcoSensitivity100M, value);
}

double TOLV_IS_getVco100MSensitivity(SynthBoard* board)
{
    return st(board).vcoSensitivity100M;
}

int TOLV_IS_setVco1000MSensitivity(SynthBoard* board, double value)
{
    return setValue(st(board).vcoSensitivity1000M, value);
}

double TOLV_IS_getVco1000MSensitivity(SynthBoard* board)
{
    return st(board).vcoSensitivity1000M;
}

double TOLV_IS_getFmSensitivity(SynthBoard* board)
{
    SynthBoardState& s = st(board);
    double sensitivity = s.vcoSensitivity100M;
    if (s.referenceMode == 0 || s.referenceMode == 3)
        sensitivity = s.vcoSensitivity10M;
    else if (s.referenceMode == 2)
        sensitivity = s.vcoSensitivity1000M;
    else if (s.referenceMode == 4)
        sensitivity = 0.0;
    s.fmSensitivity = double(s.frequency.integer) / 1e8 * sensitivity;
    return s.fmSensitivity;
}

int TOLV_IS_createVcoCalibration(SynthBoard* board, VcoCalibrationStatus* status)
{
    if (board->version != BOARD_4)
        return NOT_ON_BOARD;
    // Ends at once, keeping the flag protocol: nothing was calibrated.
    pthread_mutex_lock(&status->mutex);
    status->successful = 0;
    status->completion = 0.0;
    status->running = 0;
    pthread_mutex_unlock(&status->mutex);
    return 0;
}
