// The loop-filter design on the engine-level double (2,500 Hz/V).
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "measure/meas_records.h"
#include "measure/pn_loop.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

namespace {

// Computes loop filters from the gains set in SetUp and compares the parts chosen, the bandwidth
// and the debug text with known results. The design tries capacitor 4 first and falls back to 3
// for a channel whose resistors aren't accepted. Further tests cover the limits of that acceptance
// and the guard that keeps unusable values from reaching the device.
class LoopTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        p->kphiA = p->kphiB = 12000.0;
    }
    // A negative bandwidth asks for the automatic choice; a positive one is taken as the user's.
    int design(double bandwidth, std::string* debug)
    {
        int result = 0;
        *debug = debugOutputOf([&] { result = pn_measure_lock_calcLoopParams(d, bandwidth); });
        return result;
    }
};

// The bandwidth printed on the line that starts with the prefix.
double printedBandwidth(const std::string& debug, const std::string& prefix)
{
    const size_t line = debug.find(prefix);
    if (line == std::string::npos)
        return -1.0;
    // The offset of 3 below steps over "BW=". A result of -1.0 stands for missing text and matches
    // no bandwidth expected here.
    const size_t at = debug.find("BW=", line);
    return at == std::string::npos ? -1.0 : std::atof(debug.c_str() + at + 3);
}

TEST_F(LoopTest, AutomaticDesignOnTheLargestCapacitor)
{
    std::string debug;
    ASSERT_EQ(design(-1.0, &debug), 0) << debug;
    for (const LoopDesign* loop : {&meas_data.loopA, &meas_data.loopB}) {
        EXPECT_EQ(loop->capacitor, 4);
        EXPECT_NEAR(loop->R1, 99880.0, 0.5);
        EXPECT_NEAR(loop->R2, 1400.4, 0.05);
        EXPECT_NEAR(loop->wn, 70.01, 0.005);
        EXPECT_NEAR(loop->zeta, 0.461, 0.0005);
    }
    // The bandwidth the finished design reaches. It differs from the 10 Hz asked for, which is the
    // figure in the debug text.
    EXPECT_NEAR(p->loopBandwidth, 11.14, 0.005);
    EXPECT_DOUBLE_EQ(printedBandwidth(debug, "pn_measure_lock_calcLoopParams (AUTO)"), 10.0) << debug;
    // Valid on capacitor 4: capacitor 3 is never tried.
    EXPECT_EQ(debug.find("C=2200.0 nF"), std::string::npos) << debug;
}

TEST_F(LoopTest, AutomaticBandwidths)
{
    struct Case {
        double carrier;
        int reference;
        uint32_t selection;
        double bandwidth;
    };
    // The carrier sets the bandwidth: 40 Hz at 6 GHz, 10 at 1 GHz, 5 at 20 MHz. Reference 1 lowers
    // the 1 GHz value to 6, and selection 0 gives 10 at 6 GHz, where selection 1 gives 40.
    for (const Case& c : {Case{6e9, 0, 1, 40.0}, Case{1e9, 0, 1, 10.0}, Case{20e6, 0, 1, 5.0}, Case{1e9, 1, 1, 6.0},
                          Case{6e9, 0, 0, 10.0}}) {
        p->frequency = c.carrier;
        p->reference = c.reference;
        simDevice.referenceSelection = c.selection;
        std::string debug;
        // The return value is left out on purpose: the requested bandwidth is what counts here,
        // whether or not parts are found for it.
        design(-1.0, &debug);
        const char* line = c.selection == 0 ? "pn_measure_lock_calcLoopParams: LN MODE (AUTO)"
                                            : "pn_measure_lock_calcLoopParams (AUTO)";
        EXPECT_DOUBLE_EQ(printedBandwidth(debug, line), c.bandwidth) << c.carrier << " " << debug;
    }
    // A user bandwidth is taken as it is.
    std::string debug;
    design(25.0, &debug);
    EXPECT_DOUBLE_EQ(printedBandwidth(debug, "pn_measure_lock_calcLoopParams (USER SET)"), 25.0) << debug;
}

TEST_F(LoopTest, AcceptanceWindowAndTheResistorGuard)
{
    struct Case {
        double ohms;
        bool accepted;
    };
    // Both ends belong to the window; a tenth of an ohm beyond either is refused.
    for (const Case& c : {Case{297.0, true}, Case{101000.0, true}, Case{296.9, false}, Case{101000.1, false}})
        EXPECT_EQ(pn_loop_accepted(c.ohms), c.accepted) << c.ohms;

    struct Guard {
        double value;
        bool programmed;
        uint32_t ohms;
    };
    // Fractions are cut, so 1400.4 becomes 1400. -0.2 would be cut to 0 as well but is refused for
    // its sign. NaN and infinity have no defined conversion to an integer, so they must be caught
    // before it.
    for (const Guard& g : {Guard{1400.4, true, 1400}, Guard{0.0, true, 0}, Guard{-1.0 * 0.2, false, 0},
                           Guard{std::nan(""), false, 0}, Guard{std::numeric_limits<double>::infinity(), false, 0}}) {
        uint32_t ohms = 0;
        EXPECT_EQ(pn_loop_ohms(g.value, &ohms), g.programmed) << g.value;
        EXPECT_EQ(ohms, g.ohms) << g.value;
        fake_takeCalls();
        // A refused value returns -224 and makes no device call, so the resistor keeps its
        // setting.
        EXPECT_EQ(pn_loop_setResistance(d, 2, g.value), g.programmed ? 0 : -224);
        EXPECT_EQ(callsStartingWith(fake_takeCalls(), "Device_setResistance").size(), g.programmed ? 1u : 0u);
    }
}

TEST_F(LoopTest, AChannelBThatFailsOnCapacitor4LeavesChannelAsCapacitor)
{
    // 1200 times below channel A's gain, which pushes B's resistors out of the window on capacitor
    // 4.
    p->kphiB = 10.0;
    std::string debug;
    EXPECT_EQ(design(-1.0, &debug), 0) << debug;
    EXPECT_EQ(meas_data.loopA.capacitor, 4);
    EXPECT_NEAR(meas_data.loopA.R1, 99880.0, 0.5);
    EXPECT_EQ(meas_data.loopB.capacitor, 3);
    // The text reports the failed attempt on one capacitor; the design as a whole still returns 0.
    EXPECT_NE(debug.find(" NOT VALID\n"), std::string::npos) << debug;

    // Neither channel has a gain: no valid design, the values stay as the
    // reset left them.
    p->kphiA = p->kphiB = -1.0;
    // Overwrites the results of the design above, so values left untouched can be told from old
    // ones.
    meas_data.loopA = meas_data.loopB = LoopDesign{-1.0, -1.0, -1, -1.0, -1.0};
    EXPECT_EQ(design(-1.0, &debug), -1) << debug;
    EXPECT_NE(debug.find("ERROR: NOT VALID Parameters"), std::string::npos) << debug;
    EXPECT_EQ(meas_data.loopA.R1, -1.0);
    EXPECT_EQ(meas_data.loopB.R2, -1.0);
}

}  // namespace
