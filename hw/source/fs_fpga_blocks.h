// The FS FPGA's function blocks, driven by fixed register writes through
// the front end: the trigger block, the pulse modulator, the digital
// level-control loop (dalc) and the phase link between instruments.
//
// Every operation returns 0, the first non-zero result of its front-end
// calls, or -200 while the FS interface is not enabled.
#pragma once

#include <cstdint>

// ---- trigger block (immediate path)
int FS_FPGA_IF_trigger_setDelay(double seconds);
int FS_FPGA_IF_trigger_setOutputPolarityInverted(void);
int FS_FPGA_IF_trigger_setOutputPolarityNormal(void);
// 0: no source (output off); else source number 1..8.
int FS_FPGA_IF_trigger_setOutputSource(uint32_t source);
int FS_FPGA_IF_trigger_setOutputModeNormal(void);
int FS_FPGA_IF_trigger_setOutputModeValid(void);
int FS_FPGA_IF_trigger_setOutputModePoint(void);
int FS_FPGA_IF_trigger_setOutputModeSysref(void);
int FS_FPGA_IF_trigger_setTypeNormal(void);
int FS_FPGA_IF_trigger_setTypePoint(void);
int FS_FPGA_IF_trigger_setTypeGate(void);
int FS_FPGA_IF_trigger_setSlopePositive(void);
int FS_FPGA_IF_trigger_setSlopeNegative(void);
int FS_FPGA_IF_trigger_setSourceImmediate(void);
int FS_FPGA_IF_trigger_setSourceExternal(void);
int FS_FPGA_IF_trigger_setSourceBusKey(void);
int FS_FPGA_IF_trigger_enableInitiateContinuous(void);
int FS_FPGA_IF_trigger_disableInitiateContinuous(void);
int FS_FPGA_IF_trigger_trigger(void);
int FS_FPGA_IF_trigger_initiate(void);

// ---- pulse modulator
int FS_FPGA_IF_pulm_enable(void);
int FS_FPGA_IF_pulm_disable(void);
int FS_FPGA_IF_pulm_setPolarityInverted(void);
int FS_FPGA_IF_pulm_setPolarityNormal(void);
int FS_FPGA_IF_pulm_setSourceInternal(void);
int FS_FPGA_IF_pulm_setSourceExternal(void);
int FS_FPGA_IF_pulm_setSourceBitstream(void);
int FS_FPGA_IF_pulm_setCount(int flag);
int FS_FPGA_IF_pulm_setForceOff(int flag);
int FS_FPGA_IF_pulm_setBufferedForceOff(int flag);
int FS_FPGA_IF_pulm_setVideoOutputPolarityInverted(void);
int FS_FPGA_IF_pulm_setVideoOutputPolarityNormal(void);
int FS_FPGA_IF_pulm_setVideoOutputSource(uint32_t source);
int FS_FPGA_IF_pulm_setBitstreamBits(uint32_t count);
int FS_FPGA_IF_pulm_setBitstreamDivider(uint32_t divider);
// RAM 0 holds the bitstream.
int FS_FPGA_IF_pulm_setBitstream(const uint8_t* data, int byteCount);
// On time and the rest of the period, in 5 ns ticks rounded so that
// on + off is the rounded period.
int FS_FPGA_IF_pulm_setTimes(double onSeconds, double offSeconds);

// ---- level-control loop
int FS_FPGA_IF_dalc_enable(void);
int FS_FPGA_IF_dalc_disable(void);
int FS_FPGA_IF_dalc_pause(void);
int FS_FPGA_IF_dalc_resume(void);
int FS_FPGA_IF_dalc_setNegativeCoPolarity(void);
int FS_FPGA_IF_dalc_setPositiveCoPolarity(void);
int FS_FPGA_IF_dalc_restartAdaptiveBandwidth(void);
int FS_FPGA_IF_dalc_enableAdaptiveBandwidth_imm(void);
int FS_FPGA_IF_dalc_disableAdaptiveBandwidth_imm(void);
int FS_FPGA_IF_dalc_setLimitCycleCancellationHysteresis(uint32_t h);
int FS_FPGA_IF_dalc_setSetpoint(uint32_t value, uint32_t restart);
// The smallest gain exponent whose gain x 1.5 exceeds the desired gain.
int FS_FPGA_IF_dalc_setGain(double desired, double* actual);
int FS_FPGA_IF_dalc_setSampleTime_imm(double desired, double* actual);
int FS_FPGA_IF_dalc_configureDac(uint32_t address, uint32_t dacChannel, int dacType);
int FS_FPGA_IF_dalc_configureAdc(uint32_t address);
int FS_FPGA_IF_dalc_getCondition(uint32_t* flag31, uint32_t* flag30, uint32_t* value14, uint32_t* value0);

// ---- phase link
int FS_FPGA_phsLink_setModeInit(void);
int FS_FPGA_phsLink_setModeMaster(void);
int FS_FPGA_phsLink_setModeSlave(void);
int FS_FPGA_phsLink_isModeInit(void);
int FS_FPGA_phsLink_isModeMaster(void);
int FS_FPGA_phsLink_isModeSlave(void);
int FS_FPGA_phsLink_sendCommand(uint32_t command);
int FS_FPGA_phsLink_sendData(int length, const uint8_t* data);
int FS_FPGA_phsLink_receiveData(int maximum, uint8_t* buffer, int* count);
