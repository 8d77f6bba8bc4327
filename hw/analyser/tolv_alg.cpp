// Stand-ins of the analog board's operations until the board's code fills
// this file: what Part of the board's contract states (the 900 kHz minimum,
// the counter divider steps, the gain list, the -241 of what the board does
// not have), the stored value of a set/get pair, else 0. No frame is sent.
#include "hw/analyser/tolv_alg.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int NOT_ON_BOARD = -241;
constexpr int OUT_OF_RANGE = -224;
constexpr uint32_t MAX_STEPS = 63;

AnalogBoardState& st(AnalogBoard* board)
{
    return board->state;
}

uint32_t steps(uint32_t value)
{
    return value > MAX_STEPS ? MAX_STEPS : value;
}

// Attenuator or preamplifier flag 1 or 2; NULL for another index.
uint32_t* attenuator(AnalogBoard* board, int index)
{
    return index == 1 ? &st(board).attenuationLsbSteps : index == 2 ? &st(board).attenuationUsbSteps : nullptr;
}

uint8_t* preamplifier(AnalogBoard* board, int index)
{
    return index == 1 ? &st(board).preampLsb1On : index == 2 ? &st(board).preampLsb2On : nullptr;
}

int setIfPath(AnalogBoard* board, int path)
{
    st(board).ifMuxPath = path;
    return 0;
}

int storeVolts(double& field, double volts)
{
    field = volts;
    return 0;
}

int storeFlag(uint8_t& field, uint8_t value)
{
    field = value;
    return 0;
}

}  // namespace

int TOLV_ALG_init(AnalogBoard* board, int channel, uint32_t version)
{
    board->version = version;
    AnalogBoardState& s = st(board);
    s = AnalogBoardState{};
    s.spiBase = channel == 1 ? 176 : 160;
    s.mixerFrequency = ZrFrequency{100'000'000, 0};
    s.dutFrequency = s.mixerFrequency;
    s.counterPrescaler = 1;
    s.autoPrescalerOn = 1;
    s.counterDivider = 64;
    s.loopVddLimitInt = 5.0;
    s.loopVddLimitExt = 5.0;
    s.referenceInternal = 1;
    s.tuneSource = 1;
    s.tuneLoad = 3;
    s.ifMuxPath = 2;
    return 0;
}

void TOLV_ALG_printInfo(AnalogBoard* board)
{
    printf("TOLV_ALG: %p version %u\n", static_cast<void*>(board), board->version);
}

void TOLV_ALG_printPathInfo(AnalogBoard*) {}

int TOLV_ALG_test(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_getDeviceStatus(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_setOpenMode(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_isFMDiscriminatorEnabled(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_enableFMDiscriminator(AnalogBoard*)
{
    return NOT_ON_BOARD;
}

int TOLV_ALG_disableFMDiscriminator(AnalogBoard*)
{
    return NOT_ON_BOARD;
}

int TOLV_ALG_setRefExternalAttAMP(AnalogBoard*)
{
    return NOT_ON_BOARD;
}

int TOLV_ALG_setPrescalerThresholdFrequency(AnalogBoard*, uint32_t)
{
    return NOT_ON_BOARD;
}

int TOLV_ALG_getOffsetAdcValue(AnalogBoard*, int16_t*)
{
    return NOT_ON_BOARD;
}

int TOLV_ALG_setFrequency(AnalogBoard* board, ZrFrequency f)
{
    AnalogBoardState& s = st(board);
    s.dutFrequency = f;
    s.mixerFrequency = ZrFrequency{f.integer, 0};
    // The DUT path by band: low band below the revision's threshold, then
    // 4.5 GHz, 19 GHz and above; the external reference takes DUT_MID.
    const int64_t lowBand = board->version == 0 ? 1'500'500'000 : 900'500'000;
    if (!s.referenceInternal)
        s.dutPath = 1;
    else if (f.integer < lowBand)
        s.dutPath = 0;
    else if (f.integer <= 4'500'000'000)
        s.dutPath = 2;
    else if (f.integer < 19'000'000'000)
        s.dutPath = 3;
    else
        s.dutPath = 4;
    return 0;
}

ZrFrequency TOLV_ALG_getFrequencyMixer(AnalogBoard* board)
{
    return st(board).mixerFrequency;
}

ZrFrequency TOLV_ALG_getFrequencyMin(AnalogBoard*)
{
    return ZrFrequency{900'000, 0};
}

ZrFrequency TOLV_ALG_getFrequencyMax(AnalogBoard*)
{
    return ZrFrequency{43'000'000'000, 0};
}

int TOLV_ALG_getDUTPath(AnalogBoard* board)
{
    return st(board).dutPath;
}

int TOLV_ALG_setDUTAttenuation(AnalogBoard* board, uint32_t value)
{
    st(board).attenuationLsbSteps = steps(value);
    st(board).attenuationUsbSteps = steps(value);
    return 0;
}

uint32_t TOLV_ALG_getDUTAttenuation(AnalogBoard* board)
{
    return st(board).attenuationLsbSteps;
}

int TOLV_ALG_setDUTAttenuationIndex(AnalogBoard* board, int index, uint32_t value)
{
    uint32_t* field = attenuator(board, index);
    if (!field)
        return OUT_OF_RANGE;
    *field = steps(value);
    return 0;
}

int TOLV_ALG_getDUTAttenuationIndex(AnalogBoard* board, int index)
{
    uint32_t* field = attenuator(board, index);
    return field ? int(*field) : OUT_OF_RANGE;
}

int TOLV_ALG_enablePreamplifier(AnalogBoard* board)
{
    return storeFlag(st(board).preampLsb1On, 1);
}

int TOLV_ALG_disablePreamplifier(AnalogBoard* board)
{
    return storeFlag(st(board).preampLsb1On, 0);
}

int TOLV_ALG_isPreamplifierEnabled(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_enablePreamplifierIndex(AnalogBoard* board, int index)
{
    uint8_t* flag = preamplifier(board, index);
    return flag ? storeFlag(*flag, 1) : OUT_OF_RANGE;
}

int TOLV_ALG_disablePreamplifierIndex(AnalogBoard* board, int index)
{
    uint8_t* flag = preamplifier(board, index);
    return flag ? storeFlag(*flag, 0) : OUT_OF_RANGE;
}

int TOLV_ALG_isPreamplifierIndexEnabled(AnalogBoard* board, int index)
{
    uint8_t* flag = preamplifier(board, index);
    return flag ? *flag : 1;
}

int TOLV_ALG_setRefInternal(AnalogBoard* board)
{
    return storeFlag(st(board).referenceInternal, 1);
}

int TOLV_ALG_setRefExternalDirect(AnalogBoard* board)
{
    return storeFlag(st(board).referenceInternal, 0);
}

int TOLV_ALG_setDirectIF(AnalogBoard* board)
{
    st(board).directCntSelected = 0;
    return storeFlag(st(board).directIfSelected, board->version == 0 ? 0 : 1);
}

int TOLV_ALG_setDirectCNT(AnalogBoard* board)
{
    st(board).directIfSelected = 0;
    return storeFlag(st(board).directCntSelected, board->version == 0 ? 0 : 1);
}

int TOLV_ALG_selectIFDirectPath(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_selectCNTDirectPath(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_enableTransientACCoupling(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_disableTransientACCoupling(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_enablePULSE(AnalogBoard* board, int on)
{
    return storeFlag(st(board).pulseModeOn, on != 0);
}

int TOLV_ALG_getDutPowerAdcValue(AnalogBoard* board, uint16_t* out, int* path)
{
    if (out)
        *out = 0;
    if (path)
        *path = st(board).dutPath;
    return 0;
}

int TOLV_ALG_setOperationMode(AnalogBoard* board, int mode)
{
    st(board).operationMode = mode;
    return 0;
}

int TOLV_ALG_getIFGainList(AnalogBoard*, char* text)
{
    static constexpr char GAINS[] = "0,10,20,30,40,50";
    memcpy(text, GAINS, sizeof GAINS);
    return 0;
}

uint32_t TOLV_ALG_getIFGain(AnalogBoard* board)
{
    return st(board).ifGainDb;
}

int TOLV_ALG_setIFGain(AnalogBoard* board, uint32_t dB)
{
    st(board).ifGainDb = dB;
    return 0;
}

int TOLV_ALG_setIFMuxPath(AnalogBoard*, int channel)
{
    return channel == 0 || channel == 1 ? 0 : OUT_OF_RANGE;
}

int TOLV_ALG_getIFMuxPath(AnalogBoard* board)
{
    return st(board).ifMuxPath;
}

int TOLV_ALG_setIFMuxBP100M(AnalogBoard* board)
{
    return setIfPath(board, 5);
}

int TOLV_ALG_setIFMuxBP50M(AnalogBoard* board)
{
    return setIfPath(board, 4);
}

int TOLV_ALG_setIFMuxBPxM(AnalogBoard* board)
{
    return setIfPath(board, 3);
}

int TOLV_ALG_setIFMuxBP5M(AnalogBoard* board)
{
    return setIfPath(board, 2);
}

int TOLV_ALG_setIFMuxDC(AnalogBoard* board)
{
    return setIfPath(board, 1);
}

int TOLV_ALG_setIFMuxBBIn(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_enableFrequencyCounter(AnalogBoard* board, double hz)
{
    st(board).counterOn = 1;
    st(board).counterPrescaler = hz < 3e9 ? 1 : 4;
    return 0;
}

int TOLV_ALG_disableFrequencyCounter(AnalogBoard* board)
{
    st(board).counterOn = 0;
    st(board).counterPrescaler = 1;
    return 0;
}

int TOLV_ALG_enableTranCounter(AnalogBoard*, double)
{
    return 0;
}

int TOLV_ALG_setCounter(AnalogBoard* board, uint32_t divider)
{
    st(board).counterDivider = divider < 4 ? 1 : divider < 16 ? 4 : divider < 32 ? 16 : 32;
    return 0;
}

int TOLV_ALG_getCounter(AnalogBoard* board)
{
    return st(board).counterDivider;
}

int TOLV_ALG_setPrescaler(AnalogBoard* board, uint32_t value)
{
    st(board).counterPrescaler = int32_t(value);
    return 0;
}

int TOLV_ALG_getPrescaler(AnalogBoard* board)
{
    return st(board).counterPrescaler;
}

int TOLV_ALG_enableAutoPrescaler(AnalogBoard* board)
{
    return storeFlag(st(board).autoPrescalerOn, 1);
}

int TOLV_ALG_disableAutoPrescaler(AnalogBoard* board)
{
    return storeFlag(st(board).autoPrescalerOn, 0);
}

int TOLV_ALG_isAutoPrescaler(AnalogBoard* board)
{
    return st(board).autoPrescalerOn;
}

int TOLV_ALG_getTuneAdcValue(AnalogBoard*, int16_t* out)
{
    *out = 0;
    return 0;
}

int TOLV_ALG_setDutTuneVoltage(AnalogBoard* board, double volts)
{
    return storeVolts(st(board).dutTuneVoltage, volts);
}

double TOLV_ALG_getDutTuneVoltage(AnalogBoard* board)
{
    return st(board).dutTuneVoltage;
}

int TOLV_ALG_enableDutTuneVoltage(AnalogBoard* board)
{
    return storeFlag(st(board).dutTuneVoltageOn, 1);
}

int TOLV_ALG_disableDutTuneVoltage(AnalogBoard* board)
{
    return storeFlag(st(board).dutTuneVoltageOn, 0);
}

int TOLV_ALG_isDutTuneVoltageEnabled(AnalogBoard* board)
{
    return st(board).dutTuneVoltageOn;
}

int TOLV_ALG_setExternalTuneVoltage(AnalogBoard* board, double volts)
{
    return storeVolts(st(board).externalTuneVoltage, volts);
}

double TOLV_ALG_getExternalTuneVoltage(AnalogBoard* board)
{
    return st(board).externalTuneVoltage;
}

int TOLV_ALG_setCalTuneVoltage(AnalogBoard* board, double volts)
{
    return storeVolts(st(board).calTuneVoltage, volts);
}

double TOLV_ALG_getTuneVoltage(AnalogBoard* board)
{
    return st(board).calTuneVoltage;
}

int TOLV_ALG_setLoopSupplyVoltage(AnalogBoard* board, double volts)
{
    return storeVolts(st(board).loopVddLimitInt, volts);
}

double TOLV_ALG_getLoopSupplyVoltage(AnalogBoard* board)
{
    return st(board).loopVddLimitInt;
}

int TOLV_ALG_setLoopSupplyNegVoltage(AnalogBoard* board, double volts)
{
    return storeVolts(st(board).loopVssLimitInt, volts);
}

double TOLV_ALG_getLoopSupplyNegVoltage(AnalogBoard* board)
{
    return st(board).loopVssLimitInt;
}

int TOLV_ALG_setLoopSupplyExtVoltage(AnalogBoard* board, double volts)
{
    return storeVolts(st(board).loopVddLimitExt, volts);
}

double TOLV_ALG_getLoopSupplyExtVoltage(AnalogBoard* board)
{
    return st(board).loopVddLimitExt;
}

int TOLV_ALG_setLoopSupplyExtNegVoltage(AnalogBoard* board, double volts)
{
    return storeVolts(st(board).loopVssLimitExt, volts);
}

double TOLV_ALG_getLoopSupplyExtNegVoltage(AnalogBoard* board)
{
    return st(board).loopVssLimitExt;
}

int TOLV_ALG_setRefTuneSourceLoop(AnalogBoard* board)
{
    st(board).tuneSource = 0;
    return 0;
}

int TOLV_ALG_setRefTuneSourceCalibration(AnalogBoard* board)
{
    st(board).tuneSource = 1;
    return 0;
}

int TOLV_ALG_setRefTuneLoadInt(AnalogBoard* board)
{
    st(board).tuneLoad = 1;
    return 0;
}

int TOLV_ALG_setRefTuneLoadExt(AnalogBoard* board)
{
    st(board).tuneLoad = 2;
    return 0;
}

int TOLV_ALG_setRefTuneLoadExtHC(AnalogBoard* board)
{
    st(board).tuneLoad = 3;
    return 0;
}

int TOLV_ALG_setLoopFilterR1(AnalogBoard*, uint32_t ohms)
{
    return ohms > 100'000 ? OUT_OF_RANGE : 0;
}

int TOLV_ALG_setLoopFilterR2(AnalogBoard*, uint32_t)
{
    return 0;
}

int TOLV_ALG_setLoopFilterR3(AnalogBoard*, uint32_t)
{
    return 0;
}

int TOLV_ALG_setLoopFilterCapArray(AnalogBoard*, uint8_t capacitor)
{
    if (capacitor > 4) {
        printf("TOLV_ALG: unknown capacitor number\n");
        return OUT_OF_RANGE;
    }
    return 0;
}

int TOLV_ALG_getLoopCListStr(AnalogBoard* board, char* text)
{
    if (board->version >= 3)
        snprintf(text, 48, "%.9f,%.9f,%.9f,%.9f", 4.7e-7, 1e-6, 4.7e-6, 3e-5);
    else
        snprintf(text, 48, "%.9f,%.9f,%.9f,%.9f", 1e-8, 4.7e-8, 2.2e-6, 9.4e-6);
    return 0;
}

int TOLV_ALG_setAcquisitionShutdownMode(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_setAcquisitionNormalMode(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_setAcquisitionDriverVout(AnalogBoard*, double)
{
    return 0;
}
