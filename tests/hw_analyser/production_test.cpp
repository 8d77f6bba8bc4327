// The generation-2 production test on the simulated board, on the fake
// clock: flash images, an external 10 MHz reference, a 1 Hz trigger on the
// external input and ADC noise of 4 counts pass every step; one fixture per
// fault fails its step and the verdict.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hw/analyser/tolv_adfpga.h"
#include "platform/clock.h"
#include "sim/adfpga_fvst.h"
#include "tests/hw_analyser/capture_fixture.h"
#include "tests/hw_analyser/oper_bits.h"
#include "tests/support/deadline.h"

namespace {

// Gaussian noise of a set sigma around mid-scale plus an offset, the same
// sequence for every run.
struct NoisyInput {
    double sigma = 4.0;
    double offset = 0.0;
};

uint16_t noisySample(int channel, uint64_t index, void* user)
{
    const auto* in = static_cast<const NoisyInput*>(user);
    uint64_t x = index * 2 + uint64_t(channel) + 1;
    auto uniform = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return (double(x >> 11) + 0.5) / 9007199254740992.0;
    };
    for (int i = 0; i < 4; i++)
        uniform();
    const double g = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    return uint16_t(std::lround(32768.0 + in->offset + in->sigma * g));
}

// The poll of the trigger step runs on the fake clock beside the status
// task: a sleep of the poll is held until the task has sent "dmafr" for
// the current arming, and a sleep past the trigger's time until the task
// has cleared the waiting bit, so the poll sees each trigger when it comes.
void holdForTheStatusTask(int64_t ns)
{
    const auto free = [ns] {
        if (!(OperBits::bits().load() & TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG))
            return true;
        const AdfpgaFvstState s = adfpgaFvst_state();
        return s.waits == s.armings && platform_realtime_ns() + ns < s.dueNs;
    };
    EXPECT_TRUE(test_waitUntil(free));
}

class ProductionTest : public CaptureTest {
protected:
    NoisyInput input;
    int64_t triggerPeriodNs = 1'000'000'000;
    SimReference reference = SimReference::Ref10MHz;

    void SetUp() override
    {
        CaptureTest::SetUp();
        OperBits::attach();
        std::string fpga(5000, '\0'), softcore(1300, '\0');
        for (size_t i = 0; i < fpga.size(); i++)
            fpga[i] = char(i * 13 + 1);
        for (size_t i = 0; i < softcore.size(); i++)
            softcore[i] = char(i * 7 + 2);
        root.write("/velmora/fpga/fpga_config.bin", fpga);
        root.write("/velmora/fpga/adfpga.srec", softcore);
    }
    void TearDown() override
    {
        TOLV_ADFPGA_abort(&board);
        TOLV_ADFPGA_2_stopProductionTest(false);
        simAdfpga_setSampleSource(sim, nullptr, nullptr);
        OperBits::detach();
        CaptureTest::TearDown();
    }

    std::string run()
    {
        simAdfpga_setExternalReference(sim, reference);
        simAdfpga_setSampleSource(sim, noisySample, &input);
        adfpgaFvst_setExternalPeriod(triggerPeriodNs);
        TOLV_ADFPGA_2_stopProductionTest(true);  // the final sleep ends at once
        platform_clock_setFakeSleepHook(holdForTheStatusTask);
        testing::internal::CaptureStdout();
        TOLV_ADFPGA_2_production_test(&board);
        std::string out = testing::internal::GetCapturedStdout();
        platform_clock_setFakeSleepHook(nullptr);
        return out;
    }

    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            n++;
        return n;
    }
    static double valueAfter(const std::string& text, const std::string& key)
    {
        const size_t at = text.find(key);
        return at == std::string::npos ? NAN : atof(text.c_str() + at + key.size());
    }
    static std::vector<double> periods(const std::string& text)
    {
        std::vector<double> out;
        for (size_t at = text.find("period: "); at != std::string::npos; at = text.find("period: ", at + 1))
            out.push_back(atof(text.c_str() + at + 8));
        return out;
    }
};

class ProductionNoReference : public ProductionTest {
protected:
    ProductionNoReference() { reference = SimReference::None; }
};

class ProductionFastTrigger : public ProductionTest {
protected:
    ProductionFastTrigger() { triggerPeriodNs = 500'000'000; }
};

class ProductionOffset : public ProductionTest {
protected:
    ProductionOffset() { input.offset = 200; }
};

}  // namespace

TEST_F(ProductionTest, EveryStepPassesOnAGoodBoard)
{
    const std::string out = run();
    EXPECT_NE(out.find("Programming Flash (Takes ca. 170 sec REV03 S25FL256S, 215 sec REV04 S25FL256L)\n"),
              std::string::npos);
    // Both references, the boot, the self test, the ADC inputs, the trigger.
    EXPECT_EQ(count(out, "\nPASSED\n"), 6) << out;
    EXPECT_EQ(count(out, "FAILED"), 0) << out;
    for (const char* key : {"mean_a = ", "mean_b = "})
        EXPECT_NEAR(valueAfter(out, key), 0.0, 0.2) << key;
    for (const char* key : {"std_a = ", "std_b = "}) {
        EXPECT_GE(valueAfter(out, key), 0.10) << key;
        EXPECT_LE(valueAfter(out, key), 0.22) << key;
    }
    const std::vector<std::string> items = takeItems();
    for (const char* item : {"dmafao100", "dmafbo100", "dmaft2056"})
        EXPECT_NE(std::find(items.begin(), items.end(), item), items.end()) << item;
    EXPECT_GE(count(out, "triggered! "), 2) << out;
    const std::vector<double> p = periods(out);
    ASSERT_FALSE(p.empty());
    for (double period : p)
        EXPECT_NEAR(period, 1.0, 0.02);
    EXPECT_NE(out.find("ADFPGA_2 Production Test PASSED :)\n"), std::string::npos) << out;
}

TEST_F(ProductionNoReference, WithoutTheReferenceTheLockFails)
{
    const std::string out = run();
    EXPECT_NE(out.find("ERROR LTC6950 locking timed out\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ADFPGA_2 Production Test FAILED :(\n"), std::string::npos) << out;
}

TEST_F(ProductionFastTrigger, ATwoHertzTriggerIsOutOfRange)
{
    const std::string out = run();
    EXPECT_NE(out.find("\nError: trigger period out of range (< 0.6 || > 1.5s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ADFPGA_2 Production Test FAILED :(\n"), std::string::npos);
}

TEST_F(ProductionOffset, AnOffsetInputFailsItsMean)
{
    const std::string out = run();
    EXPECT_NE(out.find("ERROR: mean_a out of range (> 6.0)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ADFPGA_2 Production Test FAILED :(\n"), std::string::npos);
}
