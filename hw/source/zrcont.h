// The controller board (ZRCONT): one control shift register switching the
// RF output, the electronic attenuator lines, the DC-DC converter, the
// function-output and UMOD/AM paths, the LEDs and the fan; the TC77, the LF
// generator's AD5932 and AD5432, the user DAC (AD5640, 1E and newer) or ADC
// (AD7680, older), the fan's MCP4131 (1F and newer), an optional step
// attenuator and, with the FS option, the FS FPGA. The battery ADC sits on
// SPI0.
//
// Operations take the board record first; results are 0, -241 (not on this
// board, no record) or -200 (a write or kernel request failed).
//
// The control register's image is the only copy of its outputs, shared by
// the executor, the measurement thread and the VCO calibration (RF on and
// off). zrcont_imageMutex guards it: each image change is made and written
// under it, a preset-and-apply sequence and the RESET read as one; every
// public operation takes it once, and nothing but the SPI client's own
// request lock is taken while it is held (never call into the board from
// inside an SPI select bracket). The function-output and pulse-modulation
// code, which writes the same register, takes it the same way.
#pragma once

#include <cstdint>
#include <mutex>

#include "hw/chips/ad5432.h"
#include "hw/chips/ad5640.h"
#include "hw/chips/ad5932.h"
#include "hw/chips/ad7680.h"
#include "hw/chips/mcp4131.h"
#include "hw/chips/shift_register.h"
#include "hw/chips/tc77.h"
#include "hw/source/fs_fpga.h"
#include "hw/source/qatt.h"
#include "hw/source/zrcont_funcout.h"
#include "hw/source/zrcont_pulm.h"

// Slave words of the board's chips (bus addresses 0xF0 to 0xF6).
constexpr SpiSlaveAddress ZRCONT_SLAVE_SHIFT_REGISTER = 0x144CF0;
constexpr SpiSlaveAddress ZRCONT_SLAVE_FAN_DAC = 0x144CF1;
constexpr SpiSlaveAddress ZRCONT_SLAVE_QATT = 0x144CF2;
constexpr SpiSlaveAddress ZRCONT_SLAVE_USER_DAC_ADC = 0x144CF3;
constexpr SpiSlaveAddress ZRCONT_SLAVE_AD5932 = 0x144CF4;
constexpr SpiSlaveAddress ZRCONT_SLAVE_AD5432 = 0x144CF5;
constexpr SpiSlaveAddress ZRCONT_SLAVE_TC77 = 0x144CF6;

// The LF generator's DDS reference.
constexpr int64_t LFG_DDS_REF_FREQ = 10'000'000;

// Bits of the control shift register (bit n is bit n % 8 of image byte
// n / 8); 24..31 exist only with the FS option.
enum : uint32_t {
    ZRCONT_BIT_FUNCOUT_DIGITAL = 0,
    ZRCONT_BIT_FUNCOUT_ANALOG = 1,
    ZRCONT_BIT_PULM_EXTERNAL = 2,
    ZRCONT_BIT_PULM_POLARITY = 3,
    ZRCONT_BIT_LFG_POWER_DOWN = 4,
    ZRCONT_BIT_LFG_STROBE = 6,
    ZRCONT_BIT_RF = 7,
    ZRCONT_BIT_EATT_3 = 8,
    ZRCONT_BIT_EATT_0 = 9,
    ZRCONT_BIT_EATT_1 = 10,
    ZRCONT_BIT_EATT_2 = 11,
    ZRCONT_BIT_DCDC = 12,
    ZRCONT_BIT_UMODAM_LFG = 14,
    ZRCONT_BIT_FUNCOUT_DAC = 15,
    ZRCONT_BIT_LED_READY = 16,
    ZRCONT_BIT_LED_REMOTE = 17,
    ZRCONT_BIT_LED_ERROR = 18,
    ZRCONT_BIT_RESET_READ = 19,
    ZRCONT_BIT_FAN = 20,
    ZRCONT_BIT_LED_READY_FS = 26,
};

struct ZrcontBoard {
    uint8_t accessEnabled;          // 1 after init; 0 forbids loading the pulse modulator
    PulsemodState* pulsemod;        // the state in use: the caller's, else pulsemodOwn
    PulsemodState pulsemodOwn;
    uint32_t board;                 // board number, 1 after init
    ShiftRegisterIn* shiftRegister; // always the module's static register
    Tc77Chip tc77;
    FuncoutState funcout;
    float lfgVoltage;               // V
    int32_t lfgShape;               // 0 sine, 1 triangle, 2 square
    uint8_t lfgEnabled;
    int32_t umodamSource;           // 0 LF generator, 1 external
    uint8_t triggerOutputPulseAtIoupdate;
    Ad5432Chip ad5432;
    Ad5932Chip ad5932;
    Ad7680Chip ad7680;              // boards older than 1E
    Ad5640Chip ad5640;              // 1E and newer
    Mcp4131Chip* fanDac;            // always the module's static potentiometer; 1F and newer
    Qatt* qatt;                     // the step attenuator at this board, or NULL
    Qatt qattOwn;
    uint8_t fanAuto;                // 1 after init; cleared by manual fan control
    uint8_t fanTest;
    int32_t eattStage;              // last stage set, 0..15
    uint32_t pulmIntLine;           // bit 0 internal-modulation request, bit 1 output request
    FsFpgaInstance* fsFpga;         // with the FS option, else NULL
};

// The guard of the control register's image (and the fan potentiometer's).
extern std::mutex zrcont_imageMutex;

// ---- start-up and printout
// Brings the board up (the caller's pulse-modulation state or NULL for the
// board's own) and binds its device operations. A non-zero reset cause
// keeps the remote-LED and fan bits and the fan wiper of the last start.
void ZRCONT_init(ZrcontBoard* board, PulsemodState* pulsemodState);
void ZRCONT_printInfo(ZrcontBoard* board);

// ---- RF output: the switch in use (the shift-register bit, or the FS
// FPGA's register once init found the FS option)
extern int (*ZRCONT_enableRF)(ZrcontBoard* board);
extern int (*ZRCONT_disableRF)(ZrcontBoard* board);
int STD_ZRCONT_enableRF(ZrcontBoard* board);
int STD_ZRCONT_disableRF(ZrcontBoard* board);
int ZRCONT_FS_enableRF(ZrcontBoard* board);
int ZRCONT_FS_disableRF(ZrcontBoard* board);

// ---- LEDs (1E and newer, but the output LEDs)
int ZRCONT_enableLedError(ZrcontBoard* board);
int ZRCONT_disableLedError(ZrcontBoard* board);
int ZRCONT_enableLedRemote(ZrcontBoard* board);
int ZRCONT_disableLedRemote(ZrcontBoard* board);
int ZRCONT_enableLedReady(ZrcontBoard* board);
int ZRCONT_disableLedReady(ZrcontBoard* board);
// The register bit of the output LED of a source index, -1 for none (any
// index outside 0..7 included).
int ZRCONT_getOutputLedBit(ZrcontBoard* board, uint32_t index);
int ZRCONT_enableOutputLed(ZrcontBoard* board, uint32_t index);
int ZRCONT_disableOutputLed(ZrcontBoard* board, uint32_t index);

// ---- fan (1F and newer; older boards: setters -241, getters 0 or -1.0)
int ZRCONT_enableFan(ZrcontBoard* board);
int ZRCONT_enableFan_imm(ZrcontBoard* board);
int ZRCONT_disableFan_imm(ZrcontBoard* board);
int ZRCONT_isFanEnabled(ZrcontBoard* board);
// Fan drive 0..1 (1 - wiper ratio).
double ZRCONT_getFanDac(ZrcontBoard* board);
int ZRCONT_setFanDac(ZrcontBoard* board, double value);
int ZRCONT_setFanDac_imm(ZrcontBoard* board, double value);
int ZRCONT_enableFanTest(ZrcontBoard* board);
int ZRCONT_disableFanTest(ZrcontBoard* board);
int ZRCONT_isFanTestEnabled(ZrcontBoard* board);
int ZRCONT_isFanAuto(ZrcontBoard* board);

// ---- temperature, battery, user DAC and ADC
float ZRCONT_getTemperature(ZrcontBoard* board);
float ZRCONT_getTemperature_async(ZrcontBoard* board);
// Volts averaged over 20 reads of the SPI0 ADC; 0.0 without a battery.
float ZRCONT_getBatteryVoltage(void);
int ZRCONT_setUserOutputDac(ZrcontBoard* board, uint32_t code);
uint16_t ZRCONT_getUserInputAdcValue(ZrcontBoard* board);

// ---- DC-DC converter and UMOD/AM source
int ZRCONT_enableDcdc(ZrcontBoard* board);
int ZRCONT_disableDcdc(ZrcontBoard* board);
int ZRCONT_isDcdcEnabled(ZrcontBoard* board);
int ZRCONT_selectUmodamSourceLfg(ZrcontBoard* board);
int ZRCONT_selectUmodamSourceExternal(ZrcontBoard* board);
int ZRCONT_isUmodamSourceLfg(ZrcontBoard* board);
int ZRCONT_isUmodamSourceExternal(ZrcontBoard* board);

// ---- EATT lines and step attenuator
int ZRCONT_setEattStage(ZrcontBoard* board, int32_t stage);
int ZRCONT_getEattStage(ZrcontBoard* board);
int ZRCONT_setEattLine(ZrcontBoard* board, uint32_t line);
int ZRCONT_getEattLine(ZrcontBoard* board);
// Stage 15, 50 ms, stage 0, 50 ms.
int ZRCONT_resetEattLine(ZrcontBoard* board);
Qatt* ZRCONT_getQatt(ZrcontBoard* board);

// ---- pins: 1 or 0; a failed read is 0 with a debug line
int ZRCONT_getPinStatePHSTATUS(void);
int ZRCONT_getPinStateRESET(ZrcontBoard* board);
// The status pin's raw request result (-1 after a failed request).
int ZRCONT_getStatus(void);
int ZRCONT_getPinStateREF_LD(void);
int ZRCONT_getPinStateREF_LD_FILT(void);
int ZRCONT_getPinStateREF_LD_FILT_bus0(void);

// ---- IO update: the capture's offer when it took the pulse, else the
// kernel request's result (negative when it failed or the driver is not
// open)
int ZRCONT_ioupdate(void);
int ZRCONT_ioupdateTrigger(int withTrigger);
int ZRCONT_enableTriggerOutputPulseAtIoupdate(ZrcontBoard* board, int inverted);
int ZRCONT_disableTriggerOutputPulseAtIoupdate(ZrcontBoard* board);
int ZRCONT_isTriggerOutputPulseAtIoupdateEnabled(ZrcontBoard* board);

// ---- the control register's bits for the function output and the pulse
// modulation: bit n set (level 1) or cleared under the image lock, then the
// whole register written at once, changed or not; -241 without a board
int ZRCONT_writeControlBit(ZrcontBoard* board, uint32_t n, int level);
// The image's bit n; 0 without a board.
int ZRCONT_getControlBit(ZrcontBoard* board, uint32_t n);

// ---- FCPort outputs: the word on register bits 0..8 / 0..17, one write
int ZRCONT_setFcp8BitOutput(ZrcontBoard* board, uint32_t value);
int ZRCONT_setFcp16BitOutput(ZrcontBoard* board, uint32_t value);
