// Analog board: the tune ADC and its multiplexer, the DUT tune DAC, tune
// source and load with their relays and clamps, the loop supply limits,
// the loop filter and the acquisition driver.
#include <algorithm>

#include "core/zrdebug.h"
#include "hw/analyser/tolv_alg_revision.h"
#include "hw/chips/chip_record.h"

namespace {

// Drives the analog board's tune path from values kept in AnalogBoardState. The setters for tune
// source, load, supply limits and calibration voltages first store a checked value, then call
// alg_applyTuneMux, which moves the relays from the load last applied to the one now wanted and
// sets the two clamp pots. The relay sequences depend on tuneLoadApplied matching the hardware, so
// it is updated only at the end of that call. The DUT tune DAC, the tune ADC, the loop filter and
// the acquisition driver bypass this path and go straight to their chips or control bits.
constexpr double DUT_TUNE_MIN = -5.0;
constexpr double DUT_TUNE_MAX = 21.0;
constexpr double SUPPLY_MAX = 21.0;
constexpr double RELAY_CLAMP_STEP = 0.1;  // above the VSS while a relay moves
constexpr uint32_t R_MIN = 120;
constexpr uint32_t R_MAX = 100'000;

// Relays and the calibration source.
constexpr uint32_t CAL_SOURCE = 12;
constexpr uint32_t LOAD_EXT = 13;
constexpr uint32_t LOAD_INT = 14;
constexpr uint32_t LOAD_EXT_HC = 15;

// Values of tuneLoad and tuneLoadApplied. They are states, not bit numbers like the LOAD_EXT group
// above, so the two sets must not be mixed in alg_set or alg_clear.
constexpr int LOAD_NONE = 0;
constexpr int LOAD_INTERNAL = 1;
constexpr int LOAD_EXTERNAL = 2;
constexpr int LOAD_EXTERNAL_HC = 3;

bool externalOrNone(int load)
{
    return load == LOAD_NONE || load == LOAD_EXTERNAL || load == LOAD_EXTERNAL_HC;
}

// The relay of an external load (none has none).
void closeExternal(AnalogBoardState& s, int load)
{
    if (load == LOAD_EXTERNAL)
        alg_set(s, LOAD_EXT);
    else if (load == LOAD_EXTERNAL_HC)
        alg_set(s, LOAD_EXT_HC);
}

// Clears both external relays, whichever was closed, so the caller need not know which external
// load it is leaving.
void openExternals(AnalogBoardState& s)
{
    alg_clear(s, LOAD_EXT);
    alg_clear(s, LOAD_EXT_HC);
}

// Between the two external loads: open one, wait, close the other.
bool swapExternal(AnalogBoardState& s, int from, int to)
{
    // The wait between clear and set gives the first relay time to open, so the two external loads
    // are not connected together.
    if (from == LOAD_EXTERNAL && to == LOAD_EXTERNAL_HC) {
        alg_clear(s, LOAD_EXT);
        alg_wait();
        alg_set(s, LOAD_EXT_HC);
        return true;
    }
    if (from == LOAD_EXTERNAL_HC && to == LOAD_EXTERNAL) {
        alg_clear(s, LOAD_EXT_HC);
        alg_wait();
        alg_set(s, LOAD_EXT);
        return true;
    }
    // A load that stays the same ends here too and moves no relay. That is the usual case when
    // alg_applyTuneMux runs only because a voltage changed.
    return false;
}

// The relays for a load change with the loop as source: the tune line held
// just above each side's VSS while the calibration source takes it over.
void relaysForLoop(const AlgRevision& r, AnalogBoardState& s, int from, int to)
{
    const double vssInt = s.loopVssLimitInt, vssExt = s.loopVssLimitExt;
    if (from == LOAD_INTERNAL && externalOrNone(to)) {
        // The two clamps sit 0.1 V apart, which pins the tune line near the internal VSS before
        // its relay opens. With a VSS of 0 V they are at 0.1 V and 0 V.
        alg_setClampPair(r, s, vssInt + RELAY_CLAMP_STEP, vssInt);
        alg_wait();
        alg_clear(s, LOAD_INT);
        alg_wait();
        alg_set(s, CAL_SOURCE);
        // The clamps move to the external side's VSS while both load relays are open and the
        // calibration source is on. That source is switched off again before the external relay
        // closes.
        alg_setClampPair(r, s, vssExt + RELAY_CLAMP_STEP, vssExt);
        alg_wait();
        alg_clear(s, CAL_SOURCE);
        alg_wait();
        closeExternal(s, to);
        alg_wait();
    } else if (externalOrNone(from) && to == LOAD_INTERNAL) {
        // The same steps in the other direction: hold at the external VSS, open, move to the
        // internal VSS under the calibration source, then close the internal relay.
        alg_setClampPair(r, s, vssExt + RELAY_CLAMP_STEP, vssExt);
        alg_wait();
        openExternals(s);
        alg_wait();
        alg_set(s, CAL_SOURCE);
        alg_setClampPair(r, s, vssInt + RELAY_CLAMP_STEP, vssInt);
        alg_wait();
        alg_clear(s, CAL_SOURCE);
        alg_wait();
        alg_set(s, LOAD_INT);
        alg_wait();
    } else {
        swapExternal(s, from, to);
    }
}

// The same with the calibration source, which stays on (bit 12 last).
void relaysForCalibration(const AlgRevision& r, AnalogBoardState& s, int from, int to)
{
    const double vssInt = s.loopVssLimitInt, vssExt = s.loopVssLimitExt;
    if (from == LOAD_INTERNAL && externalOrNone(to)) {
        // Both clamps go to the VSS itself, without the 0.1 V step used for the loop.
        alg_setClampPair(r, s, vssInt, vssInt);
        alg_wait();
        alg_clear(s, LOAD_INT);
        alg_setClampPair(r, s, vssExt, vssExt);
        alg_wait();
        closeExternal(s, to);
        alg_wait();
    } else if (externalOrNone(from) && to == LOAD_INTERNAL) {
        alg_setClampPair(r, s, vssExt, vssExt);
        alg_wait();
        openExternals(s);
        alg_setClampPair(r, s, vssInt, vssInt);
        alg_wait();
        alg_set(s, LOAD_INT);
        alg_wait();
    } else {
        swapExternal(s, from, to);
    }
    // Runs for every load change and also when no relay moved, so switching from the loop to
    // calibration with the same load still turns the source on.
    alg_set(s, CAL_SOURCE);
}

// Limits a new loop supply value: at most 21 V, at least the revision's
// lowest VSS.
double limitSupply(const AlgRevision& r, double volts)
{
    if (volts >= SUPPLY_MAX)
        return SUPPLY_MAX;
    if (volts <= r.supplyFloor)
        return r.supplyFloor;
    return volts;
}

// VSS: refused unless below VDD; raises the tune voltage to it.
int setVss(const AlgRevision& r, AnalogBoardState& s, double volts, double& vss, double vdd, double& tune)
{
    // Limiting comes before the comparison, so the check sees the value that would be stored. A
    // refusal, also for equal values, returns before anything in the state or the hardware
    // changes.
    volts = limitSupply(r, volts);
    if (volts >= vdd)
        return ALG_OUT_OF_RANGE;
    vss = volts;
    // vss and tune refer to fields of s, so both must be final before alg_applyTuneMux reads them.
    // With tune at 1 V, a new VSS of 2 V lifts it to 2 V.
    if (tune < volts)
        tune = volts;
    return alg_applyTuneMux(r, s);
}

// VDD: refused unless above VSS; lowers the tune voltage to it.
int setVdd(const AlgRevision& r, AnalogBoardState& s, double volts, double& vdd, double vss, double& tune)
{
    volts = limitSupply(r, volts);
    if (vss >= volts)
        return ALG_OUT_OF_RANGE;
    vdd = volts;
    if (tune > volts)
        tune = volts;
    return alg_applyTuneMux(r, s);
}

// Source 0 is the loop; alg_applyTuneMux treats any other value as the calibration source.
int setTuneSource(const AlgRevision& r, AnalogBoardState& s, int source)
{
    s.tuneSource = source;
    return alg_applyTuneMux(r, s);
}

int setTuneLoad(const AlgRevision& r, AnalogBoardState& s, int load)
{
    s.tuneLoad = load;
    return alg_applyTuneMux(r, s);
}

// A loop-filter resistor as the wiper-to-A resistance of its 100 kOhm pot.
int setResistor(Ad5293Chip* pot, uint32_t ohms)
{
    // Out-of-range values are clamped, not refused: 50 ohms becomes 120.
    AD5293_setWAResistance(pot, std::clamp(ohms, R_MIN, R_MAX));
    return 0;
}

// Puts the three low bits of the input number on control bits 50 to 52. Input 5 is binary 101, so
// 50 and 52 are set and 51 is cleared.
void selectTuneInput(AnalogBoardState& s, int input)
{
    alg_write(s, 50, input & 1);
    alg_write(s, 51, input & 2);
    alg_write(s, 52, input & 4);
}

}  // namespace

// ---- the tune ADC
int alg_getTuneAdcValue(const AlgRevision&, AnalogBoardState& s, int16_t* reading)
{
    // Input 0 is the one stored as VTuneRef in alg_readAllTuneAdc. The reading is written even if
    // the ADC read fails, so check the result before using it.
    selectTuneInput(s, 0);
    uint16_t code = 0;
    int result = alg_readAdc(&s.ad7940_tune, &code);
    *reading = int16_t(code);
    return result;
}

int alg_readAllTuneAdc(AnalogBoardState& s)
{
    // The position in this table is the multiplexer input number, so reordering it would store
    // readings under the wrong names.
    uint16_t* fields[] = {&s.VTuneRef, &s.ITuneRefExtHC, &s.ITuneRef, &s.VClampMin,
                          &s.VTuneDut, &s.VLoop,         &s.ITuneDut, &s.VClampMax};
    int result = 0;
    for (int input = 0; input < 8; ++input) {
        selectTuneInput(s, input);
        // A failed read does not end the loop; the remaining inputs are still read.
        result = chip_firstFailure(result, alg_readAdc(&s.ad7940_tune, fields[input]));
    }
    printd("VCLAMP min/max = %i/%i\nVLoop = %i\nVTuneRef = %i\tITuneRef = %i\tITuneRefExtHC =%i\nVTuneDut = %i\tITuneDut = "
           "%i\n",
           s.VClampMin, s.VClampMax, s.VLoop, s.VTuneRef, s.ITuneRef, s.ITuneRefExtHC, s.VTuneDut, s.ITuneDut);
    return result;
}

// ---- the DUT tune DAC
int alg_setDutTuneVout(const AlgRevision&, AnalogBoardState& s, double volts)
{
    uint32_t code;
    // The fixed codes continue the line below at its ends: the formula gives about 65499.5 at 21 V
    // and 40.6 at -5.25 V. In between, 0 V gives about 13132. The voltage is not stored here, so a
    // direct call leaves alg_getDutTuneVoltage at its old value.
    if (volts > DUT_TUNE_MAX)
        code = 65499;
    else if (volts < -5.25)
        code = 40;
    else
        code = chip_saturateU32(float((volts + 5.26629) * 65535 / 26.28054));
    AD5760_setValue(&s.ad5760_dut_vtune, code);
    return 0;
}

// Stores the voltage after limiting it to -5 to 21 V, so a request for 30 V reads back as 21.
int alg_setDutTuneVoltage(const AlgRevision& r, AnalogBoardState& s, double volts)
{
    if (volts > DUT_TUNE_MAX)
        volts = DUT_TUNE_MAX;
    if (volts < DUT_TUNE_MIN)
        volts = DUT_TUNE_MIN;
    s.dutTuneVoltage = volts;
    return alg_setDutTuneVout(r, s, volts);
}

double alg_getDutTuneVoltage(const AlgRevision&, AnalogBoardState& s)
{
    return s.dutTuneVoltage;
}

// Switches bit 26 and the flag only; the DAC keeps its code, so the voltage can be set before or
// after.
int alg_enableDutTuneVoltage(const AlgRevision&, AnalogBoardState& s)
{
    s.dutTuneVoltageOn = 1;
    alg_set(s, 26);
    return 0;
}

int alg_disableDutTuneVoltage(const AlgRevision&, AnalogBoardState& s)
{
    s.dutTuneVoltageOn = 0;
    alg_clear(s, 26);
    return 0;
}

int alg_isDutTuneVoltageEnabled(const AlgRevision&, AnalogBoardState& s)
{
    return s.dutTuneVoltageOn;
}

// ---- tune voltages of the calibration source
int alg_setExternalTuneVoltage(const AlgRevision& r, AnalogBoardState& s, double volts)
{
    // Limited to the external supply pair, while alg_setCalTuneVoltage uses the internal pair.
    if (volts > s.loopVddLimitExt)
        volts = s.loopVddLimitExt;
    if (volts < s.loopVssLimitExt)
        volts = s.loopVssLimitExt;
    s.externalTuneVoltage = volts;
    return alg_applyTuneMux(r, s);
}

double alg_getExternalTuneVoltage(const AlgRevision&, AnalogBoardState& s)
{
    return s.externalTuneVoltage;
}

int alg_setCalTuneVoltage(const AlgRevision& r, AnalogBoardState& s, double volts)
{
    if (volts > s.loopVddLimitInt)
        volts = s.loopVddLimitInt;
    if (volts < s.loopVssLimitInt)
        volts = s.loopVssLimitInt;
    s.calTuneVoltage = volts;
    return alg_applyTuneMux(r, s);
}

double alg_getTuneVoltage(const AlgRevision&, AnalogBoardState& s)
{
    return s.calTuneVoltage;
}

// ---- loop supply limits
int alg_setLoopSupplyVoltage(const AlgRevision& r, AnalogBoardState& s, double volts)
{
    return setVdd(r, s, volts, s.loopVddLimitInt, s.loopVssLimitInt, s.calTuneVoltage);
}

double alg_getLoopSupplyVoltage(const AlgRevision&, AnalogBoardState& s)
{
    return s.loopVddLimitInt;
}

// Moving both limits may need a certain order. From 0 and 5 V to 10 and 15 V, a VSS of 10 is
// refused while VDD is still 5, so raise VDD first.
int alg_setLoopSupplyNegVoltage(const AlgRevision& r, AnalogBoardState& s, double volts)
{
    return setVss(r, s, volts, s.loopVssLimitInt, s.loopVddLimitInt, s.calTuneVoltage);
}

double alg_getLoopSupplyNegVoltage(const AlgRevision&, AnalogBoardState& s)
{
    return s.loopVssLimitInt;
}

int alg_setLoopSupplyExtVoltage(const AlgRevision& r, AnalogBoardState& s, double volts)
{
    return setVdd(r, s, volts, s.loopVddLimitExt, s.loopVssLimitExt, s.externalTuneVoltage);
}

double alg_getLoopSupplyExtVoltage(const AlgRevision&, AnalogBoardState& s)
{
    return s.loopVddLimitExt;
}

int alg_setLoopSupplyExtNegVoltage(const AlgRevision& r, AnalogBoardState& s, double volts)
{
    return setVss(r, s, volts, s.loopVssLimitExt, s.loopVddLimitExt, s.externalTuneVoltage);
}

double alg_getLoopSupplyExtNegVoltage(const AlgRevision&, AnalogBoardState& s)
{
    return s.loopVssLimitExt;
}

// ---- tune source and load
int alg_setRefTuneSourceLoop(const AlgRevision& r, AnalogBoardState& s)
{
    return setTuneSource(r, s, 0);
}

int alg_setRefTuneSourceCalibration(const AlgRevision& r, AnalogBoardState& s)
{
    return setTuneSource(r, s, 1);
}

int alg_setRefTuneLoadNone(const AlgRevision& r, AnalogBoardState& s)
{
    return setTuneLoad(r, s, LOAD_NONE);
}

int alg_setRefTuneLoadInt(const AlgRevision& r, AnalogBoardState& s)
{
    return setTuneLoad(r, s, LOAD_INTERNAL);
}

int alg_setRefTuneLoadExt(const AlgRevision& r, AnalogBoardState& s)
{
    return setTuneLoad(r, s, LOAD_EXTERNAL);
}

int alg_setRefTuneLoadExtHC(const AlgRevision& r, AnalogBoardState& s)
{
    return setTuneLoad(r, s, LOAD_EXTERNAL_HC);
}

int alg_applyTuneMux(const AlgRevision& r, AnalogBoardState& s)
{
    const bool loop = s.tuneSource == 0;
    const int load = s.tuneLoad;
    double positive = 0.0, negative = 0.0;  // no load: both clamps at 0 V
    if (load == LOAD_INTERNAL) {
        // With the calibration source the upper clamp takes the tune voltage instead of VDD; this
        // is how a new calTuneVoltage reaches the hardware.
        positive = loop ? s.loopVddLimitInt : s.calTuneVoltage;
        negative = s.loopVssLimitInt;
    } else if (load == LOAD_EXTERNAL || load == LOAD_EXTERNAL_HC) {
        positive = loop ? s.loopVddLimitExt : s.externalTuneVoltage;
        negative = s.loopVssLimitExt;
    }
    if (loop)
        relaysForLoop(r, s, s.tuneLoadApplied, load);
    else
        relaysForCalibration(r, s, s.tuneLoadApplied, load);
    // Must follow the relay sequences, which can leave both clamps at a VSS.
    alg_setClampPair(r, s, positive, negative);
    // relaysForLoop clears this bit only when crossing between internal and the other loads, so a
    // source left on by calibration is turned off here.
    if (loop)
        alg_clear(s, CAL_SOURCE);
    s.tuneLoadApplied = load;
    return 0;
}

// A falling line for a positive clampSpan: at -clampOffset volts the result is clampTop, and one
// clampSpan more volts lowers it by 1023.
uint32_t alg_clampWiper(const AlgRevision& r, double volts)
{
    return chip_saturateU32((volts + r.clampOffset) * 1023 / -r.clampSpan + r.clampTop);
}

void alg_setClampPair(const AlgRevision& r, AnalogBoardState& s, double positive, double negative)
{
    AD5293_setWiper(&s.ad5293_pot5_clamp_pos, alg_clampWiper(r, positive));
    AD5293_setWiper(&s.ad5293_pot6_clamp_neg, alg_clampWiper(r, negative));
}

// ---- loop filter
int alg_setLoopFilterR1(const AlgRevision& r, AnalogBoardState& s, uint32_t ohms)
{
    // R1 refuses what R2 and R3 clamp: 150000 ohms is an error here but becomes 100000 there.
    if (ohms > R_MAX) {
        printd("%s: R1 resistance R1 is out of range\n", r.name);
        return ALG_OUT_OF_RANGE;
    }
    return setResistor(&s.ad5293_pot1_lf, ohms);
}

int alg_setLoopFilterR2(const AlgRevision&, AnalogBoardState& s, uint32_t ohms)
{
    return setResistor(&s.ad5293_pot2_lf, ohms);
}

int alg_setLoopFilterR3(const AlgRevision&, AnalogBoardState& s, uint32_t ohms)
{
    // This pot is also the one that the acquisition shutdown and normal modes switch.
    return setResistor(&s.ad5293_pot3_aq, ohms);
}

int alg_setLoopFilterCapArray(const AlgRevision&, AnalogBoardState& s, uint8_t capacitor)
{
    // Bits 11, 10, 8, 9 in their order; one of them cleared selects.
    static constexpr AlgBit CAPACITORS[5][4] = {
        {algSet(11), algSet(10), algSet(8), algSet(9)},
        {algSet(11), algSet(8), algSet(9), algClear(10)},
        {algSet(11), algSet(10), algSet(9), algClear(8)},
        {algSet(11), algSet(10), algSet(8), algClear(9)},
        {algSet(10), algSet(8), algSet(9), algClear(11)},
    };
    if (capacitor >= 5) {
        printd("TOLV_ALG: unknown capacitor number\n");
        return ALG_OUT_OF_RANGE;
    }
    // Row 0 sets all four bits and so selects no capacitor; in rows 1 to 4 the clear comes after
    // the three sets.
    alg_apply(s, CAPACITORS[capacitor]);
    return 0;
}

// ---- acquisition driver
int alg_setAcquisitionShutdownMode(const AlgRevision&, AnalogBoardState& s)
{
    AD5293_setShutdownMode(&s.ad5293_pot3_aq);
    return 0;
}

int alg_setAcquisitionNormalMode(const AlgRevision&, AnalogBoardState& s)
{
    AD5293_setNormalMode(&s.ad5293_pot3_aq);
    return 0;
}

int alg_setAcquisitionDriverVout(const AlgRevision&, AnalogBoardState& s, double volts)
{
    // The wiper falls as the voltage rises: 2.5 V gives 512 and 5 V gives 0.
    AD5293_setWiper(&s.ad5293_pot4_aq, chip_saturateU32(volts / 5 * (-1024) + 1024));
    return 0;
}
