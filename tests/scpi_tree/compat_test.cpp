// The compatibility command set of the other maker's generator, through
// the tree's parser (which asks it first) on the kit's fakes: mnemonics,
// the list and GET stepping, status bytes and pushes.
#include <cstring>

#include "core/zrfreq.h"
#include "device/device_table.h"
#include "remote/scpi/anritsu.h"
#include "remote/scpi/scpi_link.h"
#include "tests/support/tree_kit.h"

namespace {

// A list behind Device_setListFrequency / Device_getListFrequency, its
// calls in the fakes' log.
std::vector<ZrFrequency> list;
// Items collect here until phase 2 copies them to list, so an aborted load leaves the earlier list
// as it was.
std::vector<ZrFrequency> building;

// Plays the device's side of a list load: phase 0 starts, 1 adds an item, 2 takes the list over
// and 3 gives it up. Phase 3 needs no branch, since nothing has reached list by then; it shows in
// the log alone, as list(3). An item is required in phase 1 and may be null otherwise.
int listSet(DeviceRecord*, int phase, ZrFrequency* item)
{
    if (phase == 0)
        building.clear();
    if (phase == 1)
        building.push_back(*item);
    if (phase == 2)
        list = building;
    fake_log("list(" + std::to_string(phase) + (item ? " " + std::to_string(item->integer) : "") + ")");
    return 0;
}

ZrFrequency* listGet(DeviceRecord*, int index)
{
    // Null says that there is no such point, for example index 2 in a list of two. The pointer
    // leads into list itself and holds until the list is replaced or cleared.
    return index >= 0 && size_t(index) < list.size() ? &list[size_t(index)] : nullptr;
}

ZrFrequency hz(double value)
{
    ZrFrequency f{};
    double2zrfreq(&value, &f);
    return f;
}

// The fixed-frequency push of 1 GHz.
const char* const FREQ_LINE = "FREQ 1000000000.00000000000000000000\n";

// The fakes are given the addresses of fixed, maximum and level, so a test changes what the device
// reports by assigning to the member after binding.
struct Compat : TreeKit {
    ZrFrequency fixed = hz(1e9);
    ZrFrequency maximum = hz(7.1e9);

    void SetUp() override
    {
        TreeKit::SetUp();
        // A list left open would take the units of the next case as its items.
        link.continuation = ScpiContinuation{};
        list.clear();
        building.clear();
    }
    // The generator's operations: fakes, the list acting.
    void bindGenerator()
    {
        bind(Profile::Analyser);
        fake_bind(Device_setPower);
        fake_bind(Device_enableRf);
        fake_bind(Device_disableRf);
        fake_bind(Device_setFrequencyFixed);
        fake_bind(Device_getFrequencyFixed, &fixed);
        fake_bind(Device_getListPointsMax, 4000u);
        fake_bind(Device_disableOutputBlanking);
        fake_bind(Device_setAlcBandwidthHigh);
        Device_setListFrequency = listSet;
        Device_getListFrequency = listGet;
        bindPanelReads();
        // Starts the log empty, so that calls() begins with the first unit under test.
        fake_takeCalls();
    }
    // What the three pushes read, out of the log: the panel lines show it.
    ZrPower level = -10;
    void bindPanelReads()
    {
        fake_bind(Device_getFrequency, &fixed);
        fake_bind(Device_getPower, &level);
        fake_bind(Device_isRfEnabled, 1);
        for (const void* slot : {static_cast<const void*>(&Device_getFrequency),
                                 static_cast<const void*>(&Device_getPower),
                                 static_cast<const void*>(&Device_isRfEnabled)})
            fake_setLogged(slot, false);
    }
    // A GET event on the link.
    int get(ScpiLink* on = nullptr) { return ANRITSU_handleEvent(&anritsu, on ? on : &link, ZREV_GET); }
};

// What a case binds.
enum Binds { NOTHING, GENERATOR, PANEL_READS };

struct CompatCase {
    const char* units;
    Binds binds;
    const char* answer;
    const char* errors;
    std::string calls;
    const char* statusBytes;
    const char* pushes;
};

// Pushes show what the panel reads return, not what was sent: L1 -3 DM sets -3 but pushes POW
// -10.00, the value of level, and RF0 pushes OUTP:STAT 1. STB 300 sends 300 - 256 = 44. After LS1
// the first status byte of RF1 is 69 instead of 68.
TEST_F(Compat, Mnemonics)
{
    const char* configure = "Device_disableOutputBlanking() Device_setAlcBandwidthHigh()";
    const std::string rfOn = std::string(configure) + " Device_enableRf()";
    const CompatCase cases[] = {
        // units, binds, answer, errors, calls, status bytes, pushes
        {"RF1 L1 -10 DM", GENERATOR, "", "", rfOn + " Device_setPower(-10)", "68 64", "OUTP:STAT 1\nPOW -10.00\n"},
        {"rf1", GENERATOR, "", "", rfOn, "68 64", "OUTP:STAT 1\n"},
        {"RF0", GENERATOR, "", "", "Device_disableRf()", "", "OUTP:STAT 1\n"},
        {"RF0", PANEL_READS, "", "", "", "", "OUTP:STAT 1\n"},  // the push reads the real state
        {"RF2", GENERATOR, "", "-113", "", "", ""},
        {"L1 -10", GENERATOR, "", "-113", "", "", ""},          // no unit mnemonic: the tree's
        {"L1 -3 dm", GENERATOR, "", "", "Device_setPower(-3)", "", "POW -10.00\n"},
        {"L1 -3 DM", NOTHING, "", "", "", "", ""},            // nothing to set, no push
        {"OF1", GENERATOR, "1000.000000000", "", "Device_getFrequencyFixed()", "", ""},
        {"OF1", NOTHING, "", "", "", "", ""},
        {"OI", NOTHING, "3692 0.0020.00-110.014.02.070000002A", "", "", "", ""},
        {"OZN", GENERATOR, "4000", "", "Device_getListPointsMax()", "", ""},
        {"OZS", NOTHING, "0", "", "", "", ""},
        {"STB 300", NOTHING, "", "", "", "44", ""},
        {"STB", NOTHING, "", "-113", "", "", ""},
        {"CSB", NOTHING, "", "", "", "0", ""},
        {"SQ1", GENERATOR, "", "", configure, "", ""},
        {"SQ0 FB1 FB0 MB1 GTO", GENERATOR, "", "", "", "", ""},
        {"LS1 RF1", GENERATOR, "", "", rfOn, "69 64", "OUTP:STAT 1\n"},
        {"ZS9", GENERATOR, "", "", "", "", ""},  // no such point: nothing changes
        {"ZS", GENERATOR, "", "", "", "", ""},
        {"ZL0 1000 MH ZEL", NOTHING, "", "-113", "", "", ""},
        {"FOO", NOTHING, "", "-113", "", "", ""},
    };
    for (const CompatCase& c : cases) {
        // googletest has already run SetUp before the body and runs TearDown once more after it,
        // so both must stand being repeated. The fresh start keeps a row such as LS1 from
        // colouring the next.
        SetUp();
        SCOPED_TRACE(testing::Message() << c.units << " binds " << c.binds);
        if (c.binds == GENERATOR)
            bindGenerator();
        if (c.binds == PANEL_READS)
            bindPanelReads();
        EXPECT_EQ(message(c.units), c.answer);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(statusBytes(), c.statusBytes);
        EXPECT_EQ(pushes(), c.pushes);
        TearDown();
    }
}

// There are nine decimals, but at most 14 characters in total. 1e9 Hz fills them exactly with
// 1000.000000000; 1e10 has one more digit in front and loses one at the end.
TEST_F(Compat, TheFixedFrequencyInMegahertz)
{
    struct Case {
        double hz;
        const char* answer;
    };
    const Case cases[] = {
        {1e9, "1000.000000000"}, {1e5, "0.100000000"},    {1.0, "0.000001000"}, {0.0, "0.000000000"},
        {1.5, "0.000001500"},    {1e10, "10000.00000000"}, {123456789012.0, "123456.7890120"},
    };
    bindGenerator();
    for (const Case& c : cases) {
        fixed = hz(c.hz);
        EXPECT_EQ(unit("OF1"), c.answer) << c.hz;
    }
    EXPECT_EQ(errors(), "");
}

// The maximum is written in GHz with two decimals, five characters wide: 7.1e9 gives " 7.10" and
// 20e9 gives "20.00". As 20.00 is also the answer with nothing bound, 7.1 GHz is the case that
// proves the device is asked.
TEST_F(Compat, TheIdentificationCarriesTheMaximumFrequency)
{
    fake_bind(Device_getFrequencyMax, &maximum);
    EXPECT_EQ(unit("OI"), "3692 0.00 7.10-110.014.02.070000002A");
    maximum = hz(20e9);
    EXPECT_EQ(unit("oi"), "3692 0.0020.00-110.014.02.070000002A");
}

TEST_F(Compat, ClearStatusAlsoEmptiesTheQueueAndTheEvents)
{
    bind(Profile::Analyser);
    statusregister_set(&block.registers[STATUS_QUESTIONABLE_POWER], QUESTIONABLE_POWER_LOW);
    EXPECT_EQ(message("FOO;*CLS;SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(statusBytes(), "0");
    EXPECT_EQ(block.registers[STATUS_QUESTIONABLE_POWER].event, 0);
}

TEST_F(Compat, TheListLoadsAndGetStepsThroughIt)
{
    bindGenerator();
    EXPECT_EQ(message("ZL0 1000 MH 2000 MH ZEL"), "");
    EXPECT_EQ(calls(), "Device_disableOutputBlanking() Device_setAlcBandwidthHigh() list(0) list(1 1000000000) "
                       "list(1 2000000000) list(2)");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(link.continuation.continuation, nullptr);
    ASSERT_EQ(list.size(), 2u);

    EXPECT_EQ(get(), -190);  // not listening: the ordinary GET handling follows
    EXPECT_EQ(message("GTF"), "");
    // Two points and three events: the third GET starts over at the first point.
    for (int64_t expected : {1000000000, 2000000000, 1000000000}) {
        EXPECT_EQ(get(), 0);
        EXPECT_EQ(calls(), "Device_setFrequencyFixed(" + std::to_string(expected) + ")");
        EXPECT_EQ(statusBytes(), "68 64");
    }
    EXPECT_EQ(message("ZS1"), "");
    EXPECT_EQ(calls(), "Device_setFrequencyFixed(2000000000)");
    EXPECT_EQ(statusBytes(), "68 64");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(message("GTO"), "");
    EXPECT_EQ(get(), -190);
    // *TRG is a GET here while listening, and the tree's otherwise.
    EXPECT_EQ(message("GTF;*TRG"), "");
    // The third GET gave point 0, so point 1 is due. GTO and GTF do not rewind the stepping, and
    // ZS1 has not moved it past point 1.
    EXPECT_EQ(calls(), "Device_setFrequencyFixed(2000000000)");
}

TEST_F(Compat, AListGoesOnInTheNextBufferUntilZel)
{
    bindGenerator();
    EXPECT_EQ(message("ZL0 1000 MH"), "");
    EXPECT_NE(link.continuation.continuation, nullptr);
    EXPECT_EQ(message("2000 MH ZEL"), "");
    EXPECT_EQ(link.continuation.continuation, nullptr);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(errors(), "");
}

TEST_F(Compat, AListWithoutZelEndsAtTheTwelfthBufferWithoutAnItem)
{
    bindGenerator();
    EXPECT_EQ(message("ZL0 1000 MH"), "");
    // The buffer that brought the item does not count. Eleven without one leave the list open; the
    // twelfth closes it, and the single item is kept.
    for (int i = 0; i < 11; i++) {
        message("*IDN?");  // taken by the list, as the list takes every buffer
        ASSERT_NE(link.continuation.continuation, nullptr) << i;
    }
    message("*IDN?");
    EXPECT_EQ(link.continuation.continuation, nullptr);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(errors(), "");
}

TEST_F(Compat, AFailedItemAbortsTheList)
{
    bindGenerator();
    EXPECT_EQ(message("ZL0 1000 MH 5 DM ZEL"), "");
    // DM is no unit of frequency, hence -131, invalid suffix. The load ends with phase 3, and the
    // ZEL behind it no longer commits anything.
    EXPECT_EQ(calls(), "Device_disableOutputBlanking() Device_setAlcBandwidthHigh() list(0) list(1 1000000000) "
                       "list(3)");
    EXPECT_EQ(errors(), "-131");
    EXPECT_TRUE(list.empty());
}

TEST_F(Compat, GetWithoutAListIsConsumedAndChangesNothing)
{
    bind(Profile::Analyser);
    fake_bind(Device_setFrequencyFixed);
    message("GTF");
    // The result is 0 and not -190, because after GTF the event counts as handled even when there
    // is no point to set.
    EXPECT_EQ(get(), 0);  // Device_getListFrequency unbound
    bindGenerator();
    EXPECT_EQ(get(), 0);  // an empty list
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(statusBytes(), "");
}

TEST_F(Compat, EveryThirtySecondGetPushesTheFrequencyButNotForThePanel)
{
    bindGenerator();
    message("ZL0 1000 MH ZEL");
    message("GTF");
    for (int i = 1; i <= 64; i++) {
        get();
        EXPECT_EQ(pushes(), i % 32 == 0 ? FREQ_LINE : "") << i;
    }
    for (int i = 1; i <= 32; i++)
        get(&link_hc);
    EXPECT_EQ(pushes(), "");
    // The counter may wrap; every 32nd GET still pushes.
    anritsu.getCounter = 0xFFFFFFFFu;
    get();
    // 0xFFFFFFFF + 1 wraps to 0, and since 32 divides 2^32 the rhythm goes on unbroken across the
    // wrap.
    EXPECT_EQ(pushes(), FREQ_LINE);
}

TEST_F(Compat, ThePanelsOwnUnitsPushNothing)
{
    bindGenerator();
    EXPECT_EQ(message("RF1 RF0 L1 -10 DM", &link_hc), "");
    EXPECT_EQ(pushes(), "");
    // The one pair comes from RF1. The panel is spared the pushes, but the status bytes are still
    // sent.
    EXPECT_EQ(statusBytes(), "68 64");
}

TEST_F(Compat, AMnemonicBehindAStoredPathGoesToTheTree)
{
    bindGenerator();
    // SYST:ERR? leaves a path behind, so RF1 is looked up by the tree below it and the output
    // stays untouched.
    EXPECT_EQ(message("SYST:ERR?;RF1"), "0,\"No error\"");
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(errors(), "-113");
    // A unit that fails half-way leaves the tree the path and journal it
    // would have had.
    EXPECT_EQ(message("RF0 FOO"), "");
    EXPECT_EQ(errors(), "-113");
    EXPECT_EQ(link.storedPath[0], 0);
}

TEST_F(Compat, ATextOverTheLimitIsTheTreesAlone)
{
    bindGenerator();
    // The command itself is valid, so the refusal of these 1103 characters is due to their length,
    // and RF1 must not have run by then.
    std::string text = "RF1" + std::string(1100, ' ');
    char answer[64];
    int length = -1;
    EXPECT_EQ(ANRITSU_parse(&anritsu, &link, text.data(), answer, sizeof answer, 0, &length), -321);
    EXPECT_EQ(calls(), "");
}

// A word lies between start and end, with end exclusive. Words compare without regard to case but
// as a whole, so ZELX is not ZEL. A parameter is a number and its unit as two separate words,
// which is why 1000MH is not found.
TEST(CompatWords, WordHelpers)
{
    const char* start;
    const char* end;
    EXPECT_EQ(ANRITSU_isolateWord("  1000 MH", &start, &end), 4);
    EXPECT_EQ(std::string(start, end), "1000");
    EXPECT_EQ(ANRITSU_isolateWord("   ", &start, &end), 0);
    EXPECT_EQ(ANRITSU_isWord("zel more", "ZEL"), 1);
    EXPECT_EQ(ANRITSU_isWord("ZELX", "ZEL"), 0);
    const char* value;
    struct Case {
        const char* text;
        int found;
        const char* value;
    };
    const Case cases[] = {
        {"1000 MH 2000 MH", 1, "1000 MH"}, {" -10 dm", 1, "-10 dm"}, {"MH 1000", 0, ""},
        {"1000", 0, ""},                   {"1000 ZEL", 0, ""},      {"1000MH", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ANRITSU_getNextParameter(c.text, &value, &end), c.found) << c.text;
        // The empty value in the rows that find nothing is a filler and is not compared.
        if (c.found) {
            EXPECT_EQ(std::string(value, end), c.value);
        }
    }
}

}  // namespace
