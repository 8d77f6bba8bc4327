// Identification string, fallback device, the table's start states and the
// call wrapper.
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "device/device.h"
#include "device/device_config.h"
#include "device/device_ident.h"
#include "device/device_table.h"
#include "device/recovery.h"
#include "tests/device_config/config_fixture.h"

namespace {

using Ident = ConfigTest;

const char* model4500(DeviceRecord*)
{
    return "MODEL 4500";
}

int otherMakerMode(DeviceRecord*)
{
    return 1;
}

int ownSourceIndexMax(DeviceRecord*)
{
    return 4;
}

// Builds the string for the fixture's device. The length check makes each use also a test that
// nothing was cut off: the call returns the length needed, so a result longer than 127 characters
// would differ from strlen of the buffer.
std::string ident()
{
    char buffer[128];
    int n = getIdentificationString(buffer, sizeof buffer, &device);
    EXPECT_EQ(n, int(strlen(buffer)));
    return buffer;
}

TEST_F(Ident, ModelNameBoundOrNot)
{
    // With Device_getName unbound the name field reads "undefined" instead of being left out, so
    // the string keeps its four comma-separated fields.
    EXPECT_EQ(ident(), "Orvanel Corporation,undefined,225-00A316G00-0001,0.4.181");
    static constexpr OpBinding rows[] = {OP_BIND(Device_getName, model4500)};
    op_bindAll(rows);
    EXPECT_EQ(ident(), "Orvanel Corporation,MODEL 4500,225-00A316G00-0001,0.4.181");

    // The other maker's name only when that mode is bound and on; the
    // extension sits right behind the name.
    static constexpr OpBinding other[] = {OP_BIND(Device_isMg37022aModeEnabled, otherMakerMode)};
    op_bindAll(other);
    device_config_setModelNameExt("OCXO");
    EXPECT_EQ(ident(), "Anritsu,MODEL 4500[OCXO],225-00A316G00-0001,0.4.181");
    // The strings above were built partly with the name or the mode slot unbound, yet no default
    // was counted, so building the string must not run an unbound slot.
    EXPECT_EQ(Device_unregisteredFunctionCalls, 0);
}

TEST_F(Ident, FallbackDeviceAndMarker)
{
    // The flag has to be set before device_config_init, and the fixture's code files are still in
    // place here.
    fallbackEnabled = 1;
    device_config_init();
    EXPECT_EQ(recovery_device_init(&device), &device);
    // The marker takes the place of the last group only: 225-00A316G00-0001 is reported as
    // 225-00A316G00-RECO, with the part before it unchanged.
    EXPECT_EQ(ident(), "Orvanel Corporation,DEVICE,225-00A316G00-RECO,0.4.181");
    for (const OpInfo& op : deviceOpTable)
        EXPECT_EQ(op.bound(), strcmp(op.name, "Device_getName") == 0) << op.name;
    // The stored code keeps its unit number.
    EXPECT_STREQ(device_config_sn, "225-00A316G00-0001");
}

TEST_F(Ident, FallbackMarkerNeedsBothCodeFiles)
{
    fallbackEnabled = 1;
    // Removing sn_all alone leaves the code as it was. Once sn is gone as well, the next read
    // falls back to the code made of zeros, with no marker in it.
    std::remove(root.at("/velmora/dev/sn_all").c_str());
    device_config_readSN();
    EXPECT_STREQ(device_config_getSN(), "225-00A316G00-0001");
    std::remove(root.at("/velmora/dev/sn").c_str());
    device_config_readSN();
    EXPECT_STREQ(device_config_getSN(), "000-000000000-0000");
}

TEST_F(Ident, BoundedBufferGivesTheLengthNeeded)
{
    static constexpr OpBinding rows[] = {OP_BIND(Device_getName, model4500)};
    op_bindAll(rows);
    const std::string full = "Orvanel Corporation,MODEL 4500,225-00A316G00-0001,0.4.181";
    char small[16];
    // The filler makes a zero byte at the end proof of a write by the call. Without it, leftover
    // stack contents could pass for the terminator.
    memset(small, 'x', sizeof small);
    // The full text has 57 characters. A 16-byte buffer receives the first 15, "Orvanel Corpora",
    // and a terminator, while the return value stays 57, as with snprintf.
    EXPECT_EQ(getIdentificationString(small, sizeof small, &device), int(full.size()));
    EXPECT_EQ(std::string(small), full.substr(0, 15));
    // A null buffer of size 0 is a pure length query, so a caller can ask first and allocate 58
    // bytes afterwards.
    EXPECT_EQ(getIdentificationString(nullptr, 0, &device), int(full.size()));
}

TEST_F(Ident, VersionIsFixedAtStartUp)
{
    // The presence of this file during device_config_init selects version 0.0.1 and result 0.
    // Removing it afterwards must not change the answer, because the getter reports what the start
    // decided.
    root.write("/velmora/dev/fwupdate", "loader error\n");
    device_config_fwStatus = -1;
    EXPECT_EQ(device_config_init(), 0);
    EXPECT_STREQ(device_config_getFWVersion(), "0.0.1");
    std::remove(root.at("/velmora/dev/fwupdate").c_str());
    EXPECT_STREQ(device_config_getFWVersion(), "0.0.1");

    device_config_fwStatus = -1;
    EXPECT_EQ(device_config_init(), -1);
    // The reverse case: init ran without the file, so a file that appears later leaves 0.4.181 in
    // force.
    root.write("/velmora/dev/fwupdate", "later\n");
    EXPECT_STREQ(device_config_getFWVersion(), "0.4.181");
    EXPECT_EQ(device_config_reset_cause, 0);
}

// The 63 operations of other product families that start empty.
const char* const emptySlots[] = {
    "Device_getIqStreamPhaseMin", "Device_getIqStreamPhaseMax", "Device_getIqStreamPhase",
    "Device_setIqStreamPhase", "Device_setAlcControllerFpga", "Device_isAlcControllerFpga",
    "Device_setAlcControllerInternal", "Device_isAlcControllerInternal", "Device_setAlcControllerExternal",
    "Device_isAlcControllerExternal", "Device_getAlcControllerSensitivity", "Device_getAlcControllerSensitivityMin",
    "Device_getAlcControllerSensitivityMax", "Device_setAlcControllerSensitivity", "Device_getAlcControllerCenter",
    "Device_getAlcControllerCenterMin", "Device_getAlcControllerCenterMax", "Device_setAlcControllerCenter",
    "Device_setManualCrestDb", "Device_getManualCrestDb", "Device_getManualCrestDbMin",
    "Device_getManualCrestDbMax", "Device_getAwgnCrestDb", "Device_getAutomaticCrestDb",
    "Device_getArbitraryCrestDb", "Device_getCrestFactorCorrection", "Device_setCrestFactorCorrection",
    "Device_variateHoldPower", "Device_setAlcDat", "Device_measureDutFrequency", "Device_fsDacChirpSetPhaseMod",
    "Device_fsDacChirpSetFrequencyMod", "Device_getResampleOffset", "Device_getResampleOffsetMin",
    "Device_getResampleOffsetMax", "Device_setResampleOffset", "Device_setAlcControlValue16",
    "Device_setAlcControlValue", "Device_getAlcControlValue", "Device_getAlcProcessValue",
    "Device_getChirpFrequencyStart", "Device_setChirpFrequencyStart", "Device_getChirpFrequencyStop",
    "Device_setChirpFrequencyStop", "Device_isChirpMultichannelEnabled", "Device_enableChirpMultichannel",
    "Device_disableChirpMultichannel", "Device_getVvaSensitivity", "Device_setVvaSensitivity",
    "Device_isVvaSensitivyLow", "Device_fpgaCommandsImmediate", "Device_setDetectorCoupler",
    "Device_AwgnBlankedUpdate", "Device_getBasebandLim", "Device_enableAlcLownoise", "Device_disableAlcLownoise",
    "Device_isAlcLownoiseEnabled", "Device_getFlatnessAbsolutePath", "Device_getAlcSlope",
    "Device_setAlcHoldDelay", "Device_setAlcMargin", "Device_getAlcMargin", "Device_setFpgaBytes",
};

TEST_F(Ident, StartStatesOfTheTable)
{
    std::set<std::string> empty(std::begin(emptySlots), std::end(emptySlots));
    // The set drops duplicates, so 63 entries here means that no name is listed twice.
    ASSERT_EQ(empty.size(), 63u);
    size_t seen = 0;
    for (const OpInfo& op : deviceOpTable) {
        bool listed = empty.count(op.name) != 0;
        seen += listed ? 1 : 0;
        // Compared in both directions: a listed slot must start empty, and a slot that isn't
        // listed must not.
        EXPECT_EQ(op.startsEmpty, listed) << op.name;
        EXPECT_FALSE(op.bound()) << op.name;
    }
    // Catches a listed name that the table doesn't have. One misspelled entry would give 62 here,
    // though the loop itself might not notice it.
    EXPECT_EQ(seen, 63u);
    // The two start states differ in the pointer: an empty slot holds null, while a default slot
    // holds a callable function and still reports itself as not bound.
    EXPECT_EQ(Device_setFpgaBytes, nullptr);
    EXPECT_NE(Device_isMg37022aModeEnabled, nullptr);
}

TEST_F(Ident, MandatoryOperationsOnlyWhereFree)
{
    // Bound before the mandatory set is registered, since the order is what is tested: an occupied
    // slot keeps its function and returns 4, and the free ones next to it get the default, which
    // returns 1.
    static constexpr OpBinding own[] = {OP_BIND(Device_getSourceIndexMax, ownSourceIndexMax)};
    op_bindAll(own);
    Device_registerMandatoryFunctions();
    EXPECT_EQ(Device_getSourceIndexMax(&device), 4);
    EXPECT_EQ(Device_getSourceIndexMin, &Device_default_getSourceIndex);
    EXPECT_EQ(Device_getDefaultSourceIndex, &Device_default_getSourceIndex);
    EXPECT_EQ(Device_getDefaultSourceIndex(&device), 1);
}

TEST_F(Ident, CallWithoutTheBindingTest)
{
    // An unbound DEFAULT slot runs the default: 0, counted.
    EXPECT_EQ(op_callStatus(Device_abort, &device), 0);
    EXPECT_EQ(Device_unregisteredFunctionCalls, 1);
    // Starts at a value the default doesn't return, so 0.0 afterwards shows that the result was
    // really stored.
    float volts = -1.0f;
    EXPECT_TRUE(op_callAny(Device_getBatteryVoltage, &volts, &device));
    EXPECT_EQ(volts, 0.0f);
    // An EMPTY slot is never called: the caller's -113.
    char commands[] = "a,b";
    // The sentinel shows that a refused call leaves the caller's result untouched.
    int32_t result = 7;
    EXPECT_FALSE(op_callAny(Device_fpgaCommandsImmediate, &result, &device, commands));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(op_callStatus(Device_setDetectorCoupler, &device, 1), -113);
    // Device_abort and Device_getBatteryVoltage account for the two. The calls on empty slots add
    // nothing, because no default runs for them.
    EXPECT_EQ(Device_unregisteredFunctionCalls, 2);
}

}  // namespace
