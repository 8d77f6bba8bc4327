// Stand-ins of the DUT supply's operations until the supply's code fills
// this file: the limits of the variant the code names, the stored setpoints,
// the -114 of another output and the -241 of a relay-only supply. No frame
// is sent.
#include "hw/analyser/tolv_dut_supply.h"

#include "device/device_config.h"

namespace {

constexpr int OTHER_OUTPUT = -114;
constexpr int NOT_ON_BOARD = -241;

DutSupplyOutput* output(DutSupply* supply, int index)
{
    return index == 1 || index == 2 ? &supply->outputs[index - 1] : nullptr;
}

// The setters' order: relay-only first, then the output number.
int setterTarget(DutSupply* supply, int index, DutSupplyOutput** out)
{
    if (supply->relayOnly)
        return NOT_ON_BOARD;
    *out = output(supply, index);
    return *out ? 0 : OTHER_OUTPUT;
}

double getterValue(DutSupply* supply, int index, double DutSupplyOutput::*field)
{
    DutSupplyOutput* out = output(supply, index);
    return out && !supply->relayOnly ? out->*field : 0.0;
}

int setSwitch(DutSupply* supply, int index, uint8_t on)
{
    DutSupplyOutput* out = nullptr;
    int status = setterTarget(supply, index, &out);
    if (status == 0)
        out->enabled = on;
    return status;
}

int setValue(DutSupply* supply, int index, double DutSupplyOutput::*field, double value)
{
    DutSupplyOutput* out = nullptr;
    int status = setterTarget(supply, index, &out);
    if (status == 0)
        out->*field = value;
    return status;
}

}  // namespace

int TOLV_DUT_SUPPLY_init(DutSupply* supply, SupplyCalibration* calibration)
{
    *supply = DutSupply{};
    const bool big = device_config_isTolvDutSupply_12V_1A();
    supply->voltageMax = big ? 15.0 : 5.2;
    supply->currentMax = big ? 1.5 : 0.5;
    supply->calibration = calibration;
    supply->relayOnly = device_config_isTolvDutRelayOnly() ? 1 : 0;
    supply->relayHigh = 1;
    return big ? 1 : 0;
}

int TOLV_DUT_SUPPLY_setDutRelayHigh(DutSupply* supply)
{
    supply->relayHigh = 1;
    return 0;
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
    DutSupplyOutput* out = output(supply, index);
    return out && !supply->relayOnly ? out->enabled : 0;
}

int TOLV_DUT_SUPPLY_setVoltage(DutSupply* supply, int index, double volts)
{
    return setValue(supply, index, &DutSupplyOutput::voltage, volts);
}

double TOLV_DUT_SUPPLY_getVoltage(DutSupply* supply, int index)
{
    return getterValue(supply, index, &DutSupplyOutput::voltage);
}

int TOLV_DUT_SUPPLY_setVoltageDac(DutSupply* supply, int index, uint32_t)
{
    DutSupplyOutput* out = nullptr;
    return setterTarget(supply, index, &out);
}

int TOLV_DUT_SUPPLY_setCurrent(DutSupply* supply, int index, double amperes)
{
    return setValue(supply, index, &DutSupplyOutput::current, amperes);
}

double TOLV_DUT_SUPPLY_getCurrent(DutSupply* supply, int index)
{
    return getterValue(supply, index, &DutSupplyOutput::current);
}

double TOLV_DUT_SUPPLY_measureCurrent(DutSupply*, int)
{
    return 0.0;
}

double TOLV_DUT_SUPPLY_getCurrentAdc(DutSupply*, int)
{
    return 0.0;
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
