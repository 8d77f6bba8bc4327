/*
 * Turns tuning sensitivity and phase-detector gain into the capacitor, R1 and R2 of each channel's
 * loop. pn_measure_lock_calcLoopParams forms the loop gain K and picks bandwidth and damping, then
 * designChannel fits channel A and, if that worked, channel B from where A ended. The channels are
 * thus not independent: A's result also becomes the configured bandwidth, from which B's fallback
 * starts. Resistances reach the device through pn_loop_setResistance, which refuses unusable
 * values.
 */
#include "measure/pn_loop.h"

#include <cmath>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double DESIGN_LOW = 300.0;
constexpr double DESIGN_HIGH = 100000.0;
// The acceptance window is 1 % wider than the design limits, so a resistor fitted to exactly 300
// or 100000 ohm is not refused because of rounding.
constexpr double ACCEPT_LOW = 297.0;
constexpr double ACCEPT_HIGH = 101000.0;
constexpr double R2_LIMIT = 200000.0;
// Taken off each accepted resistor before it is stored. The smallest accepted value, 297 ohm, is
// stored as 177 ohm.
constexpr double WIPER_OHMS = 120.0;
constexpr int ERROR_CAPACITOR = 2;

// Where a channel's search stands; channel B goes on from where A ended.
struct Search {
    int capacitor;
    double wn;
    double zeta;
};

void printError(const Search& s, double sens, double kphi)
{
    const LoopDesign& a = meas_data.loopA;
    printd("pn_measure_lock_calcLoopParams: ERROR: NOT VALID Parameters: Boards (1C,2B,2C,2D): sens=%.1f Hz/V, "
           "Kphi=%.5f C=%.1f nF  R1=%.1f R2=%.1f   BW=%.1f Hz  Zeta==%.1f\n",
           sens, kphi, pn_loop_capacitor(s.capacitor) * 1e9, a.R1, a.R2, s.wn / 6.28, s.zeta);
}

// One channel's search over capacitors 4 and 3; true when it stored values.
bool designChannel(Search& s, int channel, double K, double sensA, double kphiA)
{
    LoopDesign& own = channel == 1 ? meas_data.loopA : meas_data.loopB;
    for (;;) {
        const double C = pn_loop_capacitor(s.capacitor);
        double wn = s.wn;
        // With K = 628.3 (0.1 V/rad and 1000 Hz/V), 10 Hz, damping 0.5 and 9.4 uF, wn is 62.83
        // rad/s, which gives R1 of about 16931 ohm and R2 of about 1693 ohm.
        double R1 = K / (wn * wn * C);
        double R2 = 2.0 * s.zeta / (wn * C);
        // With capacitor 4, an R1 of 150 ohm or less is not corrected, because capacitor 3 raises
        // it about 4.3 times. Otherwise wn is lowered until R1 is 300 ohm: 200 ohm needs a factor
        // of 0.816.
        if (R1 < DESIGN_LOW && (2.0 * R1 > DESIGN_LOW || s.capacitor == 3)) {
            wn *= std::sqrt(R1 / DESIGN_LOW);
            R2 = 2.0 * s.zeta / (wn * C);
            if (R2 > DESIGN_HIGH)
                wn *= R2 / DESIGN_HIGH;
            R1 = K / (wn * wn * C);
            if (R2 < DESIGN_LOW) {
                // R2 is lifted to 300 ohm by raising the damping, because changing wn would move
                // R1 as well.
                s.zeta = DESIGN_LOW * wn * C / 2.0;
                R2 = DESIGN_LOW;
            }
        }
        // A larger wn brings R1 down with its square: 400000 ohm doubles wn and halves R2.
        if (R1 > DESIGN_HIGH) {
            wn *= std::sqrt(R1 / DESIGN_HIGH);
            R2 = 2.0 * s.zeta / (wn * C);
            if (R2 > DESIGN_HIGH)
                wn *= R2 / DESIGN_HIGH;
            R1 = K / (wn * wn * C);
        }
        if (R2 > DESIGN_HIGH && R2 < R2_LIMIT) {
            wn *= std::sqrt(R1 / DESIGN_HIGH);
            R1 = K / (wn * wn * C);
            R2 = 2.0 * s.zeta / (wn * C);
        }
        s.wn = wn;
        printd(channel == 1 ? "pn_measure_lock_calcLoopParams:  Parameters: CH%d (): C=%.1f nF  R1=%.1f R2=%.1f   "
                              "BW=%.1f Hz  Zeta==%.1f --> "
                            : "pn_measure_lock_calcLoopParams:  Parameters: CH%d ():  C=%.1f nF  R1=%.1f R2=%.1f   "
                              "BW=%.1f Hz  Zeta==%.1f --> ",
               channel, C * 1e9, R1, R2, wn / 6.28, s.zeta);
        if (pn_loop_accepted(R1) && pn_loop_accepted(R2)) {
            printd(" VALID\n");
            own.R1 = R1 - WIPER_OHMS;
            own.R2 = R2 - WIPER_OHMS;
            own.capacitor = s.capacitor;
            if (channel == 1) {
                // The bandwidth really reached by channel A replaces the wanted one. The lock's
                // retry and channel B's fallback both read it.
                configPNPtr->loopBandwidth = wn / TWO_PI;
                meas_data.loopB.capacitor = s.capacitor;
            }
            // Recomputed from the stored resistors, so these two fields describe the loop after
            // the wiper resistance was taken off and not the ideal design.
            own.wn = std::sqrt(K / own.R1 / C);
            own.zeta = own.wn * own.R2 * C / 2.0;
            return true;
        }
        printd(" NOT VALID\n");
        // Undoes the changes to wn before the next capacitor is tried. For channel B the
        // configured bandwidth is by now the one channel A ended with.
        s.wn = TWO_PI * configPNPtr->loopBandwidth;
        // Channel A's failure moves both channels to the next capacitor;
        // channel B's only its own, since A's values are fitted for A's.
        own.capacitor = s.capacitor - 1;
        if (channel == 1)
            meas_data.loopB.capacitor = s.capacitor - 1;
        // The search goes from capacitor 4 to 3 and then gives up. If channel A ended on 3,
        // channel B tries just that one.
        if (s.capacitor - 1 == 3) {
            s.capacitor = 3;
            continue;
        }
        s.capacitor = ERROR_CAPACITOR;
        printError(s, sensA, kphiA);
        return false;
    }
}

}  // namespace

double pn_loop_capacitor(int number)
{
    switch (number) {
    case 1: return 10e-9;
    case 2: return 47e-9;
    case 3: return 2.2e-6;
    case 4: return 9.4e-6;
    default: return 0.0;
    }
}

bool pn_loop_accepted(double ohms)
{
    // NaN fails both comparisons and so is refused.
    return ohms >= ACCEPT_LOW && ohms <= ACCEPT_HIGH;
}

bool pn_loop_ohms(double value, uint32_t* ohms)
{
    if (!std::isfinite(value) || value < 0.0)
        return false;
    *ohms = meas_saturate<uint32_t>(value);
    return true;
}

int pn_loop_setResistance(DeviceRecord* device, int which, double ohms)
{
    uint32_t value = 0;
    if (!pn_loop_ohms(ohms, &value)) {
        printd("pn_loop_setResistance: R%d=%.1f refused\n", which, ohms);
        return -224;
    }
    return Device_setResistance(device, which, value);
}

int pn_measure_lock_calcLoopParams(DeviceRecord* device, double bandwidth)
{
    PnConfig* p = configPNPtr;
    double sensA, sensB;
    // Reference 4 uses the stored sensitivities. Otherwise each board must be selected before its
    // sensitivity is read, and A is selected again afterwards.
    if (p->reference == 4) {
        sensA = p->referenceSensA;
        sensB = p->referenceSensB;
    } else {
        Device_selectPhaseNoiseAlgBoardA(device);
        sensA = Device_getFmSensitivity(device);
        Device_selectPhaseNoiseAlgBoardB(device);
        sensB = Device_getFmSensitivity(device);
        Device_selectPhaseNoiseAlgBoardA(device);
    }
    // The configured Kphi is an ADC code here and is converted to volts. Pulse mode below uses the
    // configured number directly as volts.
    const double kphiA = adc2absvolt(meas_saturate<uint32_t>(p->kphiA));
    const double kphiB = adc2absvolt(meas_saturate<uint32_t>(p->kphiB));
    double KA = kphiA * sensA * TWO_PI;
    double KB = kphiB * sensB * TWO_PI;
    double zeta = 0.5;
    if (configPN.pulse) {
        // A sensitivity of 1000 Hz/V gives about 25 Hz. A positive bandwidth from the caller
        // replaces it.
        p->loopBandwidth = std::sqrt(sensA * 6.28 / 10.0);
        if (bandwidth > 0)
            p->loopBandwidth = bandwidth;
        KA = p->kphiA * sensA * TWO_PI;
        KB = p->kphiB * sensB * TWO_PI;
        zeta = 0.7;
        printd("pn_measure_lock_calcLoopParams (PULSED): A: Desired sens=%.1f Hz/V, Kphi=%.5f   BW=%.1f Hz  "
               "Zeta==%.1f\n",
               sensA, p->kphiA, p->loopBandwidth, zeta);
        printd("pn_measure_lock_calcLoopParams (PULSED): B: Desired sens=%.1f Hz/V, Kphi=%.5f   BW=%.1f Hz  "
               "Zeta==%.1f\n",
               sensB, p->kphiB, p->loopBandwidth, zeta);
    } else if (bandwidth > 0) {
        p->loopBandwidth = bandwidth;
        printd("pn_measure_lock_calcLoopParams (USER SET): A: sens=%.1f Hz/V, Kphi=%.5f   BW=%.1f Hz  Zeta==%.1f  "
               "K=%.1f\n",
               sensA, kphiA, p->loopBandwidth, zeta, KA);
        printd("pn_measure_lock_calcLoopParams (USER SET): B: sens=%.1f Hz/V, Kphi=%.5f   BW=%.1f Hz  Zeta==%.1f  "
               "KB=%.1f\n",
               sensB, kphiB, p->loopBandwidth, zeta, KB);
    } else {
        // Later lines override earlier ones, so their order is the priority. At 20 MHz with
        // reference 1 the value goes 40, 10, 5 and ends at 6 Hz; an internal reference selection
        // of 0 sets 10 Hz after all of them.
        p->loopBandwidth = 40.0;
        if (p->frequency < 5e9)
            p->loopBandwidth = 10.0;
        if (p->frequency < 50e6)
            p->loopBandwidth = 5.0;
        if (p->reference == 1)
            p->loopBandwidth = 6.0;
        if (Device_getInternalReferenceSelection(device) == 1)
            printd("pn_measure_lock_calcLoopParams (AUTO): A: sens=%.1f Hz/V, Kphi=%.5f   BW=%.1f Hz  Zeta==%.1f\n",
                   sensA, kphiA, p->loopBandwidth, zeta);
        if (Device_getInternalReferenceSelection(device) == 0) {
            p->loopBandwidth = 10.0;
            printd("pn_measure_lock_calcLoopParams: LN MODE (AUTO): A: sens=%.1f Hz/V, Kphi=%.5f   BW=%.1f Hz  "
                   "Zeta==%.1f\n",
                   sensA, kphiA, p->loopBandwidth, zeta);
        }
    }

    Search s{4, TWO_PI * p->loopBandwidth, zeta};
    const bool validA = designChannel(s, 1, KA, sensA, kphiA);
    bool validB = false;
    // Channel B is designed only after A succeeded, because it continues with the capacitor, wn
    // and damping that A's search left in s.
    if (validA)
        validB = designChannel(s, 2, KB, sensA, kphiA);
    else
        printError(s, sensA, kphiA);
    return validA && validB ? 0 : -1;
}
