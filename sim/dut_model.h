// The simulated DUT's view of one analyser channel (X = A or B): what the
// boards' models decode from the frames the firmware sends them. The
// analog board's model (sim/analog_board) writes the path, loop and gain
// fields; the synthesiser boards' models write the LO fields.
#pragma once

struct DutChannelState {
    // Local oscillators in Hz (0 when unused) and the FM sensitivity of
    // the reference's tune input in Hz/V.
    double lo1Hz = 0.0;
    double lo2Hz = 0.0;
    double fmSensitivityHzPerV = 0.0;
    // The DUT path's mixer: its harmonic h (0: no mixer; 2 on the 20-40 GHz
    // path, whose plans put LO1 at half the frequency; else 1), and whether
    // the second mixer takes LO2.
    int mixerHarmonic = 0;
    bool secondMixerOnLo2 = false;
    // The tune voltage V_X of the reference in use, and whether the loop
    // drives it (else the calibration source does).
    double tuneVoltage = 0.0;
    bool loopClosed = false;
    // Loop filter: R1-R3 in ohm, the capacitor number (-1: no valid
    // selection) and the acquisition helper's voltage.
    double r1Ohm = 0.0;
    double r2Ohm = 0.0;
    double r3Ohm = 0.0;
    int capacitor = -1;
    double helperVoltage = 0.0;
    double ifGainDb = 0.0;
    int attenuator1Steps = 0;  // a1, the DAT-31
    int attenuator2Steps = 0;  // a2, the ADRF5720
    int preampStages = 0;
    int counterDivider = 1;
    int prescaler = 1;  // the DUT prescaler p
};
