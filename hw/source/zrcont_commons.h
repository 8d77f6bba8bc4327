// The controller board's device operations: small functions, bound at the
// end of the board's start-up, that find the board through the device
// model (Device_getZrcontPtr) and forward to it or to the FS FPGA; and the
// FCPort words, written to the external parallel port as address/data
// strobes through the port-output operations (on this board the low bits
// of the control shift register).
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

struct DeviceRecord;
struct ZrcontBoard;

// Device_getZrcontPtr's board when it is bound, else NULL.
ZrcontBoard* zrcont_commons_getZrcontPtr(DeviceRecord* device);

// Binds the 29 operations, and the 5 FS ones with the FS option.
void zrcont_commons_init(void);
void zrcont_commons_registerDeviceFunctions(void);

// ---- the bound operations; without a board the setters give -113
int zrcont_commons_enableOutputLed(DeviceRecord* device, uint32_t index);
int zrcont_commons_disableOutputLed(DeviceRecord* device, uint32_t index);
int zrcont_commons_enableLedReady(DeviceRecord* device);
int zrcont_commons_disableLedReady(DeviceRecord* device);
int zrcont_commons_enableLedRemote(DeviceRecord* device);
int zrcont_commons_disableLedRemote(DeviceRecord* device);
int zrcont_commons_enableLedError(DeviceRecord* device);
int zrcont_commons_disableLedError(DeviceRecord* device);
int zrcont_commons_isFanEnabled(DeviceRecord* device);  // no board: 0
// Manual control: fanAuto cleared first.
int zrcont_commons_enableFan(DeviceRecord* device);
int zrcont_commons_disableFan(DeviceRecord* device);
int zrcont_commons_isFanTestEnabled(DeviceRecord* device);  // no board: 1
int zrcont_commons_enableFanTest(DeviceRecord* device);
int zrcont_commons_disableFanTest(DeviceRecord* device);
int zrcont_commons_setFanDac(DeviceRecord* device, double drive);
double zrcont_commons_getFanDac(DeviceRecord* device);       // no board: -1.0
int zrcont_commons_getPinStateRESET(DeviceRecord* device);     // no board: 1
int zrcont_commons_getPinStatePHSTATUS(DeviceRecord* device);  // no board: 1
double zrcont_commons_getBootDelay(DeviceRecord* device);
int zrcont_commons_setBootDelay(DeviceRecord* device, double seconds);
// FS option only.
int zrcont_commons_readFsRegister(DeviceRecord* device, int reg, uint32_t* value);
int zrcont_commons_isFsClockInt(DeviceRecord* device);
int zrcont_commons_isFsClockExt(DeviceRecord* device);
int zrcont_commons_setFsClockInt(DeviceRecord* device);
int zrcont_commons_setFsClockExt(DeviceRecord* device);
// Waits for the FS command stream, then the sweep's operation complete.
int zrcont_commons_opc(DeviceRecord* device);
int zrcont_commons_setFcp8BitOutput(DeviceRecord* device, uint32_t word);
// The 16-bit port word moved onto the register: bits 0..8 stay, 9..16 go
// to 10..17, bit 9 is 0.
int zrcont_commons_setFcp16BitOutput(DeviceRecord* device, uint32_t word);
uint32_t zrcont_commons_remapFcp16(uint32_t word);

// ---- FCPort strobes: one address/data pair, strobe high then low; 0 or
// the first failing output's result, -113 without the output operation
int fcp_write_8bit(DeviceRecord* device, uint32_t address, uint32_t data);
int fcp_write_16bit(DeviceRecord* device, uint32_t address, uint32_t data);

// ---- FCPort words, least significant part first at ascending addresses;
// the idle word 1 follows whatever happened. TwM: a 16-bit value; FwM: a
// frequency in 1/256 Hz (48 bits); AwM: round(amplitude x 128) as a
// signed 16-bit value (-224 and nothing sent for an amplitude that is not
// finite or whose product does not round into 64 bits).
int fcp_common_writeFcpTwM8Bit(DeviceRecord* device, uint32_t value);
int fcp_common_writeFcpFwM8Bit(DeviceRecord* device, ZrFrequency* frequency);
int fcp_common_writeFcpAwM8Bit(DeviceRecord* device, ZrPower* amplitude);
int fcp_common_writeFcpTwM16Bit(DeviceRecord* device, uint32_t value, uint32_t base);
int fcp_common_writeFcpFwM16Bit(DeviceRecord* device, ZrFrequency* frequency, uint32_t base);
int fcp_common_writeFcpAwM16Bit(DeviceRecord* device, ZrPower* amplitude, uint32_t base);
