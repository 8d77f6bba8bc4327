/*
 * Checks the global table of device operations, whose slots are function pointers that a model
 * binds, together with the fakes that can fill them. An unbound slot is either null or holds a
 * default that returns zero and counts the call. Fakes return scripted results and write each
 * logged call as text, which the tests take out and compare. Bindings, results and log are global,
 * so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_table.h"
#include "device/recovery.h"
#include "measure/automeasure_table.h"
#include "tests/support/op_fakes.h"

namespace {

// Resets on both sides: before, so that a test doesn't depend on what ran earlier, and after, so
// that later suites don't find its bindings.
struct DeviceTable : ::testing::Test {
    void SetUp() override
    {
        device_table_reset();
        fake_reset();
    }
    void TearDown() override
    {
        device_table_reset();
        fake_reset();
    }
};

TEST_F(DeviceTable, StartValuesAndTheDefault)
{
    // Every slot is unbound at the start; only the EMPTY ones are NULL.
    for (const OpInfo& op : deviceOpTable)
        EXPECT_FALSE(op.bound()) << op.name;
    // A slot that starts empty has to be tested before it is called, whereas one with a default
    // can be called while unbound.
    EXPECT_EQ(Device_disableAlcLownoise, nullptr);
    EXPECT_NE(Device_abort, nullptr);
    EXPECT_TRUE(device_findOp("Device_disableAlcLownoise")->startsEmpty);
    EXPECT_FALSE(device_findOp("Device_abort")->startsEmpty);
    EXPECT_EQ(device_countBound(), 0u);

    // The default gives the zero value of its type and counts each call.
    DeviceRecord* d = Device_create();
    EXPECT_EQ(Device_abort(d), 0);
    EXPECT_EQ(Device_getBatteryVoltage(d), 0.0f);
    EXPECT_EQ(Device_getName(d), nullptr);
    EXPECT_EQ(Device_periodic(d, 1, 1), 0);
    // One counter serves the defaults of all four slots called above, whatever their return types.
    EXPECT_EQ(Device_unregisteredFunctionCalls, 4);
}

TEST_F(DeviceTable, NameTableListsEverySlotOnce)
{
    std::set<std::string> names;
    for (const OpInfo& op : deviceOpTable) {
        EXPECT_EQ(std::strncmp(op.name, "Device_", 7), 0) << op.name;
        names.insert(op.name);
    }
    // The set drops repeated names, so it reaches this size only with that many different ones.
    EXPECT_EQ(names.size(), DEVICE_OP_COUNT);
    EXPECT_EQ(device_findOp("Device_setNothing"), nullptr);
}

TEST_F(DeviceTable, BindingAndReset)
{
    // A model's own function, here the generated fake answering 7.
    static constexpr OpBinding table[] = {OP_BIND(Device_getSourceIndexMax, fake::Device_getSourceIndexMax)};
    op_bindAll(table);
    fake_setResult(Device_getSourceIndexMax, 7);
    EXPECT_TRUE(isBound(Device_getSourceIndexMax));
    EXPECT_TRUE(device_findOp("Device_getSourceIndexMax")->bound());
    EXPECT_EQ(device_countBound(), 1u);

    // A model's own binding survives the mandatory ones; the other two get
    // the default source index 1.
    Device_registerMandatoryFunctions();
    EXPECT_EQ(Device_getSourceIndexMax(&device), 7);
    EXPECT_EQ(Device_getSourceIndexMin(&device), 1);
    EXPECT_EQ(Device_getDefaultSourceIndex(&device), 1);
    EXPECT_EQ(device_countBound(), 3u);
    // Stays 0 because the three slots called above were all bound, so no call reached a default.
    EXPECT_EQ(Device_unregisteredFunctionCalls, 0);
    // Only the fake writes to the log; the two functions bound as mandatory ones leave no entry.
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_getSourceIndexMax()"});

    device_table_reset();
    EXPECT_EQ(device_countBound(), 0u);
    EXPECT_FALSE(isBound(Device_getSourceIndexMax));
}

TEST_F(DeviceTable, FallbackDeviceBindsOnlyItsName)
{
    DeviceRecord* d = Device_create();
    // Returns the record it was given and binds a single slot, so the other operations keep their
    // unbound behaviour.
    EXPECT_EQ(recovery_device_init(d), d);
    EXPECT_TRUE(isBound(Device_getName));
    EXPECT_STREQ(Device_getName(d), "DEVICE");
    EXPECT_EQ(device_countBound(), 1u);
}

}  // namespace

namespace {

TEST_F(DeviceTable, EverySlotOfBothTablesHasItsFake)
{
    // Equal totals together with the name lookups below rule out both a slot without a fake and a
    // surplus fake.
    EXPECT_EQ(fakeOps.size(), DEVICE_OP_COUNT + AUTOMEASURE_OP_COUNT);
    for (const OpInfo& op : deviceOpTable)
        EXPECT_NE(fake_findName(op.name), nullptr) << op.name;
    for (const OpInfo& op : automeasureOpTable)
        EXPECT_NE(fake_findName(op.name), nullptr) << op.name;
    fake_bindAll();
    for (const FakeOp& op : fakeOps)
        EXPECT_TRUE(op.holds()) << op.name;
    EXPECT_EQ(device_countBound(), DEVICE_OP_COUNT);
    EXPECT_EQ(automeasure_countBound(), AUTOMEASURE_OP_COUNT);
    // fake_bindAll() filled the automeasure table too, so its slots are emptied here and don't
    // leak into later tests.
    op_resetAll(std::span(automeasureOpTable));
}

TEST_F(DeviceTable, FakesLogTheirArgumentsAndReturnTheScriptedResult)
{
    fake_bind(Device_periodic);
    // The optional second argument scripts the result at once; without it the fake returns the
    // zero value of its type until fake_setResult() is called.
    fake_bind(Device_setCounterTimeout, -5);
    fake_bind(Device_setListFrequency);
    fake_bind(Device_getFlatnessAbsolutePath);
    fake_bind(Device_getListPower);
    fake_bind(Automeasure_configPN_getOffsetMin, 2.5);
    fake_bind(Automeasure_getPnTraceData);
    DeviceRecord* d = Device_create();

    // The typed default until a result is scripted; the device record is
    // not logged.
    EXPECT_EQ(Device_periodic(d, 3, 250), 0);
    EXPECT_EQ(Device_getListPower(d, 4), nullptr);
    fake_setResult(Device_periodic, -222);
    EXPECT_EQ(Device_periodic(d, 1, 2), -222);
    // The fake hands back this very address, so the variable has to live until the call below.
    ZrPower level = -3.5f;
    fake_setResult(Device_getListPower, &level);
    EXPECT_EQ(Device_getListPower(d, 0), &level);

    const ZrTime seconds = 0.2;
    // Arguments passed by pointer are logged by the value they point to, so the entry reads 0.2
    // and not an address.
    EXPECT_EQ(Device_setCounterTimeout(d, &seconds), -5);
    ZrFrequency f{1000, 0};
    Device_setListFrequency(d, 1, &f);
    // This sets the top bit of the 64-bit fraction. The log adds the fraction in hexadecimal when
    // it isn't zero and leaves it out otherwise, as the first two frequency entries show.
    f.fraction = 0x8000000000000000u;
    Device_setListFrequency(d, 2, &f);
    Device_setListFrequency(d, 3, nullptr);
    // An output buffer appears in the log as ptr, while the input string before it is quoted in
    // full.
    char path[DEVICE_FILE_PATH_SIZE] = "";
    Device_getFlatnessAbsolutePath(d, "flat.csv", path);
    EXPECT_EQ(Automeasure_configPN_getOffsetMin(d), 2.5);
    float* trace = nullptr;
    Automeasure_getPnTraceData(d, &trace);
    const std::vector<std::string> expected = {
        "Device_periodic(3, 250)",
        "Device_getListPower(4)",
        "Device_periodic(1, 2)",
        "Device_getListPower(0)",
        "Device_setCounterTimeout(0.2)",
        "Device_setListFrequency(1, 1000)",
        "Device_setListFrequency(2, 1000+0x8000000000000000)",
        "Device_setListFrequency(3, null)",
        "Device_getFlatnessAbsolutePath(\"flat.csv\", ptr)",
        "Automeasure_configPN_getOffsetMin()",
        "Automeasure_getPnTraceData(ptr)",
    };
    // fake_takeCalls() empties the log as it returns it, which the next line confirms.
    EXPECT_EQ(fake_takeCalls(), expected);
    EXPECT_TRUE(fake_calls().empty());
    EXPECT_EQ(Device_unregisteredFunctionCalls, 0);
    op_resetAll(std::span(automeasureOpTable));
}

TEST_F(DeviceTable, ProfileRowsBindWithResultsAndCanStayOutOfTheLog)
{
    // A row names a slot, its result and whether calls are logged. The first row turns logging
    // off; the second leaves the flag out and is logged.
    static constexpr FakeRow rows[] = {
        {&Device_isAnalyzer, {.integer = 1}, false},
        {&Device_getTemperatureMax, {.real = 0.5}},
    };
    fake_bindRows(rows);
    EXPECT_EQ(Device_isAnalyzer(nullptr), 1);
    EXPECT_EQ(Device_getTemperatureMax(nullptr), 0.5f);
    // A test's own entries go into the same log, so their order relative to the fake calls can be
    // checked.
    fake_log("own()");
    EXPECT_EQ(fake_takeCalls(), (std::vector<std::string>{"Device_getTemperatureMax()", "own()"}));
    fake_reset();
    EXPECT_EQ(Device_isAnalyzer(nullptr), 0);  // still bound, the result back to its default
    // The reset also turned logging back on for this fake, so a call that stayed out of the log
    // before now appears.
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_isAnalyzer()"});
}

}  // namespace
