// Stand-ins of the board-4 synthesiser's operations until the board's code
// fills this file: what the board's contract states (frequency rounding is
// refused, the temperature sensor reads 0.0 until its driver joins), the
// stored value of a set/get pair, else 0. No frame is sent.
#include <cstdio>

#include "hw/analyser/tolv_is.h"

namespace {
constexpr int REFUSED = -224;

int setMode(SynthBoard4State* s, uint32_t mode)
{
    s->referenceMode = mode;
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

int plan(SynthBoard4State* s, const ZrFrequency* f, int band)
{
    s->frequency = *f;
    s->dutBand = band;
    return 0;
}
}  // namespace

int TOLV_IS_4_init_fs(SynthBoard4State* s, uint32_t channel, uint32_t version, uint32_t)
{
    *s = SynthBoard4State{};
    s->channel = channel;
    s->boardType = version;
    s->frequency = ZrFrequency{100'000'000, 0};
    s->referenceMode = 1;
    s->refOut100MAvailable = 1;
    s->vcoSensitivity100M = 250.0;
    s->vcoSensitivity = 250.0;
    s->secondLoFrequency = -1.0;
    s->ifFrequency = -1.0;
    s->lo1Frequency = -1.0;
    s->integerMode = 1;
    s->downconversionFrequency = 80e9;
    return 0;
}

void TOLV_IS_4_printConfiguration(SynthBoard4State*) {}

void TOLV_IS_4_printInfo(SynthBoard4State* s)
{
    printf("TOLV_IS_4: %p\n", static_cast<void*>(s));
}

int16_t TOLV_IS_4_selftest(SynthBoard4State*)
{
    return 0;
}

float TOLV_IS_4_getBoardTemp(SynthBoard4State*)
{
    return 0.0f;
}

int TOLV_IS_4_test(SynthBoard4State*)
{
    return 0;
}

int TOLV_IS_4_test_execute(SynthBoard4State*, int64_t, int64_t, int64_t, int64_t)
{
    return 0;
}

int TOLV_IS_4_test_execute_get(SynthBoard4State*, int64_t, int64_t, int64_t, int64_t, int64_t*)
{
    return 0;
}

int TOLV_IS_4_2A_setInternalReference100MhzX10(SynthBoard4State* s)
{
    return setMode(s, 1);
}

int TOLV_IS_4_2A_setInternalReference100MhzPllX10(SynthBoard4State* s)
{
    return setMode(s, 3);
}

int TOLV_IS_4_2C_setInternalReferenceEXT10Mhz(SynthBoard4State* s)
{
    return setMode(s, 4);
}

int TOLV_IS_4_setInternalReference100x1MHz(SynthBoard4State* s)
{
    return setMode(s, 1);
}

int TOLV_IS_4_setInternalReference10x10MHz(SynthBoard4State* s)
{
    return setMode(s, 0);
}

int TOLV_IS_4_getOCXOType(SynthBoard4State* s)
{
    return int(s->referenceMode);
}

int TOLV_IS_4_isInternalReference10x10MHz(SynthBoard4State* s)
{
    return s->referenceMode == 0;
}

int TOLV_IS_4_isInternalReferenceReady(SynthBoard4State*)
{
    return 1;
}

int TOLV_IS_4_2C_isInternalReferencePhaseLocked(SynthBoard4State* s)
{
    return s->referenceMode == 3 || s->referenceMode == 4;
}

int TOLV_IS_4_isRefOut100MegAvailable(SynthBoard4State* s)
{
    return s->refOut100MAvailable;
}

int TOLV_IS_4_enableRefOut(SynthBoard4State* s)
{
    return setFlag(s->refOutEnabled, 1);
}

int TOLV_IS_4_disableRefOut(SynthBoard4State* s)
{
    return setFlag(s->refOutEnabled, 0);
}

int TOLV_IS_4_2A_enableRf(SynthBoard4State* s)
{
    return setFlag(s->rfOn, 1);
}

int TOLV_IS_4_2A_disableRf(SynthBoard4State* s)
{
    return setFlag(s->rfOn, 0);
}

int TOLV_IS_4_2A_disableRfAllBands(SynthBoard4State* s)
{
    return setFlag(s->rfOn, 0);
}

int TOLV_IS_4_3A_fastPowerDown(SynthBoard4State*)
{
    return 0;
}

int TOLV_IS_4_fullPowerDown(SynthBoard4State*)
{
    return 0;
}

int TOLV_IS_4_powerUp(SynthBoard4State*)
{
    return 0;
}

int TOLV_IS_4_setFrequency(SynthBoard4State* s, const ZrFrequency* f, int band)
{
    return plan(s, f, band);
}

int TOLV_IS_4_setFRACFrequency(SynthBoard4State* s, const ZrFrequency* f, int band)
{
    return plan(s, f, band);
}

int TOLV_IS_4_setFrequencyAlternative(SynthBoard4State* s, const ZrFrequency* f, int band, int)
{
    return plan(s, f, band);
}

int TOLV_IS_4_setFrequencyOptionLO(SynthBoard4State* s, const ZrFrequency* f, int band)
{
    return plan(s, f, band);
}

int TOLV_IS_4_setFrequencyOffset(SynthBoard4State*, int32_t)
{
    return 0;
}

int TOLV_IS_4_offsetDdsOutputFrequency(SynthBoard4State*, int)
{
    return 0;
}

int TOLV_IS_4_setDUTFrequency(SynthBoard4State* s, const ZrFrequency* f)
{
    return setValue(s->dutFrequency, double(f->integer));
}

int TOLV_IS_4_enableIntegerMode(SynthBoard4State* s)
{
    return setFlag(s->integerMode, 1);
}

int TOLV_IS_4_disableIntegerMode(SynthBoard4State* s)
{
    return setFlag(s->integerMode, 0);
}

int TOLV_IS_4_setIF(SynthBoard4State* s, double hz)
{
    return setValue(s->secondLoFrequency, hz);
}

double TOLV_IS_4_getIF(SynthBoard4State* s)
{
    return s->ifFrequency;
}

double TOLV_IS_4_getLO1Frequency(SynthBoard4State* s)
{
    return s->lo1Frequency;
}

ZrFrequency* TOLV_IS_4_getpdFrequency(SynthBoard4State* s)
{
    return &s->pdFrequency;
}

int TOLV_IS_4_setFtw(SynthBoard4State*, uint64_t)
{
    return 0;
}

uint64_t TOLV_IS_4_getFtw(SynthBoard4State*)
{
    return 0;
}

int TOLV_IS_4_enableFrequencyRounding(SynthBoard4State*)
{
    return REFUSED;
}

int TOLV_IS_4_disableFrequencyRounding(SynthBoard4State*)
{
    return REFUSED;
}

int TOLV_IS_4_isFrequencyRoundingEnabled(SynthBoard4State*)
{
    return 0;
}

int TOLV_IS_4_setFN_DIAG(SynthBoard4State*)
{
    return -241;
}

int TOLV_IS_4_enableDownconversionMode(SynthBoard4State* s)
{
    return setFlag(s->downconversionMode, 1);
}

int TOLV_IS_4_disableDownconversionMode(SynthBoard4State* s)
{
    return setFlag(s->downconversionMode, 0);
}

int TOLV_IS_4_isDownconversionMode(SynthBoard4State* s)
{
    return s->downconversionMode;
}

int TOLV_IS_4_setDownconversionFrequency(SynthBoard4State* s, double hz)
{
    return setValue(s->downconversionFrequency, hz);
}

double TOLV_IS_4_getDownconversionFrequency(SynthBoard4State* s)
{
    return s->downconversionFrequency;
}

double TOLV_IS_4_getDownconversionMeasurementFrequency(SynthBoard4State*)
{
    return 0.0;
}

int TOLV_IS_4_setVcoSensitivity(SynthBoard4State* s, double value)
{
    s->vcoSensitivity100M = value;
    return setValue(s->vcoSensitivity, value);
}

double TOLV_IS_4_getVcoSensitivity(SynthBoard4State* s)
{
    return s->vcoSensitivity;
}

int TOLV_IS_4_setVco10MSensitivity(SynthBoard4State* s, double value)
{
    return setValue(s->vcoSensitivity10M, value);
}

double TOLV_IS_4_getVco10MSensitivity(SynthBoard4State* s)
{
    return s->vcoSensitivity10M;
}

int TOLV_IS_4_setVco100MSensitivity(SynthBoard4State* s, double value)
{
    return setValue(s->vcoSensitivity100M, value);
}

double TOLV_IS_4_getVco100MSensitivity(SynthBoard4State* s)
{
    return s->vcoSensitivity100M;
}

int TOLV_IS_4_setVco1000MSensitivity(SynthBoard4State* s, double value)
{
    return setValue(s->vcoSensitivity1000M, value);
}

double TOLV_IS_4_getVco1000MSensitivity(SynthBoard4State* s)
{
    return s->vcoSensitivity1000M;
}

double TOLV_IS_4_getFmSensitivity(SynthBoard4State* s)
{
    double sensitivity = s->vcoSensitivity100M;
    if (s->referenceMode == 0 || s->referenceMode == 3)
        sensitivity = s->vcoSensitivity10M;
    else if (s->referenceMode == 2)
        sensitivity = s->vcoSensitivity1000M;
    else if (s->referenceMode == 4)
        sensitivity = 0.0;
    s->fmSensitivity = double(s->frequency.integer) / 1e8 * sensitivity;
    return s->fmSensitivity;
}

int TOLV_IS_4_createVcoCalibration(SynthBoard4State*, VcoCalibrationStatus* status)
{
    // Ends at once, keeping the flag protocol: nothing was calibrated.
    pthread_mutex_lock(&status->mutex);
    status->successful = 0;
    status->completion = 0.0;
    status->running = 0;
    pthread_mutex_unlock(&status->mutex);
    return 0;
}
