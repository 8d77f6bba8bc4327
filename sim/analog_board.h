// The analog boards' model on the simulated instrument: one record per
// channel on the board's ten bus addresses (base 0xA0 for A, 0xB0 for B,
// + 0..9). It keeps what the chips were last sent and decodes it into the
// channel's DutChannelState:
//   +0 the 72-bit control register (bit n in byte n / 8): preamplifier
//      stages, IF gain, counter divider and prescaler, tune source,
//      capacitor, tune multiplexer input, the DUT path's mixer and LO2;
//   +3/+4/+5 the AD5293 chains: clamp pair, R3 and the helper voltage,
//      R1 and R2 (R3's shutdown bit switches the acquisition path);  +7 the AD5760 (DUT tune voltage);  +8/+9 the attenuators.
// The DUT tune output (the AD5760's voltage while register bit 26 is set,
// else 0 V) goes to the DUT model, whose tunable carrier follows it.
// It answers the two AD7940s: +1 the power detector with the code that the
// calibration's reset defaults turn into the DUT power, +6 the tune ADC
// with the voltage of its multiplexer input. The 4A and the 4B model differ
// in the clamp formula and SW4.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>

#include "sim/dut_model.h"
#include "sim/sim_model.h"

constexpr int SIM_ALG_CHIPS = 10;
constexpr int SIM_ALG_REGISTER_BYTES = 9;
constexpr int SIM_ALG_NO_CODE = -1;

struct SimAnalogBoard {
    std::mutex mutex;
    bool rev4B = false;
    uint8_t base = 0xA0;
    DutChannelState channel;
    uint8_t image[SIM_ALG_REGISTER_BYTES] = {};     // the register's outputs
    uint8_t shifting[SIM_ALG_REGISTER_BYTES] = {};  // while a frame shifts in
    uint16_t wipers[6] = {512, 512, 512, 512, 512, 512};  // pots 1..6, midscale at power-up
    bool shutdown[6] = {true, true, true, true, true, true};  // until a normal-mode command
    uint32_t dutTuneCode = 0;     // the AD5760's output code
    uint32_t dutTunePending = 0;  // written, not loaded yet
    double loopTuneVoltage = 0.0;  // V_X while the loop drives it
    // The detector's input; NaN: the simulated DUT's power (none while off).
    double dutPowerDbm = std::numeric_limits<double>::quiet_NaN();
    int codes[SIM_ALG_CHIPS];  // a code a test set for an ADC: it wins
    int frames[SIM_ALG_CHIPS] = {};
    // the open frame
    int offset = -1;
    uint8_t bytes[16] = {};
    int length = 0;
    uint16_t answer = 0;
    SimAnalogBoard()
    {
        for (int& c : codes)
            c = SIM_ALG_NO_CODE;
    }
};

// The record of channel 0 (A) or 1 (B); NULL when no analog board is fitted.
SimAnalogBoard* simAnalogBoard_attached(int channel);
DutChannelState simAnalogBoard_channel(SimAnalogBoard* model);
// ---- knobs
// The synthesiser models' part of the channel.
void simAnalogBoard_setLo(SimAnalogBoard* model, double lo1Hz, double lo2Hz, double fmHzPerV);
// V_X while the loop is closed (the calibration source sets it otherwise).
void simAnalogBoard_setLoopTuneVoltage(SimAnalogBoard* model, double volts);
// The DUT power the detector sees in place of the simulated DUT's (NaN:
// the DUT's again).
void simAnalogBoard_setDutPower(SimAnalogBoard* model, double dBm);
// A code the ADC at offset 1 or 6 answers whatever the model says;
// SIM_ALG_NO_CODE gives the model's answer back.
void simAnalogBoard_setCode(SimAnalogBoard* model, int offset, int code);
// ---- what the model keeps
int simAnalogBoard_bit(SimAnalogBoard* model, int n);
int simAnalogBoard_tuneInput(SimAnalogBoard* model);
double simAnalogBoard_dutTuneVoltage(SimAnalogBoard* model);
// The clamp voltages: 0 positive (pot 5), 1 negative (pot 6).
double simAnalogBoard_clampVoltage(SimAnalogBoard* model, int which);
int simAnalogBoard_frames(SimAnalogBoard* model, int offset);

// The codes the ADCs answer for a voltage (the tune ADC's divider) and for
// a DUT power (the detector under the reset calibration).
uint16_t simAnalogBoard_tuneCode(double volts);
uint16_t simAnalogBoard_detectorCode(double dBm);

// The row kinds: 4A boards, and the 4B code's boards (4B, 4C, 4D).
extern const SimModelKind simAnalogBoard4A_model;
extern const SimModelKind simAnalogBoard4B_model;
