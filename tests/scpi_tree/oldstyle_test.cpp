// The old-style factory commands and EXIT on the tree kit: their replies,
// the target's number reading, "tax=" and the transfers that only the
// socket client may start.
#include <gmock/gmock.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "device/device_table.h"
#include "remote/links/zrsocket.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

TEST_F(TreeKit, OldStyleCommands)
{
    const TreeCase cases[] = {
        {"mt/", P::Analyser, "temp_celsius=25.0000/", "", "Device_getContTemperature()", "", "", "",
         [] { fake_setResult(Device_getContTemperature, 25.0f); }},
        {"MT/", P::Analyser, "temp_celsius=0.0000/", "", "Device_getContTemperature()", "", "", ""},
        {"mt/:", P::Analyser, "", "-113", "", "", "", ""},
        {"mrf/", P::Analyser, "rf off", "", "Device_isRfEnabled()", "", "", ""},
        {"mrf/", P::Analyser, "rf on", "", "Device_isRfEnabled()", "", "", "",
         [] { fake_setResult(Device_isRfEnabled, 1); }},
        {"fmpmset/", P::None, "LFO DAC: 0, FM/PM DAC: 0", "", "", "", "", ""},
        {"fp=12", P::None, "", "", "", "", "", ""},
        // Unbound slots hold the default: a query answers 0.
        {"tae/", P::None, "0", "", "", "", "", ""},
        {"alcadc/", P::All, "7", "", "Device_getAlcAdc()", "", "", "", [] { fake_setResult(Device_getAlcAdc, 7); }},
        {"alcdac/", P::All, "0", "", "Device_getAlcDac()", "", "", ""},
        // Numbers as the target reads them: base 10, saturating at 32 bits,
        // unreadable as 0; the result of a setting is not the unit's.
        {"ta=", P::Analyser, "", "", "Device_setTotalStepAttenuation(0)", "", "", ""},
        {"ta=12dB", P::Analyser, "", "", "Device_setTotalStepAttenuation(12)", "", "", "",
         [] { fake_setResult(Device_setTotalStepAttenuation, -222); }},
        {"alcdac=99999999999", P::All, "", "", "Device_setAlcDac(2147483647)", "", "", ""},
        {"alcdac16=-99999999999", P::All, "", "", "Device_setAlcDac16(-2147483648)", "", "", ""},
        {"tae=x", P::All, "", "", "Device_setEattStage(0)", "", "", ""},
        // Only when bound.
        {"alcadc=5", P::None, "", "", "", "", "", ""},
        {"alcadc=5", P::All, "", "", "Device_setAlcSetpoint(5)", "", "", ""},
        {"taeauto=1", P::All, "", "", "Device_enableAutoAttenuation()", "", "", ""},
        {"taeauto=0", P::All, "", "", "Device_disableAutoAttenuation()", "", "", ""},
        {"taeauto=1", P::None, "", "", "", "", "", ""},
        {"alccorr=3", P::None, "", "", "", "", "", ""},
        // tax=: both values when the step setter is bound, else the total;
        // its result is the unit's.
        {"tax=10?20", P::All, "", "", "Device_setStepAttenuation(10, 20)", "", "", ""},
        {"tax=-3?-4?9", P::All, "", "-221", "Device_setStepAttenuation(0, 0)", "", "", "",
         [] { fake_setResult(Device_setStepAttenuation, -221); }},
        {"tax=10", P::None, "", "", "", "", "", ""},
        // Transfers with the PC tool: only from the socket client.
        {"tcg/", P::Analyser, "", "-113", "", "", "", ""},
        {"tcs/", P::Analyser, "", "-113", "", "", "", ""},
        {"flutrd/", P::All, "", "-113", "", "", "", ""},
        {"flutwr/", P::All, "", "-113", "", "", "", ""},
        // EXIT ends the program through the end step.
        {"EXIT", P::None, "", "", "end", "", "", ""},
        {"exiting", P::None, "", "", "end", "", "", ""},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, OldStyleStepAttenuationIsNoQuery)
{
    bind(Profile::All);
    link.flags |= 1;  // query echo: a '?' left in the unit would give an empty answer
    EXPECT_EQ(message("tax=10?20"), "");
    EXPECT_EQ(calls(), "Device_setStepAttenuation(10, 20)");
    EXPECT_EQ(errors(), "");
}

}  // namespace

namespace {

// The socket server's slot 0 as one end of a socket pair, the PC tool at
// the other, with the socket client's link executing (as the socket thread
// sets it); put back afterwards.
struct ToolPeer {
    int peer = -1;
    int own = -1;
    ToolPeer()
    {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        own = pair[0];
        peer = pair[1];
        zrsocket.clients[0] = own;
        zrsocket.link = &link_socket;
        zrsocket.executingSlot = 0;
        zrsocket.transferLimitMs = 2000;
    }
    ~ToolPeer()
    {
        zrsocket.clients[0] = -1;
        zrsocket.link = nullptr;
        zrsocket.executingSlot = -1;
        zrsocket.transferLimitMs = ZRSOCKET_TRANSFER_LIMIT_MS;
        close(own);
        if (peer >= 0)
            close(peer);
    }
    void put(const std::string& bytes) { EXPECT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void hangUp()
    {
        close(peer);
        peer = -1;
    }
};

TEST_F(TreeKit, OldStyleTransfersFromTheTool)
{
    bind(Profile::Analyser);
    root.write("/velmora/dev/calibration.csv", "old\n");
    {
        ToolPeer tool;
        tool.put("abc/");
        fake_setResult(Device_loadCalibrationData, -200);
        EXPECT_EQ(message("tcs/", &link_socket), "Tobrel: invalid calibration data file");
        EXPECT_EQ(root.read("/velmora/dev/calibration.csv"), "abc\n");
        EXPECT_EQ(errors(), "-200");
        EXPECT_THAT(calls(), testing::HasSubstr("Device_loadCalibrationData()"));
    }
    {
        // A transfer that broke off keeps the old file, which is not loaded.
        ToolPeer tool;
        tool.hangUp();
        EXPECT_EQ(message("tcs/", &link_socket), "Tobrel: invalid calibration data file");
        EXPECT_EQ(root.read("/velmora/dev/calibration.csv"), "abc\n");
        EXPECT_EQ(errors(), "-200");
        EXPECT_THAT(calls(), testing::Not(testing::HasSubstr("Device_loadCalibrationData")));
    }
    bind(Profile::All);
    static std::string lutPath;
    lutPath = "/velmora/dev/lut.csv";
    Device_getSynthesizerLutFilename = [](DeviceRecord*) { return lutPath.c_str(); };
    Device_loadSynthesizerLut = [](DeviceRecord*, int32_t* length) {
        *length = 42;
        return 0;
    };
    {
        ToolPeer tool;
        tool.put("lut/");
        EXPECT_EQ(message("flutwr/", &link_socket), "Tobrel: synth_lut updated, new len = 42");
        EXPECT_EQ(root.read("/velmora/dev/lut.csv"), "lut\n");
        EXPECT_EQ(errors(), "");
    }
    {
        ToolPeer tool;
        tool.hangUp();
        EXPECT_EQ(message("flutwr/", &link_socket), "");
        EXPECT_EQ(errors(), "-200");
    }
    // Without a file name nothing moves.
    Device_getSynthesizerLutFilename = [](DeviceRecord*) -> const char* { return nullptr; };
    {
        ToolPeer tool;
        EXPECT_EQ(message("flutrd/", &link_socket), "");
        EXPECT_EQ(errors(), "");
    }
}

}  // namespace
