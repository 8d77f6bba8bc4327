// A scripted level model behind the AN/FN modes' IF-level seam: it keeps
// the attenuator, preamplifier and gain state it is given, answers the
// statistics from the test's rule, and logs every call ("att2(30, 30)",
// "preamp(1, on)", "gain(10)", "measure(3, 0)", "balance(1, 1)",
// "setting(2)", "diag", "low"); and the fixture of the AN and FN runs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "measure/an_measure.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

struct NoiseLevelScript final : NoiseIfLevel {
    struct State {
        uint32_t att[2][2] = {};  // [attenuator - 1][channel]
        unsigned preamp = 0;  // bit 0 preamplifier 1, bit 1 preamplifier 2
        unsigned gainDb = 0;
        bool second = true;  // the IF setting last selected
    };
    State state;
    bool lowPath = false;
    // The level of a channel in dBFS (mean amplitudes 10^(level / 20)) ...
    std::function<double(const State&, int channel)> level;
    // ... or the statistics at a gain, changed per IF setting.
    std::function<AmStatistics(unsigned gainDb)> statistics;
    std::function<void(bool second, AmStatistics&)> perSetting;
    int failAt = 0;  // the measure call (from 1) that fails
    int failure = 0;
    int measures = 0;
    int lowCount = 0;
    std::vector<std::string> calls;

    void setAttenuation(int attenuator, uint32_t a, uint32_t b) override
    {
        state.att[attenuator - 1][0] = a;
        state.att[attenuator - 1][1] = b;
        log("att" + std::to_string(attenuator) + "(" + std::to_string(a) + ", " + std::to_string(b) + ")");
    }
    void setPreamplifier(int index, bool on) override
    {
        const unsigned bit = 1u << (index - 1);
        state.preamp = on ? state.preamp | bit : state.preamp & ~bit;
        log("preamp(" + std::to_string(index) + (on ? ", on)" : ", off)"));
    }
    void setGain(unsigned db) override
    {
        state.gainDb = db;
        log("gain(" + std::to_string(db) + ")");
    }
    bool dutLowPath() override { return lowPath; }
    int measure(int stage, float threshold, AmStatistics* out) override
    {
        log("measure(" + std::to_string(stage) + ", " + number(threshold) + ")");
        if (++measures == failAt)
            return failure;
        AmStatistics s;
        if (statistics) {
            s = statistics(state.gainDb);
        } else if (level) {
            s.meanA = s.peakA = float(std::pow(10.0, level(state, 0) / 20.0));
            s.meanB = s.peakB = float(std::pow(10.0, level(state, 1) / 20.0));
        }
        if (perSetting)
            perSetting(state.second, s);
        *out = s;
        return 0;
    }
    int balance(float a, float b) override
    {
        log("balance(" + number(a) + ", " + number(b) + ")");
        return 0;
    }
    void selectSetting(bool second) override
    {
        state.second = second;
        log(second ? "setting(2)" : "setting(1)");
    }
    void diagnosisPath() override { log("diag"); }
    void powerLow() override
    {
        lowCount++;
        log("low");
    }

    // The calls of one attenuator.
    std::vector<std::string> attenuatorCalls(int attenuator) const
    {
        const std::string prefix = "att" + std::to_string(attenuator) + "(";
        std::vector<std::string> kept;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                kept.push_back(c);
        return kept;
    }

private:
    void log(const std::string& call) { calls.push_back(call); }
    static std::string number(double v)
    {
        char text[32];
        snprintf(text, sizeof text, "%g", v);
        return text;
    }
};

// ---- the AN and FN runs on the engine-level double: the mode selected,
// its record at a 1 GHz carrier without search, spur omission or
// smoothing, one average of 10 correlations, constant bins, logging off.
template <int Mode, int (*Entry)(DeviceRecord*)>
class NoiseRunTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        ASSERT_EQ(Automeasure_config_setMeasurementMode(d, Mode), 0);
        p = configPNPtr;
        p->autoFrequency = 0;
        p->frequency = 1e9;
        p->spurOmission = 0;
        p->smoothing = 0;
        p->iterations = 1;
        p->correlations = 10;
        simDevice.fdConstant = true;
        simDevice.fdBin[0] = 3e-4f;
        simDevice.fdBin[1] = 4e-4f;
        simDevice_setLogging(false);
        fake_takeCalls();
    }
    void TearDown() override
    {
        meas_data.stopRequested.store(0);
        SimEngineTest::TearDown();
    }
    int run()
    {
        int result = 0;
        debug = debugOutputOf([&] { result = Entry(d); });
        return result;
    }
    bool tracesFinite()
    {
        for (int i = 0; i < meas_data.pointCount; i++)
            if (!std::isfinite(meas_data.pnTrace[i]) || !std::isfinite(meas_data.imagTrace[i]))
                return false;
        return meas_data.pointCount > 0;
    }
    std::string debug;
};

// The largest distance of a decade's mean of the trace from the profile,
// from 100 Hz to 10 MHz (NaN when a decade has no finite point or a point
// is not finite).
inline double worstDecadeError(const std::function<double(double)>& profileDbc)
{
    double worst = 0.0;
    for (double decade = 100.0; decade < 1e7; decade *= 10.0) {
        double sum = 0.0;
        int n = 0;
        for (int i = 0; i < meas_data.pointCount; i++) {
            const double f = meas_data.offsetGrid[i];
            if (f < decade || f >= decade * 10.0)
                continue;
            if (!std::isfinite(meas_data.pnTrace[i]))
                return NAN;
            sum += meas_data.pnTrace[i] - profileDbc(f);
            n++;
        }
        if (n == 0)
            return NAN;
        worst = std::max(worst, std::fabs(sum / n));
    }
    return worst;
}

inline AmStatistics steadyStatistics(float amplitude, float offset)
{
    AmStatistics s;
    s.meanA = s.meanB = s.peakA = s.peakB = amplitude;
    s.offsetA = s.offsetB = offset;
    return s;
}
