// The analyser's device record and its life cycle. The record is one static
// singleton that lives for the whole run; every device operation gets it
// first. The controller-board and digitiser records are separate statics the
// record points to; the analog boards, synthesiser boards and DUT supply sit
// inside it.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "device/calibration_tolv.h"
#include "hw/analyser/tolv_alg.h"
#include "hw/analyser/tolv_dut_supply.h"
#include "hw/analyser/tolv_is.h"
#include "remote/scpi/statusregister.h"

struct DigitizerBoard;
struct Synth6GBoard;
struct ZrcontBoard;

struct DeviceRecord {
    // First, so a pointer to the record is one to its calibration.
    TolvCalibration calibration;
    ZrcontBoard* zrcont;      // zrcont_instance
    AnalogBoard* currentAlg;  // algA or algB: what single-board operations act on
    AnalogBoard algA;
    AnalogBoard algB;
    Synth6GBoard* synth6G;  // never set: every operation that tests it skips that board
    int32_t synth6GPart;    // 0 A, 1 B, 2 both
    SynthBoard* currentSynth;  // the synthesiser of the current analog board
    SynthBoard* synthA;        // &synthBoardA once initialised, else NULL
    SynthBoard* synthB;
    int32_t pathType;  // 2 BN, 3 PN/VCO, 5 TRAN, 6 AN, 7 FN, 8 INTN, 9 SPEC, 10 APN
    SynthBoard synthBoardA;
    SynthBoard synthBoardB;
    DigitizerBoard* digitizer;  // tolv_adfpga_instance
    int32_t selectedAlg;        // 0 board A, 1 board B
    DutSupply dutSupply;
    DeviceStatusRegisters statusRegisters;
    ZrFrequency frequency;  // DUT frequency last set or acquired
    ZrFrequency frequencyMax;
    ZrFrequency frequencyMin;
    ZrFrequency measuredFrequency;  // last counter measurement
    int32_t counterPrescaler;       // total division of the counter path
    ZrPower dutPower;               // dBm, corrected
    ZrPower dutPowerRaw;
    VcoCalibrationStatus vcoCalibration;
    int32_t pnLoopMode;
    uint8_t rfOn;
    uint8_t referenceInternal;
    uint8_t referenceExternal;
    uint8_t directIF;
    uint8_t directCNT;
    uint8_t relaysLow;  // 1 once Device_init has run
    int16_t selftestResult;  // 0 = pass
    // The analog boards were initialised (the code names a 4x revision).
    // Without them no operation reaches an analog board: a record no init
    // has run on would send its frames to bus addresses 0 to 9.
    uint8_t algInitialised;
};

extern DeviceRecord device;
extern ZrcontBoard zrcont_instance;
extern DigitizerBoard tolv_adfpga_instance;
// The installed options, filled by Device_init.
extern char options[256];

// Clears the static record, points it at its board records and board A and
// returns it.
DeviceRecord* Device_create(void);
// Brings the analyser up: boards, bindings, defaults, calibration, status
// registers, function output, measurement engine, the default frequency.
// The result is that of the initial self-test (0 = pass).
int16_t Device_init(DeviceRecord* device);
// Name and frequency limits by model, the default frequency, internal
// reference, board A, RF off.
void Device_setDefaults(DeviceRecord* device);
// The model name into the identification name; other models keep theirs.
void Device_setName(void);
// Applies the device model's binder tables (once, from Device_init).
void registerDeviceFunctions(void);

// Room of the caller's buffer of Device_getDeviceStatus (the tree's
// DIAG:STAT row): the status text is cut to fit it.
constexpr int DEVICE_STATUS_TEXT_SIZE = 4096;
// The status report into text, at most size bytes with its NUL (what
// Device_getDeviceStatus writes with DEVICE_STATUS_TEXT_SIZE); 0.
int device_writeStatusText(DeviceRecord* device, char* text, int size);

// Without caller or binding.
int setVGAs(DeviceRecord* device);
int isAnalyzer(DeviceRecord* device);
