// The pushes over the panel test port with the kit's recording fakes in the
// slots they read: the typed helpers' formats and fallbacks, the table's
// rows, the enumerated and empty pushes, the limits, the senders' line
// rules, and an instrument without a panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_model.h"
#include "device/device_table.h"
#include "platform/netif.h"
#include "remote/panel/hcupdate_table.h"
#include "remote/panel/zrhc.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_units.h"
#include "remote/scpi/statusregister.h"
#include "tests/support/op_fakes.h"
#include "tests/support/panel_port.h"
#include "tests/support/temp_root.h"

namespace {

constexpr const char* NO_PANEL_GPIB = "225-00A316G10-0001";
constexpr const char* TOUCH_PANEL = "225-30A316G00-0001";

char deviceBytes[8];
DeviceRecord* const device = reinterpret_cast<DeviceRecord*>(deviceBytes);

constexpr PlatformNetif interfaces[] = {{"eth0", "10.1.2.3", "255.255.0.0"}};

struct Pushes : ::testing::Test {
    TempRoot root;
    TestPanel panel;

    void SetUp() override
    {
        useCode("225-00A316G00-0001");
        device_table_reset();
        fake_reset();
        platform_netif_script(interfaces);
        scpi_unit_setPowerUnit("dBmW");
    }
    void TearDown() override
    {
        device_table_reset();
        fake_reset();
        platform_netif_unscript();
        scpi_unit_setPowerUnit("dBmW");
    }
    void useCode(const char* code)
    {
        root.write("/velmora/dev/sn", code);
        root.write("/velmora/dev/sn_all", std::string(code) + "\n");
        device_config_init();
    }
    // The pushed lines since the last look, without the port selections.
    static std::string lines() { return panelport_pushes(); }
};

ZrFrequency oneGigahertz{1000000000, 0};
ZrPower minusTenPointFive = -10.5f;
ZrTime microsecond = 1e-6;
double quarterTurn = 1.5707963267948966;

// ---- the typed helpers through rows of the table

TEST_F(Pushes, EachKindFormatsItsValue)
{
    struct Case {
        int (*push)(DeviceRecord*);
        const void* slot;
        FakeResult result;
        const char* line;
    } cases[] = {
        {hcupdate_frequencyFixed, &Device_getFrequency, {.pointer = &oneGigahertz},
         "FREQ 1000000000.00000000000000000000\n"},
        {hcupdate_powerFixed, &Device_getPower, {.pointer = &minusTenPointFive}, "POW -10.50\n"},
        {hcupdate_sweepDwellTime, &Device_getDwellTime, {.pointer = &microsecond}, "SWE:DWEL 0.000001000\n"},
        {hcupdate_fmDeviation, &Device_getFmDeviation, {.real = 12.5}, "FM:DEV 12.500000000\n"},
        {hcupdate_vorBear, &Device_getVorBearing, {.pointer = &quarterTurn}, "VOR:BEAR 1.570796327\n"},
        {hcupdate_sweepPoints, &Device_getSweepPoints, {.integer = 4000000000}, "SWE:POIN 4000000000\n"},
        {hcupdate_rfOutputState, &Device_isRfEnabled, {.integer = 1}, "OUTP:STAT 1\n"},
        {hcupdate_pulmState, &Device_isPulmEnabled, {.integer = 2}, "PULM:STAT 2\n"},  // as the predicate says
        // Without a value: the fallbacks.
        {hcupdate_frequencyFixed, &Device_getFrequency, {}, "FREQ \n"},
        {hcupdate_powerFixed, &Device_getPower, {}, "POW 0\n"},
        {hcupdate_sweepDwellTime, &Device_getDwellTime, {}, "SWE:DWEL 0.0\n"},
        {hcupdate_phaseFixed, &Device_getPhase, {}, "PHAS \n"},
    };
    for (const Case& c : cases) {
        fake_bindAt(c.slot);
        fake_setResultAt(c.slot, c.result);
        EXPECT_EQ(c.push(device), 0) << c.line;
        EXPECT_EQ(lines(), c.line);
    }
}

TEST_F(Pushes, PowerIgnoresTheSelectedUnit)
{
    fake_bind(Device_getPower, &minusTenPointFive);
    scpi_unit_setPowerUnit("V");
    EXPECT_EQ(hcupdate_powerFixed(device), 0);
    EXPECT_EQ(lines(), "POW -10.50\n");
}

TEST_F(Pushes, NumberedHeadersTakeTheOutputNumber)
{
    fake_bind(Device_isMultiFunctionOutputEnabled, 1);
    fake_bind(Device_getAinGain, 0.25);
    EXPECT_EQ(hcupdate_multiFunctionState(device, 2), 0);
    EXPECT_EQ(hcupdate_ainGain(device, 1), 0);
    EXPECT_EQ(lines(), "MF2:OUTP:STAT 1\nAIN1:GAIN 0.250000000\n");
}

// The text operation gets a cleared buffer of the query handler's size; what
// it writes is cut to the room behind the header.
int fillText(DeviceRecord*, char* text, int* length)
{
    for (int i = 0; i < 1024; i++)
        if (text[i] != 0)
            return -1;
    memset(text, 'x', 1024);
    *length = 1024;
    return 0;
}

TEST_F(Pushes, TextPushGetsAClearedBufferAndIsCut)
{
    Device_getDmeIdent = fillText;
    EXPECT_EQ(hcupdate_dmeIdent(device), 0);
    std::string line = lines();
    ASSERT_EQ(line.size(), 1024u);
    EXPECT_EQ(line.substr(0, 9), "DME:IDEN ");
    EXPECT_EQ(line.find_first_not_of('x', 9), 1023u);
    EXPECT_EQ(line.back(), '\n');
    fake_bind(Device_getVorIdent);  // writes nothing: the header and the blank
    EXPECT_EQ(hcupdate_vorIdent(device), 0);
    EXPECT_EQ(lines(), "VOR:IDEN \n");
}

TEST_F(Pushes, HelpersWithoutATableRow)
{
    static double items[] = {1.0, -2.5};
    EXPECT_EQ(hcupdate_tFloat("X", fake::Device_getTemperatureMax, device), 0);
    EXPECT_EQ(hcupdate_tDoubleArray("ARR", fake::Device_getAlcSlope, [](DeviceRecord*) { return items; }, device),
              0);
    fake_bind(Device_getAlcSlope, 2);
    EXPECT_EQ(hcupdate_tDoubleArray("ARR", Device_getAlcSlope, [](DeviceRecord*) { return items; }, device), 0);
    EXPECT_EQ(lines(), "X 0.000000000\nARR \nARR 1.000000000, -2.500000000\n");
    EXPECT_EQ(hcupdate_tDoubleArray("ARR", nullptr, [](DeviceRecord*) { return items; }, device), -1);
}

// ---- enumerated and empty pushes

TEST_F(Pushes, EnumerationSendsEveryTrueMemberInTableOrder)
{
    EXPECT_EQ(hcupdate_lfoShape(device), 0);  // none bound
    EXPECT_EQ(lines(), "");
    fake_bind(Device_isLfgShapeSine, 0);
    fake_bind(Device_isLfgShapeTriangle, 1);
    fake_bind(Device_isLfgShapeSquare, 1);
    EXPECT_EQ(hcupdate_lfoShape(device), 0);
    EXPECT_EQ(lines(), "LFO:SHAP TRI\nLFO:SHAP SQU\n");
    EXPECT_EQ(fake_takeCalls(),
              (std::vector<std::string>{"Device_isLfgShapeSine()", "Device_isLfgShapeTriangle()",
                                        "Device_isLfgShapeSquare()"}));
}

TEST_F(Pushes, InputSourceSelectsTheInputFirstAndLeavesItSelected)
{
    fake_bind(Device_setAnalogInputChannel);
    fake_bind(Device_isAinSourceQin, 1);
    EXPECT_EQ(hcupdate_ainSource(device, 2), 0);
    EXPECT_EQ(lines(), "AIN2:SOUR QIN\n");
    EXPECT_EQ(fake_takeCalls(), (std::vector<std::string>{"Device_setAnalogInputChannel(2)", "Device_isAinSourceQin()"}));
    // Unbound, the selection still runs the unregistered default.
    device_table_reset();
    EXPECT_EQ(hcupdate_ainSource(device, 1), 0);
    EXPECT_EQ(Device_unregisteredFunctionCalls, 1);
    EXPECT_EQ(lines(), "");
}

TEST_F(Pushes, EmptyPushesSendNothing)
{
    fake_bindAll();
    for (int (*push)(DeviceRecord*) :
         {hcupdate_ilsGsAm0State, hcupdate_ilsGsAm1State, hcupdate_ilsGsIdent, hcupdate_ilsGsIdentState,
          hcupdate_ilsLocAm0State, hcupdate_ilsLocAm1State, hcupdate_dmeAddPulseSel})
        EXPECT_EQ(push(device), 0);
    EXPECT_EQ(panelport_log(), std::vector<std::string>{});
    EXPECT_TRUE(fake_takeCalls().empty());
}

// ---- every row

// Unbound, a single-value row sends nothing and returns -1; an enumerated
// one returns 0. Bound, each sends one line that begins with its header.
TEST_F(Pushes, EveryRowBoundAndUnbound)
{
    for (const HcPushRow& row : hcupdate_pushRows) {
        int expected = row.kind == HcKind::Enum || row.kind == HcKind::Empty ? 0 : -1;
        EXPECT_EQ(hcupdate_runPush(row, device, 1), expected) << row.name;
    }
    EXPECT_EQ(lines(), "");
    fake_bindAll();
    for (const HcPushRow& row : hcupdate_pushRows) {
        if (row.kind == HcKind::Enum || row.kind == HcKind::Empty)
            continue;
        EXPECT_EQ(hcupdate_runPush(row, device, 1), 0) << row.name;
        std::string header = row.header;
        if (row.numbered)
            header.replace(header.find("%i"), 2, "1");
        std::string line = lines();
        EXPECT_EQ(line.rfind(header + " ", 0), 0u) << row.name << ": " << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << row.name;
    }
}

// Two pushes in a row select the push port once.
TEST_F(Pushes, PortIsSelectedOnce)
{
    hcupdate_remoteOPC();
    hcupdate_lock(device);
    EXPECT_EQ(panelport_log(), (std::vector<std::string>{"0xE00A", "1 *OPC\n", "1 SYST:LOCK\n"}));
}

// ---- fixed and own-built lines

TEST_F(Pushes, FixedLinesAndTheirDebugNames)
{
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    hcupdate_setQuesModPulmWidt(device);
    hcupdate_clearQuesPow();
    hcupdate_setQuesModChirp();
    std::string debug = testing::internal::GetCapturedStdout();
    debugEnabled = 0;
    EXPECT_EQ(lines(), "PTR:MOD:PULM:WIDT\nNTR:POW\nPTR:MOD:CHIR\n");
    EXPECT_EQ(debug, "hcupdate_setQuesModPulmWidt()\nhcupdate_setQuesModChirp()\n");
}

TEST_F(Pushes, ReferenceLines)
{
    EXPECT_EQ(hcupdate_roscSour(device), 0);
    EXPECT_EQ(hcupdate_roscOutp(device), -1);
    fake_bind(Device_isReferenceSourceExternal, 1);
    hcupdate_roscSour(device);
    fake_bind(Device_isReferenceSourceExternalVariable, 1);
    hcupdate_roscSour(device);
    fake_bind(Device_isReferenceOutputEnabled, 5);
    fake_bind(Device_isReferencePhaselocked, 0);
    hcupdate_roscOutp(device);
    hcupdate_roscLock(device);
    EXPECT_EQ(lines(), "ROSC:SOUR INT\nROSC:SOUR EXT\nROSC:SOUR EXTV\nROSC:OUTP 1\nROSC:LOCK 0\n");
}

TEST_F(Pushes, AddressLines)
{
    hcupdate_ipAddress("192.0.2.7");
    hcupdate_ipAddress(nullptr);  // the socket server's own
    hcupdate_gpibAddress(device);  // no GPIB: nothing
    useCode(NO_PANEL_GPIB);
    root.write("/velmora/dev/gpib", "12\n");
    hcupdate_gpibAddress(device);
    hcupdate_batteryState(4);
    EXPECT_EQ(lines(), "SYST:COMM:SOCK:ADDR \"192.0.2.7\"\nSYST:COMM:SOCK:ADDR \"10.1.2.3\"\n"
                       "SYST:COMM:GPIB:ADDR 12\nBATT 4\n");
}

TEST_F(Pushes, IdentityLineIsOneWriteWithAnEmptyLine)
{
    Zrhcupdate_sn(device);
    fake_bind(Device_getName, "TOLV1000");
    Zrhcupdate_sn(device);
    const std::string longName = "A-NAME-OF-FORTY-CHARACTERS-0000000000000";
    fake_bind(Device_getName, longName.c_str());
    Zrhcupdate_sn(device);
    std::vector<std::string> log = panelport_log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "1 mserial-no=225-00A316G00-0001?undefined\n\n");
    EXPECT_EQ(log[2], "1 mserial-no=225-00A316G00-0001?TOLV1000\n\n");
    // Built in 64 bytes: the name is cut, and its own newline with it.
    EXPECT_EQ(log[3], "1 " + ("mserial-no=225-00A316G00-0001?" + longName).substr(0, 63) + "\n");
}

TEST_F(Pushes, OptionsLine)
{
    char options[128];
    device_config_getOptionsString(options);
    hcupdate_options();
    EXPECT_EQ(lines(), "*OPT \"" + std::string(options) + "\"\n");
}

// The sender never writes into its caller's text: a parameter cut in place
// in a command buffer keeps the unit behind it.
TEST_F(Pushes, SenderLeavesTheCallersText)
{
    char buffer[] = "abc\0*ESE 4";
    EXPECT_EQ(Zrhcupdate(buffer), 0);
    EXPECT_EQ(memcmp(buffer, "abc\0*ESE 4", sizeof buffer), 0);
    EXPECT_EQ(lines(), "abc\n");
    std::string longText(2000, 'y');
    EXPECT_EQ(hcupdate(longText.c_str()), 0);
    EXPECT_EQ(Zrhcupdate(longText.c_str()), 0);
    EXPECT_EQ(longText, std::string(2000, 'y'));
    EXPECT_EQ(lines(), std::string(1023, 'y') + "\n" + std::string(1023, 'y') + "\n");
    EXPECT_EQ(Zrhcupdate_n(3, "raw"), 0);
    EXPECT_EQ(lines(), "raw");
}

// ---- the limits

TEST_F(Pushes, LimitsOfEveryPanel)
{
    fake_bindAll();
    fake_reset();  // the results: NULL values
    EXPECT_EQ(hcupdate_constants(device), 0);
    EXPECT_EQ(lines(), ": \nFREQ:MIN \nFREQ:MAX \nFREQ:SPAN:MIN \nFREQ:SPAN:MAX \nPOW:MIN 0\nPOW:MAX 0\n"
                       "POW:SPAN:MIN 0\nPOW:SPAN:MAX 0\n");
}

TEST_F(Pushes, LimitsOfTheTouchPanel)
{
    useCode(TOUCH_PANEL);
    fake_bindAll();
    static ZrTime delayMin = 1e-6, delayMax = 2e-6;
    fake_setResult(Device_getPulseDelayMin, &delayMin);
    fake_setResult(Device_getPulseDelayMax, &delayMax);
    fake_takeCalls();
    EXPECT_EQ(hcupdate_constants(device), 0);
    std::vector<std::string> log = panelport_log();
    ASSERT_EQ(log.size(), 1u + 1u + 178u);  // the port selection, ": ", the limit lines
    EXPECT_EQ(log[1], "1 : \n");
    auto at = [&log](const std::string& line) {
        for (size_t i = 0; i < log.size(); i++)
            if (log[i] == "1 " + line + "\n")
                return int(i);
        return -1;
    };
    EXPECT_EQ(at("PULM:INT:DOUB:DEL:MIN 0.000001000"), at("PULM:INT:DOUB:WIDT:MAX 0.0") - 3);
    EXPECT_GE(at("PULM:INT:TRIP:DEL:MAX 0.000002000"), 0);
    EXPECT_GE(at("DIAG:MOD:IQ:CIQ:ANG:MIN 0.000000000"), 0);
    EXPECT_GE(at("DIAG:MOD:IQ:CIQ:AMP:MAX 0.000000000"), 0);
    EXPECT_EQ(at("BB:AWGN:POW:CARR:MAX 0") + 1, at("BB:AWGN:POW:CARR:MIN 0"));
    EXPECT_EQ(at("BB:AWGN:POW:NOIS:MAX 0") + 1, at("BB:AWGN:POW:NOIS:MIN 0"));
    EXPECT_EQ(at("IQ:CRES:MAN:MAX 0"), int(log.size()) - 1);
    // The shared pairs are read per row.
    std::vector<std::string> calls = fake_takeCalls();
    auto count = [&calls](const std::string& call) { return std::count(calls.begin(), calls.end(), call + "()"); };
    EXPECT_EQ(count("Device_getPulseDelayMin"), 2);
    EXPECT_EQ(count("Device_getPulmInternalPulseWidthMax"), 4);
    EXPECT_EQ(count("Device_getAinGainMin"), 2);
    EXPECT_EQ(count("Device_getAiqSourceMax"), 2);
    EXPECT_EQ(count("Device_getConstantAngleMin"), 1);
}

// ---- the whole state

TEST_F(Pushes, WholeStateOfANoPanelGpibCodeEndsWithTheInterfaceLines)
{
    useCode(NO_PANEL_GPIB);
    EXPECT_EQ(hcupdate_settings(device), 0);
    EXPECT_EQ(lines(), "ROSC:SOUR INT\nSYST:COMM:SOCK:ADDR \"10.1.2.3\"\nSYST:COMM:GPIB:ADDR 1\nNTR:POW\n");
}

TEST_F(Pushes, WholeStateKeepsItsGroupsInOrder)
{
    fake_bindAll();
    EXPECT_EQ(hcupdate_settings(device), 0);
    std::string all = lines();
    auto at = [&all](const std::string& header) { return all.find("\n" + header + " "); };
    EXPECT_EQ(all.rfind("OUTP:STAT 0\n", 0), 0u);
    const char* order[] = {"OUTP:BLAN", "FREQ", "POW", "ROSC:EXT:FREQ", "TRIG:DEL", "PULM:STAT", "AM:STAT",
                           "FM:STAT", "PM:STAT", "CHIR:TIME", "VOR:STAT", "ILS:GS:STAT", "ILS:LOC:STAT",
                           "DME:STAT", "DME:DEAD:DEL", "DIAG:MOD:IQ:CIQ:STAT", "BB:ARB:WAV:STAT", "LFO:STAT",
                           "SWE:POIN", "FCP:STR:IQ", "BB:AWGN:STAT", "BB:DM:STAT", "AIN1:GAIN", "AIN2:GAIN",
                           "AIN1:OFFS", "AIN:STAT", "BB:ARB:AIQ:SOUR:I", "PDW:STAT", "MF1:OUTP:STAT",
                           "MF1:OUTP:PDW:MARK:SOUR", "MF2:OUTP:STAT", "SYST:COMM:SOCK:ADDR"};
    for (size_t i = 1; i < std::size(order); i++) {
        ASSERT_NE(at(order[i]), std::string::npos) << order[i];
        EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
    }
    EXPECT_EQ(all.substr(all.size() - 8), "NTR:POW\n");
}

// ---- without a panel

TEST_F(Pushes, WithoutAPanelNothingIsSent)
{
    Zrhc_close(&zrhc);
    fake_bindAll();
    fake_takeCalls();
    for (const HcPushRow& row : hcupdate_pushRows) {
        int expected = row.kind == HcKind::Enum || row.kind == HcKind::Empty ? 0 : -1;
        EXPECT_EQ(hcupdate_runPush(row, device, 1), expected) << row.name;
    }
    hcupdate_settings(device);
    hcupdate_constants(device);
    hcupdate_rst(device);
    hcupdate_connectLan();
    Zrhcupdate_sn(device);
    EXPECT_EQ(hcupdate_disableDisplay(), -241);
    EXPECT_EQ(hcupdate_enableDisplay(), -241);
    EXPECT_EQ(hcupdate_isDisplayEnabled(), 0);
    int count = 7;
    EXPECT_EQ(Zrhcupdate_getEepromWriteCycles(&count), -241);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(panelport_log(), std::vector<std::string>{});
    // Only the input selection ran, and the unconditional lines' reads.
    for (const std::string& call : fake_takeCalls())
        EXPECT_TRUE(call == "Device_setAnalogInputChannel(1)" || call == "Device_setAnalogInputChannel(2)" ||
                    call.rfind("Device_isReferenceSource", 0) == 0 || call == "Device_getName()")
            << call;
}

TEST_F(Pushes, DisplayFlag)
{
    EXPECT_EQ(hcupdate_isDisplayEnabled(), 1);
    hcupdate_displayState(device);
    EXPECT_EQ(hcupdate_disableDisplay(), 0);
    EXPECT_EQ(hcupdate_isDisplayEnabled(), 0);
    hcupdate_displayState(device);
    zrhc.displayDisabled = 2;  // only 0 counts as enabled
    EXPECT_EQ(hcupdate_isDisplayEnabled(), 0);
    EXPECT_EQ(hcupdate_enableDisplay(), 0);
    EXPECT_EQ(hcupdate_isDisplayEnabled(), 1);
    EXPECT_EQ(lines(), "DISP:ENAB 1\nDISP:ENAB 0\n");
}

}  // namespace

namespace {

// ---- the analyser's bindings

// The function output's slots, bound on the analyser by the controller
// board's function output (its binder table is not built yet).
constexpr const char* functionOutputSlots[] = {
    "Device_isFuncoutEnabled", "Device_isFuncoutSourceLfg", "Device_isFuncoutSourcePulm",
    "Device_isFuncoutSourceTrigger", "Device_getLfgFrequency", "Device_getLfgAmplitude",
    "Device_isLfgShapeSine", "Device_isLfgShapeTriangle", "Device_isLfgShapeSquare",
};

// The recording fakes in exactly the slots the analyser binds: the device
// model's binder tables and the function output's slots.
void bindAnalyserSlots()
{
    for (std::span<const OpBinding> table :
         {device_recordBindings, device_pathBindings, device_forwarderBindings, device_frequencyBindings})
        for (const OpBinding& row : table)
            if (const FakeOp* fake = fake_findName(row.name))
                fake->bind();
    for (const char* name : functionOutputSlots)
        fake_findName(name)->bind();
}

ZrFrequency lfoFrequency{1000, 0};

TEST_F(Pushes, AnalyserSendsItsFewSettings)
{
    bindAnalyserSlots();
    fake_setResult(Device_isRfEnabled, 1);
    fake_setResult(Device_getFrequency, &oneGigahertz);
    fake_setResult(Device_getPower, &minusTenPointFive);
    fake_setResult(Device_getFmSensitivity, 2.5);
    fake_setResult(Device_isFuncoutEnabled, 1);
    fake_setResult(Device_isFuncoutSourceLfg, 1);
    fake_setResult(Device_getLfgFrequency, &lfoFrequency);
    fake_setResult(Device_getLfgAmplitude, 0.5);
    fake_setResult(Device_isLfgShapeSine, 1);
    EXPECT_EQ(hcupdate_settings(device), 0);
    EXPECT_EQ(lines(), "OUTP:STAT 1\nFREQ 1000000000.00000000000000000000\nPOW -10.50\nROSC:SOUR INT\n"
                       "FM:SENS 2.500000000\nLFO:STAT 1\nLFO:SOUR LFG\nLFO:FREQ 1000.00000000000000000000\n"
                       "LFO:AMPL 0.500000000\nLFO:SHAP SINE\nSYST:COMM:SOCK:ADDR \"10.1.2.3\"\nNTR:POW\n");
    fake_setResult(Device_getFrequencyMin, &lfoFrequency);
    fake_setResult(Device_getFrequencyMax, &oneGigahertz);
    EXPECT_EQ(hcupdate_constants(device), 0);
    EXPECT_EQ(lines(), ": \nFREQ:MIN 1000.00000000000000000000\nFREQ:MAX 1000000000.00000000000000000000\n");
}

// ---- the pulse trains' status bits

DeviceStatusRegisters trainStatus;
DeviceStatusRegisters* trainStatusOf(DeviceRecord*)
{
    return &trainStatus;
}

TEST_F(Pushes, PulseTrainStatusBitsPushOnlyTheirChanges)
{
    deviceStatusRegistersInit(&trainStatus);
    StatusRegister* reg = &trainStatus.registers[STATUS_QUESTIONABLE_PULSE_MODULATION];
    // Without the status registers nothing is stored or pushed.
    hcupdate_pulseTrainStatus(device, QUESTIONABLE_MODULATION_PULSE_PER, 1);
    EXPECT_EQ(lines(), "");
    Device_getStatusRegisters = trainStatusOf;
    struct Case {
        uint16_t bit;
        int set;
        const char* line;
        uint16_t condition;
    } cases[] = {
        {QUESTIONABLE_MODULATION_PULSE_PER, 1, "PTR:MOD:PULM:PER\n", 1},
        {QUESTIONABLE_MODULATION_PULSE_PER, 1, "", 1},
        {QUESTIONABLE_MODULATION_PULSE_SPAC, 0, "", 1},
        {QUESTIONABLE_MODULATION_PULSE_SPAC, 1, "PTR:MOD:PULM:SPAC\n", 3},
        {QUESTIONABLE_MODULATION_PULSE_WIDT, 1, "PTR:MOD:PULM:WIDT\n", 7},
        {QUESTIONABLE_MODULATION_PULSE_PER, 0, "NTR:MOD:PULM:PER\n", 6},
        {QUESTIONABLE_MODULATION_PULSE_PER, 0, "", 6},
        {QUESTIONABLE_MODULATION_PULSE_SPAC, 0, "NTR:MOD:PULM:SPAC\n", 4},
        {QUESTIONABLE_MODULATION_PULSE_WIDT, 0, "NTR:MOD:PULM:WIDT\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bit) + (c.set ? " set" : " clear"));
        hcupdate_pulseTrainStatus(device, c.bit, c.set);
        EXPECT_EQ(lines(), c.line);
        EXPECT_EQ(statusregister_getCondition(reg), c.condition);
    }
    // The summary reaches QUEStionable:MODulation bit 2 while a bit is set.
    hcupdate_pulseTrainStatus(device, QUESTIONABLE_MODULATION_PULSE_WIDT, 1);
    EXPECT_EQ(statusregister_getCondition(&trainStatus.registers[STATUS_QUESTIONABLE_MODULATION]) &
                  QUESTIONABLE_MODULATION_PULSE,
              QUESTIONABLE_MODULATION_PULSE);
}

}  // namespace
