/*
 * Applies reference, tuning and sensitivity settings to the device and the measurement records,
 * and writes test-set lists as text. Two records are in play, configPN and the active one behind
 * configPNPtr; the mode decides whether a stored value also goes to the device. A new carrier is
 * stored before tuning, because the tuning call ignores its argument and works from the active
 * record. A new reference goes to the device first and is stored only if that succeeds. Board
 * selection is device state: per-channel calls follow a select of board B or A, and the sequences
 * here end on A.
 */
#include "measure/config_hw.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/measure_standins.h"
#include "measure/pn_search.h"
#include "measure/pn_common.h"
#include "measure/pn_config.h"

namespace {

constexpr int REFUSED = -224;
constexpr int TOO_MUCH_DATA = -223;

using M = MeasurementMode;

// Tells whether a value stored in configPN must also be applied at once; the setters below ask
// this after storing. APN and TRAN give false here, though configPN_setReference does reach the
// device in them.
bool phaseNoiseActive()
{
    return measure_modeIs(M::PN, M::INTN);
}

// Reference 0..3: both channels on their internal source, then the
// internal references' selection.
int applyInternalReference(DeviceRecord* device, int reference)
{
    Device_enableRf(device);
    Device_enableOCXO(device);
    // The source call has no channel argument and acts on the board selected just before it, so
    // each select must stay directly ahead of its call. B goes first so that A is left selected.
    Device_selectPhaseNoiseAlgBoardB(device);
    Device_setReferenceSourceInternal(device);
    Device_selectPhaseNoiseAlgBoardA(device);
    Device_setReferenceSourceInternal(device);

    int result = 0;
    // The selection codes differ from the reference numbers: 0 sends 1, 1 sends 3 and 3 sends 4.
    // Reference 2 sends no selection and returns 0, with both channels already on their internal
    // source.
    switch (reference) {
    case 1:
        result = Device_setInternalReferenceSelection(device, 3);
        printd("config_setReference LN REFERENCES\n");
        break;
    case 0:
        printd("config_setReference STANDARD REFERENCES\n");
        result = Device_setInternalReferenceSelection(device, 1);
        break;
    case 3:
        result = Device_setInternalReferenceSelection(device, 4);
        printd("config_setReference INTEGER MODE INTERNAL REFS !\n");
        break;
    default:
        printd("config_setReference NOTHING !\n");
        break;
    }
    // Runs even when the selection returned an error, whose code is kept in result.
    if (phaseNoiseActive())
        configHW_setFrequency(device, configPN.frequency);
    return result;
}

// Reference 4 or 5: the external source on both channels with the stored
// tune limits; the analyser's own RF stays on only for APN with an LO out.
int applyExternalReference(DeviceRecord* device, int reference)
{
    MeasHwConfig& c = config;
    printd("config_setReference EXT minA=%0.1f V   maxA=%0.1f V   minB=%0.1f V   maxB=%0.1f V\n",
           c.extRefMinVoltage[0], c.extRefMaxVoltage[0], c.extRefMinVoltage[1], c.extRefMaxVoltage[1]);
    if (measure_modeIs(M::APN) && (Device_isTOLVLO1Enabled(device) || Device_isTOLVLO2Enabled(device))) {
        printd("enabling RF (because APN is active with LO)\n");
        Device_enableRf(device);
        Device_enableOCXO(device);
    } else {
        Device_disableRf(device);
        Device_disableOCXO(device);
        printd("disabling RF (because APN is not active with LO)\n");
    }
    // Channels count from 1 and the limit arrays from 0, so channel 2 uses index 1. The limits are
    // sent before the external source is switched in below.
    for (int channel = 1; channel <= 2; channel++) {
        config_setTuneExtRefMinVoltage(device, channel, c.extRefMinVoltage[channel - 1]);
        config_setTuneExtRefMaxVoltage(device, channel, c.extRefMaxVoltage[channel - 1]);
        config_setTuneExtRefMinVoltage(device, channel, c.extRefMinVoltage[channel - 1]);
    }
    // Chosen once, so that both boards are given the same kind of source.
    int (*const source)(DeviceRecord*) =
        reference == 5 ? Device_setReferenceSourceExternalHC : Device_setReferenceSourceExternal;
    Device_selectPhaseNoiseAlgBoardB(device);
    source(device);
    Device_selectPhaseNoiseAlgBoardA(device);
    source(device);
    return 0;
}

// Channel B, then channel A, which stays selected.
void readBackTuneVoltages(DeviceRecord* device)
{
    // Index 0 holds channel A and index 1 channel B; each pair of reads refers to the board
    // selected above it.
    Device_selectPhaseNoiseAlgBoardB(device);
    config.extRefVoltage[1] = Device_getExternalTuneOutputVoltage(device);
    config.intRefVoltage[1] = Device_getTuneOutputVoltage(device);
    Device_selectPhaseNoiseAlgBoardA(device);
    config.extRefVoltage[0] = Device_getExternalTuneOutputVoltage(device);
    config.intRefVoltage[0] = Device_getTuneOutputVoltage(device);
}

}  // namespace

int configHW_setReference(DeviceRecord* device, int reference)
{
    if (reference < 0 || reference > 5)
        return REFUSED;
    int result = reference <= 3 ? applyInternalReference(device, reference) : applyExternalReference(device, reference);
    // Read back even after a failed internal selection, so config holds the present voltages while
    // the caller still gets the failure code.
    readBackTuneVoltages(device);
    return result;
}

int configPN_setReference(DeviceRecord* device, int reference)
{
    // In the other modes the device is left alone and the number is stored as given.
    if (measure_modeIs(M::PN, M::APN, M::TRAN, M::INTN)) {
        int result = configHW_setReference(device, reference);
        if (result != 0)
            return result;
    }
    configPNPtr->reference = reference;
    return 0;
}

// ---------------------------------------------------------------- sensitivity

int configPN_setReferenceSens(DeviceRecord* device, int channel, double sensitivity)
{
    // Written as a negated range test so that NaN is refused too, since every ordered comparison
    // with NaN is false. Both limits are excluded: 0 and 100000 give -224.
    if (!(sensitivity > 0.0 && sensitivity < 100000.0))
        return REFUSED;
    if (channel == 1) {
        configPN.referenceSens = sensitivity;
        printd("configPN_setReferenceSens(): set A %0.1f Hz/V\n", sensitivity);
    } else if (channel == 2) {
        configPN.referenceSens = sensitivity;
    } else {
        return REFUSED;
    }
    if (phaseNoiseActive())
        return configHW_setReferenceSens(device, channel, sensitivity);
    return 0;
}

double configPN_getReferenceSens(DeviceRecord*, int channel)
{
    // Outside PN and INTN the channel is not looked at and configPN's single value is returned;
    // -1.0 for a bad channel comes only from the active record's path.
    if (!phaseNoiseActive())
        return configPN.referenceSens;
    const PnConfig* p = configPNPtr;
    printd("configPN_getReferenceSens(): get A %0.1f Hz/V\n", p->referenceSensA);
    if (channel == 1)
        return p->referenceSensA;
    if (channel == 2)
        return p->referenceSensB;
    return -1.0;
}

// Checks the channel but not the value: the range test sits in configPN_setReferenceSens, so a
// direct caller must keep to it.
int configHW_setReferenceSens(DeviceRecord*, int channel, double sensitivity)
{
    printd("configHW_setReferenceSens(): set   %0.1f Hz/V\n", sensitivity);
    if (channel == 1)
        configPNPtr->referenceSensA = sensitivity;
    else if (channel == 2)
        configPNPtr->referenceSensB = sensitivity;
    else
        return REFUSED;
    return 0;
}

// ---------------------------------------------------------------- frequency

int configHW_setFrequency(DeviceRecord* device, double)
{
    // The RF input is switched on only if it is off, and before tuning. The carrier must already
    // be in the active record, since the tuning call receives only the device.
    if (Device_isRfEnabled(device) == 0)
        Device_enableRf(device);
    pn_measure_roundFrequency(device);
    return 0;
}

int config_setFrequency(DeviceRecord* device, double frequency)
{
    // Stored first, because configHW_setFrequency tunes from the record and would otherwise use
    // the old carrier.
    configPNPtr->frequency = frequency;
    if (measure_modeIs(M::SPEC, M::TRAN)) {
        printd("config_setFrequency: IN TRAN or SPEC MODE: just selcted channel  %0.3f MHz!\n", frequency / 1e6);
        // The fraction of a hertz is cut off, so 1000000.7 becomes 1000000, and NaN becomes 0.
        ZrFrequency hz{meas_saturate<int64_t>(frequency), 0};
        Device_setFrequencyOneChannel(device, &hz);
    } else {
        configHW_setFrequency(device, frequency);
    }
    return 0;
}

int configPN_setFrequency(DeviceRecord* device, double frequency)
{
    configPN.frequency = frequency;
    if (phaseNoiseActive())
        configHW_setFrequency(device, frequency);
    return 0;
}

int configHW_setSpotFrequency(DeviceRecord* device, double frequency)
{
    ZrFrequency spot;
    double2zrfreq(&frequency, &spot);
    if (isBound(Device_setSpotFreq))
        Device_setSpotFreq(device, spot);
    return 0;
}

int configPN_setSpotFrequency(DeviceRecord* device, double frequency)
{
    configPN.spotFrequency = frequency;
    if (phaseNoiseActive())
        configHW_setSpotFrequency(device, frequency);
    return 0;
}

// ---------------------------------------------------------------- IF gain and path

int config_doIFgain(void)
{
    PnConfig* p = configPNPtr;
    int now = p->doIfGain;
    // The old flag is saved above because this line overwrites it. With redoIfGain 0 the flag is 1
    // after every call; with redoIfGain 1 and doIfGain 1, this call returns 1 and later ones 0
    // until the flag is set again.
    p->doIfGain = p->redoIfGain == 0 ? 1 : 0;
    if (now == 1)
        printd("config_doIFgain(): do IF gain!\n");
    return now;
}

namespace {

int switchWithLine(uint8_t& flag, uint8_t value, const char* line)
{
    flag = value;
    // Printed through %s, so a percent sign in the line would not be taken as a format.
    printd("%s", line);
    return 0;
}

}  // namespace

int configPN_enableAutoIFgain(DeviceRecord*)
{
    return switchWithLine(configPN.autoIfGain, 1, "configPN_enableAutoIFgain: ON\n");
}

int configPN_disableAutoIFgain(DeviceRecord*)
{
    return switchWithLine(configPN.autoIfGain, 0, "configPN_disableAutoIFgain: OFF\n");
}

int configPN_enableAutoIfPath(DeviceRecord*)
{
    return switchWithLine(configPN.autoIfPath, 1, "configPN_enableAutoIFpath: ON\n");
}

int configPN_disableAutoIfPath(DeviceRecord*)
{
    return switchWithLine(configPN.autoIfPath, 0, "configPN_disableAutoIFpath: OFF\n");
}

double config_getMaxIFgain(DeviceRecord*)
{
    // The first test that matches decides; a board that none of them matches gets the highest
    // limit, 56.
    if (device_config_usesTOLV_ALG_1C())
        return 46.0;
    if (device_config_usesTOLV_ALG_3A() || device_config_usesTOLV_ALG_3B() || device_config_usesTOLV_ALG_3C())
        return 50.0;
    return 56.0;
}

// ---------------------------------------------------------------- loop

int configPN_setLoopBandwidth(DeviceRecord*, double hz)
{
    printd("configPN_setLoopBandwidth:  BW=%0.1f Hz\n", hz);
    configPN.loopBandwidth = hz;
    return 0;
}

int configPN_setLoopZeta(DeviceRecord*, double zeta)
{
    printd("configPN_setLoopZeta:  zeta=%0.3f\n", zeta);
    printd("TODO: zeta is not saved yet\n");
    return 0;
}

double configPN_getLoopZeta(DeviceRecord*)
{
    printd("TODO: zeta is not saved yet\n");
    return 0.3;
}

// ---------------------------------------------------------------- other values

double config_getKphi_converted(DeviceRecord*)
{
    return adc2absvolt(meas_saturate<uint32_t>(configPNPtr->kphiA));
}

double config_getMaxOffsetMax(DeviceRecord*)
{
    return device_config_usesTOLV_ADFPGA_2A() ? 100e6 : 50e6;
}

// ---------------------------------------------------------------- test set

namespace {

// A text of items in a caller's buffer: an item that does not fit whole is
// left out, and nothing is added after it.
struct ItemText {
    char* text;
    size_t size;
    // Characters written so far, without the terminator. It stays below size, so size - length
    // never reaches 0 and the terminator always has room.
    size_t length = 0;
    // Stays set once set: a shorter later item might still fit, but would leave a gap in the list.
    bool full = false;
};

// The attribute lets the compiler check the arguments; 2 and 3 are the positions of the format and
// of the first value.
__attribute__((format(printf, 2, 3))) void addItem(ItemText& t, const char* format, ...)
{
    if (t.full)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(t.text + t.length, t.size - t.length, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole item needs without its terminator, so a result equal
    // to the free space is already too long: with 4 bytes left, ",1.5" is refused.
    if (n < 0 || size_t(n) >= t.size - t.length) {
        // Cuts off the partial item, so the text ends with the last whole one.
        t.text[t.length] = '\0';
        t.full = true;
        return;
    }
    t.length += size_t(n);
}

int finish(const ItemText& t)
{
    return t.full ? TOO_MUCH_DATA : 0;
}

}  // namespace

int testSet_formatDefinition(char* text, size_t size, const AteTestSetItem* items, int count)
{
    // With no byte at all, even the terminator set below would land outside the buffer.
    if (size == 0)
        return TOO_MUCH_DATA;
    ItemText t{text, size};
    text[0] = '\0';
    static constexpr char letters[] = "FPJIDRM";  // codes 1 to 7
    for (int i = 0; i < count; i++) {
        const char* comma = i > 0 ? "," : "";
        const AteTestSetItem& item = items[i];
        // Code 0 with value 1000, then codes 2, 9 and 1 give "O1000,P,,F": an unknown code adds
        // only its comma, so later items keep their places.
        if (item.code == 0)
            addItem(t, "%sO%.0f", comma, item.value);
        else if (item.code >= 1 && item.code <= 7)
            addItem(t, "%s%c", comma, letters[item.code - 1]);
        else
            addItem(t, "%s", comma);
    }
    return finish(t);
}

// Values 1.5 and -2 give "1.5000,-2.0000"; a count of 0 gives an empty text and 0.
int testSet_formatResults(char* text, size_t size, const double* values, int count)
{
    if (size == 0)
        return TOO_MUCH_DATA;
    ItemText t{text, size};
    text[0] = '\0';
    for (int i = 0; i < count; i++)
        addItem(t, "%s%.4f", i > 0 ? "," : "", values[i]);
    return finish(t);
}

int configPN_getTestSetDefinition(DeviceRecord*, char* text)
{
    return testSet_formatDefinition(text, AUTOMEASURE_TEXT_SIZE, configPN.testSetItems, configPN.testSetCount);
}

int configPN_getTestSet(DeviceRecord*, char* text)
{
    // Held until the text is complete, so a writer that takes the same mutex cannot change the
    // results halfway through.
    std::lock_guard<std::mutex> testSet(meas_data.testSetMutex);
    return testSet_formatResults(text, AUTOMEASURE_TEXT_SIZE, configPN.testSetResults, configPN.testSetCount);
}
