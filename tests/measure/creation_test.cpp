// The engine's creation, observed once per process from the start: what
// the table holds before, what creation prints and takes from the pool,
// what it binds.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "core/zrmem.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/mode_config.h"
#include "tests/measure/fake_engine.h"

namespace {

// Filled once by Creation::SetUp before the first test runs and only read by the tests after that.
// The results that should come out as 0 start at -1, so an observation that was not made cannot
// pass for the right answer.
struct Observed {
    size_t boundBefore = 0;
    bool pnOffsetsEmptyBefore = false;
    int defaultIntResult = -1;
    double defaultDoubleResult = -1.0;
    const double* defaultPointerResult = nullptr;
    int defaultCalls = 0;
    std::string defaultDebug;
    std::string creationDebug;
    size_t poolBefore = 0;
    size_t poolAfterCreation = 0;
    int initResult = -1;
};
Observed observed;

// googletest runs the SetUp of a global environment before the first test. That is the moment at
// which the table can still be seen unbound, so what the tests can no longer observe themselves is
// recorded here, in the order it happens.
class Creation : public testing::Environment {
public:
    void SetUp() override
    {
        Observed& o = observed;
        o.boundBefore = automeasure_countBound();
        o.pnOffsetsEmptyBefore = Automeasure_configVCO_setPnOffsets == nullptr;

        // The counter is read before and after the default calls and only the difference is kept,
        // so calls made earlier in the process do not count.
        int callsBefore = Device_unregisteredFunctionCalls;
        {
            DebugCapture capture;
            float* trace = reinterpret_cast<float*>(&o);
            // One slot each for the return types int, double and pointer, so that the default
            // answer of each type is exercised. These are the three calls that defaultCalls has to
            // show.
            o.defaultIntResult = Automeasure_getPnTraceData(testDevice, &trace);
            o.defaultDoubleResult = Automeasure_configPN_getFrequency(testDevice);
            o.defaultPointerResult = Automeasure_config_getAutoFreqRange(testDevice);
            o.defaultDebug = capture.text();
        }
        o.defaultCalls = Device_unregisteredFunctionCalls - callsBefore;

        // The device has to be bound before measure_init: creation resets the configuration and
        // switches the mode, and both send calls through device slots. Everything about the
        // unbound table must therefore be observed above this line.
        fakeDevice_bind();
        // Read directly before and after measure_init, so the difference is what creation alone
        // took from the pool.
        o.poolBefore = zrmemAllocated;
        {
            DebugCapture capture;
            o.initResult = measure_init(testDevice);
            o.creationDebug = capture.text();
        }
        o.poolAfterCreation = zrmemAllocated;
    }
};
// Registered while the program's globals are initialised, before any test can run. googletest
// takes ownership of the object and deletes it.
testing::Environment* const creation = testing::AddGlobalTestEnvironment(new Creation);

// Passing the position of one match as the start of the next search turns a chain of finds into a
// check of their order.
size_t find(const std::string& text, const std::string& what, size_t from)
{
    return text.find(what, from);
}

}  // namespace

TEST(MeasureTable, BeforeCreationEverySlotIsUnboundAndDefaultsAnswerZero)
{
    EXPECT_EQ(observed.boundBefore, 0u);
    EXPECT_TRUE(observed.pnOffsetsEmptyBefore);
    EXPECT_EQ(observed.defaultIntResult, 0);
    EXPECT_EQ(observed.defaultDoubleResult, 0.0);
    EXPECT_EQ(observed.defaultPointerResult, nullptr);
    EXPECT_EQ(observed.defaultCalls, 3);
    EXPECT_NE(observed.defaultDebug.find("WARNING: Calling an unregistered device function!"), std::string::npos);
}

TEST(MeasureTable, NameTableHolds432UniqueSlotsAndOnlyOneStartsEmpty)
{
    // The count is asserted first because the last entry is read below by its fixed index, 431.
    ASSERT_EQ(AUTOMEASURE_OP_COUNT, 432u);
    std::set<std::string> names;
    int empty = 0;
    for (const OpInfo& op : automeasureOpTable) {
        names.insert(op.name);
        EXPECT_EQ(strncmp(op.name, "Automeasure_", 12), 0) << op.name;
        if (op.startsEmpty) {
            empty++;
            EXPECT_STREQ(op.name, "Automeasure_configVCO_setPnOffsets");
        }
    }
    // The set drops duplicates, so it reaches 432 only if no name occurs twice.
    EXPECT_EQ(names.size(), 432u);
    EXPECT_EQ(empty, 1);
    // First and last of the declaration order.
    EXPECT_STREQ(automeasureOpTable[0].name, "Automeasure_config_selectConfiguration");
    EXPECT_STREQ(automeasureOpTable[431].name, "Automeasure_configVCO_setPnOffsets");
}

TEST(MeasureTable, CreationBindsEveryBinderRowAndNothingElse)
{
    EXPECT_EQ(observed.initResult, 0);
    // The binder also holds rows of other tables, such as Device_initImmediate. Only those with
    // the 12-character prefix "Automeasure_" are counted, since only they can appear in
    // automeasure_countBound().
    size_t tableRows = 0;
    for (const AutomeasureBinding& row : automeasureBindings) {
        EXPECT_TRUE(row.holds()) << row.binding.name;
        if (strncmp(row.binding.name, "Automeasure_", 12) == 0) {
            tableRows++;
            const OpInfo* op = automeasure_findOp(row.binding.name);
            ASSERT_NE(op, nullptr) << row.binding.name;
            EXPECT_TRUE(op->bound()) << row.binding.name;
        }
    }
    // Each counted row was just found bound. An equal total therefore means that no slot outside
    // the binder's rows is bound.
    EXPECT_EQ(automeasure_countBound(), tableRows);
    // Two slots lead to the same function: a run can be started by either name.
    EXPECT_TRUE(Device_initImmediate == measure_startMeasurement);
    EXPECT_TRUE(Automeasure_preparePnMeas == measure_startMeasurement);
    EXPECT_TRUE(Automeasure_config_reset == config_reset);
    EXPECT_TRUE(Automeasure_config_setMeasurementMode == config_setMeasurementMode);
    // These slots stay on their default after creation, and a call to one of them is answered like
    // the calls recorded before it.
    for (const char* never : {"Automeasure_configBB_setMeasurementMethod", "Automeasure_getAmTraceData",
                              "Automeasure_getBbTraceData", "Automeasure_getPnTraceData"}) {
        const OpInfo* op = automeasure_findOp(never);
        ASSERT_NE(op, nullptr) << never;
        EXPECT_FALSE(op->bound()) << never;
    }
    EXPECT_TRUE(Automeasure_configVCO_setPnOffsets == configVCO_setPnOffsets);  // empty until creation
}

TEST(MeasureCreation, PrintsItsStepsInOrder)
{
    const std::string& d = observed.creationDebug;
    // Each search starts where the previous one matched, so a step printed too early is not found.
    // The ASSERTs keep npos from being used as a starting position.
    size_t a = find(d, "\tinitMeasurementConfiguration():\n", 0);
    ASSERT_NE(a, std::string::npos) << d;
    size_t b = find(d, "config_reset\n", a);
    ASSERT_NE(b, std::string::npos) << d;
    size_t c = find(d, "config_setMeasurementMode: PN / INTN: set path, PULSE is disabled\n", b);
    ASSERT_NE(c, std::string::npos) << d;
    EXPECT_NE(find(d, "configPN_setLoopBandwidth:  BW=1.0 Hz\n", c), std::string::npos) << d;
}

TEST(MeasureCreation, PresetsTheEngineState)
{
    // These values are read live and not from the snapshot, so the test relies on nothing having
    // changed them since creation.
    MeasData& m = meas_data;
    {
        // The measurement thread already exists at this point, and idle is shared with it under
        // stateMutex.
        std::lock_guard<std::mutex> state(m.stateMutex);
        EXPECT_EQ(m.idle, 1);
    }
    EXPECT_EQ(m.counterDivider, 16);
    EXPECT_EQ(m.searchResumeStep, 1.0);
    EXPECT_EQ(m.specDutPath, -1);
    EXPECT_EQ(m.specLoFrequency1, -1.0);
    EXPECT_EQ(m.specLoFrequency2, -1.0);
    EXPECT_EQ(m.specFftSize, 0);
    for (const LoopDesign* loop : {&m.loopA, &m.loopB}) {
        EXPECT_EQ(loop->R1, -1.0);
        EXPECT_EQ(loop->R2, -1.0);
        EXPECT_EQ(loop->wn, -1.0);
        EXPECT_EQ(loop->zeta, -1.0);
        EXPECT_EQ(loop->capacitor, -1);
    }
    EXPECT_EQ(m.stopRequested.load(), 0);
    EXPECT_EQ(measureFullPnWithEverything, 1);
    EXPECT_EQ(measurement_mode.load(), 0);
    EXPECT_EQ(configPNPtr, &configPN);
    EXPECT_TRUE(measure_threadExists());
}

TEST(MeasureCreation, TakesTheBuffersFromThePoolInOrderAndNothingLater)
{
    // The address of the first byte that creation took. All expected addresses below are counted
    // from here.
    const uint8_t* base = zrmemBuffer + observed.poolBefore;
    MeasData& m = meas_data;
    struct Buffer {
        const void* pointer;
        size_t bytes;
        const char* name;
    };
    // The rows stand in the order of allocation, and moving one makes every later address wrong.
    // Sizes are in bytes.
    const Buffer order[] = {
        {m.workTrace1, 328000, "workTrace1"},
        {m.workTrace2, 328000, "workTrace2"},
        {m.pnTrace, 328000, "pnTrace"},
        {m.imagTrace, 328000, "imagTrace"},
        {m.powerTrace, 328000, "powerTrace"},
        {m.offsetGrid, 328000, "offsetGrid"},
        {m.allanTau, 1200, "allanTau"},
        {m.allanSigma, 1200, "allanSigma"},
        {m.accumulators[0], 656000, "accumulators[0]"},
        {m.accumulators[1], 656000, "accumulators[1]"},
        {m.accumulators[2], 656000, "accumulators[2]"},
        {m.accumulators[3], 656000, "accumulators[3]"},
        {m.spurLevels, 4000, "spurLevels"},
        {m.spurFrequencies, 4000, "spurFrequencies"},
        {SPURS, 4000, "SPURS"},
        {ORIGINAL, 328000, "ORIGINAL"},
        {SMOOTHED, 328000, "SMOOTHED"},
        {__std, 328000, "__std"},
        {configPN.testSetItems, 1024, "testSetItems"},
        {configPN.testSetResults, 512, "testSetResults"},
    };
    // Each buffer must begin exactly where the one before it ended: workTrace1 at 0, workTrace2 at
    // 328000, pnTrace at 656000. The sizes are all multiples of 8, so without padding an aligned
    // start keeps every buffer aligned for doubles.
    size_t offset = 0;
    for (const Buffer& b : order) {
        EXPECT_EQ(static_cast<const uint8_t*>(b.pointer), base + offset) << b.name;
        offset += b.bytes;
    }
    for (int i = 0; i < MEAS_VCO_ARRAYS; i++) {
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.vcoArrays[i]), base + offset) << "vcoArrays " << i;
        offset += 4000;
    }
    const Buffer spec[] = {
        {m.specFrequencies, 40000, "specFrequencies"}, {m.specMean, 40000, "specMean"},
        {m.specSpectrum, 40000, "specSpectrum"},       {m.specSum, 40000, "specSum"},
        {m.specMagnitude1, 32768, "specMagnitude1"},   {m.specMagnitude2, 32768, "specMagnitude2"},
        {m.specBinOffsets, 65536, "specBinOffsets"},
    };
    for (const Buffer& b : spec) {
        EXPECT_EQ(static_cast<const uint8_t*>(b.pointer), base + offset) << b.name;
        offset += b.bytes;
    }
    // The buffers listed by name add up to 5883008 bytes. The remaining 56000 are the VCO arrays,
    // 14 of 4000 bytes each.
    EXPECT_EQ(offset, 5939008u);
    // The pool's own count must agree with the sum, which rules out a further buffer after the
    // last one listed.
    EXPECT_EQ(observed.poolAfterCreation - observed.poolBefore, 5939008u);

    // The records of doubles can hold them.
    for (const void* p : {static_cast<const void*>(m.accumulators[0]), static_cast<const void*>(m.accumulators[3]),
                          static_cast<const void*>(m.specBinOffsets), static_cast<const void*>(configPN.testSetItems),
                          static_cast<const void*>(configPN.testSetResults)})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);

    // A reset and a run take nothing more.
    Automeasure_config_reset(testDevice);
    // This test does not use the EngineTest fixture, so it installs and resets the blocking fake
    // itself.
    fakeRun_install();
    fakeRun.reset();
    // Released ahead of the start, because the fake would otherwise block and the wait below would
    // not return.
    fakeRun.releaseRun();
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    ASSERT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    EXPECT_EQ(zrmemAllocated, observed.poolAfterCreation);
}

TEST(MeasureCreation, BeforeAnyPublicationEveryTraceGetterIsEmpty)
{
    // The list copies the slots' current pointers, so it has to be built after creation has bound
    // them.
    for (int (*slot)(DeviceRecord*, float**) :
         {Automeasure_getPnSpectrumData, Automeasure_getPnSpectrumImagData, Automeasure_getPnSpectrumPowerData,
          Automeasure_getPnSpectrumFreq, Automeasure_getSpurData, Automeasure_getSpurFreq,
          Automeasure_getFunctionAVarianceSigma, Automeasure_getFunctionAVarianceTau, Automeasure_getBnSpectrumData}) {
        // Starts at null, so a non-null value afterwards shows that the getter itself set the
        // pointer.
        float* data = nullptr;
        EXPECT_EQ(slot(testDevice, &data), 0);
        EXPECT_NE(data, nullptr);
    }
    // Unlike the getters, which answer 0 with nothing published, the calculation answers with an
    // error code.
    EXPECT_EQ(Automeasure_calculateAVariance(testDevice), -327880);
}
