// The DUT supply: one control register (slave 232) with the output and relay
// bits, per output a setpoint DAC (AD5640) and a current-sense ADC
// (AD7940), and the two-point maps of the device's supply calibration.
//
// Mended against the plain design: a current limit is stored and printed,
// but no longer written into the output's one setpoint DAC, where it set
// the DUT's voltage; a calibration entry with equal points (a code that is
// not finite) refuses the setter, and the current reads 0.0.
#include "hw/analyser/tolv_dut_supply.h"

#include <atomic>
#include <cmath>

#include "core/zrdebug.h"
#include "device/device_config.h"

namespace {

constexpr int OTHER_OUTPUT = -114;
constexpr int EXECUTION_ERROR = -200;
constexpr int NOT_ON_BOARD = -241;

constexpr uint32_t SLAVE_REGISTER = 232;
constexpr uint32_t SLAVE_DAC_2 = 233;
constexpr uint32_t SLAVE_ADC_2 = 234;
constexpr uint32_t SLAVE_DAC_1 = 235;
constexpr uint32_t SLAVE_ADC_1 = 236;
constexpr uint32_t BOARD = 0;

constexpr int ENTRY_VOLTAGE = 0;
constexpr int ENTRY_CURRENT = 1;
constexpr int ENTRY_READING_A = 4;
constexpr int ENTRY_READING_B = 5;
constexpr int ADC_READINGS = 100;

std::atomic<std::recursive_mutex*> calibrationMutex{nullptr};

// The entry copied under the calibration lock, so the SPI transfer that
// follows runs without it.
SupplyCalibrationEntry entryOf(DutSupply* supply, int index, int entry)
{
    std::recursive_mutex* mutex = calibrationMutex.load();
    if (mutex) {
        std::lock_guard<std::recursive_mutex> lock(*mutex);
        return supply->calibration->outputs[index - 1][entry];
    }
    return supply->calibration->outputs[index - 1][entry];
}

DutSupplyOutput* output(DutSupply* supply, int index)
{
    return index == 1 || index == 2 ? &supply->outputs[index - 1] : nullptr;
}

uint32_t outputBit(int index)
{
    return index == 1 ? TOLV_DUT_SUPPLY_BIT_OUTPUT1 : TOLV_DUT_SUPPLY_BIT_OUTPUT2;
}

// The setters' order: relay-only first, then the output number.
int setterTarget(DutSupply* supply, int index, DutSupplyOutput** out)
{
    if (supply->relayOnly)
        return NOT_ON_BOARD;
    *out = output(supply, index);
    return *out ? 0 : OTHER_OUTPUT;
}

// The getters' order: the output number first (either gives 0).
DutSupplyOutput* getterTarget(DutSupply* supply, int index)
{
    DutSupplyOutput* out = output(supply, index);
    return out && !supply->relayOnly ? out : nullptr;
}

double getterValue(DutSupply* supply, int index, double DutSupplyOutput::*field)
{
    DutSupplyOutput* out = getterTarget(supply, index);
    return out ? out->*field : 0.0;
}

int setSwitch(DutSupply* supply, int index, uint8_t on)
{
    DutSupplyOutput* out = nullptr;
    int status = setterTarget(supply, index, &out);
    if (status != 0)
        return status;
    out->enabled = on;
    if (on)
        SRI_setBit(&supply->shiftRegister, outputBit(index));
    else
        SRI_clearBit(&supply->shiftRegister, outputBit(index));
    return 0;
}

// The DAC code of a setting: rounded, halves up; a negative code is 0. -1
// when the entry gives no finite code.
int64_t codeOf(const SupplyCalibrationEntry& entry, double value)
{
    const float y = TOLV_DUT_SUPPLY_toAdcDac(&entry, float(value));
    if (!std::isfinite(y))
        return -1;
    const double rounded = std::floor(double(y) + 0.5);
    return rounded < 0 ? 0 : rounded > 4294967295.0 ? 4294967295LL : int64_t(rounded);
}

// The output and the code of a setting through its entry: 0, the setter's
// refusal, or -200 when the entry gives no finite code.
int calibratedCode(DutSupply* supply, int index, int entry, double value, DutSupplyOutput** out, uint32_t* code)
{
    int status = setterTarget(supply, index, out);
    if (status != 0)
        return status;
    const int64_t c = codeOf(entryOf(supply, index, entry), value);
    if (c < 0)
        return EXECUTION_ERROR;
    *code = uint32_t(c);
    return 0;
}

}  // namespace

void TOLV_DUT_SUPPLY_setCalibrationMutex(std::recursive_mutex* mutex)
{
    calibrationMutex.store(mutex);
}

int TOLV_DUT_SUPPLY_init(DutSupply* supply, SupplyCalibration* calibration)
{
    *supply = DutSupply{};
    const uint8_t off = 0;
    SRI_init(&supply->shiftRegister, SLAVE_REGISTER, &off, 1);
    DutSupplyOutput& one = supply->outputs[0];
    DutSupplyOutput& two = supply->outputs[1];
    AD5640_init(&two.dac, SLAVE_DAC_2, BOARD);
    AD7940_init(&two.currentAdc, SLAVE_ADC_2, BOARD);
    AD5640_init(&one.dac, SLAVE_DAC_1, BOARD);
    AD7940_init(&one.currentAdc, SLAVE_ADC_1, BOARD);
    AD5640_init(&two.currentDac, SLAVE_DAC_2, BOARD);
    AD5640_init(&one.currentDac, SLAVE_DAC_1, BOARD);
    supply->relayOnly = device_config_isTolvDutRelayOnly() ? 1 : 0;
    const bool big = device_config_isTolvDutSupply_12V_1A();
    supply->voltageMax = big ? 15.0 : 5.2;
    supply->currentMax = big ? 1.5 : 0.5;
    supply->relayHigh = 1;
    supply->calibration = calibration;
    return big ? 1 : 0;
}

int TOLV_DUT_SUPPLY_setDutRelayHigh(DutSupply* supply)
{
    SRI_clearBit(&supply->shiftRegister, TOLV_DUT_SUPPLY_BIT_RELAY_LOW);
    supply->relayHigh = 1;
    return 0;
}

int TOLV_DUT_SUPPLY_setDutRelayLow(DutSupply* supply)
{
    SRI_setBit(&supply->shiftRegister, TOLV_DUT_SUPPLY_BIT_RELAY_LOW);
    supply->relayHigh = 0;
    return 0;
}

int TOLV_DUT_SUPPLY_readDutRelay(DutSupply* supply)
{
    return supply->relayHigh != 0;
}

int TOLV_DUT_SUPPLY_enable(DutSupply* supply, int index)
{
    return setSwitch(supply, index, 1);
}

int TOLV_DUT_SUPPLY_disable(DutSupply* supply, int index)
{
    return setSwitch(supply, index, 0);
}

int TOLV_DUT_SUPPLY_isEnabled(DutSupply* supply, int index)
{
    DutSupplyOutput* out = getterTarget(supply, index);
    return out ? out->enabled : 0;
}

int TOLV_DUT_SUPPLY_setVoltage(DutSupply* supply, int index, double volts)
{
    DutSupplyOutput* out = nullptr;
    uint32_t code = 0;
    int status = calibratedCode(supply, index, ENTRY_VOLTAGE, volts, &out, &code);
    if (status != 0)
        return status;
    out->voltage = volts;
    AD5640_setValue(&out->dac, code);
    return 0;
}

double TOLV_DUT_SUPPLY_getVoltage(DutSupply* supply, int index)
{
    return getterValue(supply, index, &DutSupplyOutput::voltage);
}

int TOLV_DUT_SUPPLY_setVoltageDac(DutSupply* supply, int index, uint32_t code)
{
    DutSupplyOutput* out = nullptr;
    int status = setterTarget(supply, index, &out);
    if (status != 0)
        return status;
    AD5640_setValue(&out->dac, code);
    return 0;
}

// The output has one setpoint DAC, the voltage's: the limit is kept and its
// code printed, but not written.
int TOLV_DUT_SUPPLY_setCurrent(DutSupply* supply, int index, double amperes)
{
    DutSupplyOutput* out = nullptr;
    uint32_t code = 0;
    int status = calibratedCode(supply, index, ENTRY_CURRENT, amperes, &out, &code);
    if (status != 0)
        return status;
    out->current = amperes;
    printd("TOLV_DUT_SUPPLY_setCurrent(): DAC %d\n", int(code));
    return 0;
}

double TOLV_DUT_SUPPLY_getCurrent(DutSupply* supply, int index)
{
    return getterValue(supply, index, &DutSupplyOutput::current);
}

float TOLV_DUT_SUPPLY_toAdcDac(const SupplyCalibrationEntry* p, float x)
{
    return ((p->x2 - x) * p->y1 + (x - p->x1) * p->y2) / (p->x2 - p->x1);
}

float TOLV_DUT_SUPPLY_fromAdcDac(const SupplyCalibrationEntry* p, float y)
{
    return ((p->y2 - y) * p->x1 + (y - p->y1) * p->x2) / (p->y2 - p->y1);
}

float TOLV_DUT_SUPPY_currentFromAdc(DutSupply* supply, int index, float adc)
{
    if (!getterTarget(supply, index))
        return 0.0f;
    const SupplyCalibrationEntry a = entryOf(supply, index, ENTRY_READING_A);
    const SupplyCalibrationEntry b = entryOf(supply, index, ENTRY_READING_B);
    const float v = float(supply->outputs[index - 1].voltage);
    const float iA = TOLV_DUT_SUPPLY_fromAdcDac(&a, adc);
    const float iB = TOLV_DUT_SUPPLY_fromAdcDac(&b, adc);
    return ((b.vAt - v) * iA + (v - a.vAt) * iB) / (b.vAt - a.vAt);
}

double TOLV_DUT_SUPPLY_getCurrentAdc(DutSupply* supply, int index)
{
    DutSupplyOutput* out = getterTarget(supply, index);
    if (!out)
        return 0.0;
    AD7940_readValue(&out->currentAdc);  // the conversion before is stale
    float sum = 0.0f;
    for (int i = 0; i < ADC_READINGS; i++) {
        AD7940_readValue(&out->currentAdc);
        sum += float(out->currentAdc.value);
    }
    return double(sum / float(ADC_READINGS));
}

// Never negative; a calibration that gives no finite current reads 0.0.
double TOLV_DUT_SUPPLY_measureCurrent(DutSupply* supply, int index)
{
    if (!getterTarget(supply, index))
        return 0.0;
    const float adc = float(TOLV_DUT_SUPPLY_getCurrentAdc(supply, index));
    const float current = TOLV_DUT_SUPPY_currentFromAdc(supply, index, adc);
    return current > 0.0f && std::isfinite(current) ? double(current) : 0.0;
}

double TOLV_DUT_SUPPLY_getVoltageMin(DutSupply*)
{
    return 0.0;
}

double TOLV_DUT_SUPPLY_getVoltageMax(DutSupply* supply)
{
    return supply->relayOnly ? 0.0 : supply->voltageMax;
}

double TOLV_DUT_SUPPLY_getCurrentMin(DutSupply*)
{
    return 0.0;
}

double TOLV_DUT_SUPPLY_getCurrentMax(DutSupply* supply)
{
    return supply->relayOnly ? 0.0 : supply->currentMax;
}
