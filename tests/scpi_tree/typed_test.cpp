// Typed rows of every slot form the tables hold, on the generated fakes:
// each slot reaches the handler in its place (getter, setter, limits;
// is-enabled, enable, disable; the unit table), and an absent slot is an
// unbound one.
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_units.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

// Argument order is the contract: getter, setter, minimum, maximum, with trailing slots left out
// where a row has none. DblUnit differs by taking its unit table first, which moves the getter to
// the second place. Bool reads its slots as is-enabled, enable, disable.
constexpr auto rows = tree_children({
    TYPED_ROW(Double, "CENTer", Device_getAlcControllerCenter, Device_setAlcControllerCenter,
              Device_getAlcControllerCenterMin, Device_getAlcControllerCenterMax),
    TYPED_ROW(Float, "TEMPerature", Device_getTemperatureMax),
    TYPED_ROW(Int, "ITERations", Automeasure_configPN_getIterations, Automeasure_configPN_setIterations,
              Automeasure_config_getMinIterations, Automeasure_config_getMaxIterations),
    TYPED_ROW(Uint32, "MARGin", Device_getAlcMargin, Device_setAlcMargin),
    TYPED_ROW(Angle, "PHASe", Device_getIqStreamPhase, Device_setIqStreamPhase, Device_getIqStreamPhaseMin),
    TYPED_ROW(Freq, "STARt", Device_getChirpFrequencyStart, Device_setChirpFrequencyStart),
    TYPED_ROW(Time, "DELay", noSlot, Device_setAlcHoldDelay),
    TYPED_ROW(Bool, "MULTichannel", Device_isChirpMultichannelEnabled, Device_enableChirpMultichannel,
              Device_disableChirpMultichannel),
    TYPED_ROW(DblUnit, "OFFSet", unitFrequency, Automeasure_configPN_getOffsetMin,
              Automeasure_configPN_setOffsetMin, Automeasure_config_getMinOffsetMin,
              Automeasure_config_getMaxOffsetMin),
});
constexpr Node top{.keyword = "TYPed", .children = rows};
constexpr const Node* first[] = {&top};
// The chains point at the static rows above and the parser is handed this object's address, so it
// needs static storage: it must stay alive from SetUp until TearDown takes it out of the parser.
const TreeChains tree{first, {}};

// Binds a fake to each operation the rows use, except Device_getTemperatureMax and
// Device_getIqStreamPhase. Leaving the phase getter out is deliberate input for the "TYP:PHAS?"
// case: its slot is filled in the row, yet the query must fail like an absent one.
struct TypedRows : TreeKit {
    // A member because the fake is bound to its address. The value lies above the -2 sent in the
    // PHASe case, so a clamp would show as -1 in the call text.
    double phaseMin = -1.0;
    ZrFrequency start{250, 0};

    void SetUp() override
    {
        TreeKit::SetUp();
        scpi_parser_setTree(&tree);
        fake_bind(Device_getAlcControllerCenter, 1.5);
        fake_bind(Device_setAlcControllerCenter);
        fake_bind(Device_getAlcControllerCenterMin, 0.5);
        fake_bind(Device_getAlcControllerCenterMax, 9.5);
        fake_bind(Automeasure_configPN_getIterations, 4);
        fake_bind(Automeasure_configPN_setIterations);
        fake_bind(Automeasure_config_getMinIterations, 1);
        fake_bind(Automeasure_config_getMaxIterations, 100);
        fake_bind(Device_getAlcMargin, 7u);
        fake_bind(Device_setAlcMargin);
        fake_bind(Device_setIqStreamPhase);
        fake_bind(Device_getIqStreamPhaseMin, &phaseMin);
        fake_bind(Device_getChirpFrequencyStart, &start);
        fake_bind(Device_setChirpFrequencyStart);
        fake_bind(Device_setAlcHoldDelay);
        fake_bind(Device_isChirpMultichannelEnabled, 1);
        fake_bind(Device_enableChirpMultichannel);
        fake_bind(Device_disableChirpMultichannel);
        fake_bind(Automeasure_configPN_getOffsetMin, 10.0);
        fake_bind(Automeasure_configPN_setOffsetMin);
        fake_bind(Automeasure_config_getMinOffsetMin, 1.0);
        fake_bind(Automeasure_config_getMaxOffsetMin, 1e6);
        // Empties the call record, so the first case compares only the calls of its own unit.
        fake_takeCalls();
    }
    void TearDown() override
    {
        // Takes the tree out before the base class tears down, so the parser does not carry this
        // test's rows into the next one.
        scpi_parser_setTree(nullptr);
        TreeKit::TearDown();
    }
};

TEST_F(TypedRows, EverySlotInItsPlace)
{
    // The calls text lists operations in the order they ran, so it also pins the limits being read
    // before the set. For "TYP:CENT 20" the limits are 0.5 and 9.5, and the setter gets 9.5.
    // "TYP:ITER MIN" reads the minimum once more to resolve the keyword and sets 1. An empty calls
    // text with -113 means the unit was refused before it reached an operation.
    struct Case {
        const char* unit;
        const char* answer;
        const char* errors;
        const char* calls;
    } cases[] = {
        {"TYP:CENT?", "1.500000000", "", "Device_getAlcControllerCenter()"},
        {"TYP:CENT? MIN", "0.500000000", "", "Device_getAlcControllerCenterMin()"},
        {"TYP:CENT? MAX", "9.500000000", "", "Device_getAlcControllerCenterMax()"},
        {"TYP:CENT 20", "", "",
         "Device_getAlcControllerCenterMin() Device_getAlcControllerCenterMax() Device_setAlcControllerCenter(9.5)"},
        {"TYP:TEMP 3", "", "-113", ""},  // no setter
        {"TYP:ITER MIN", "", "",
         "Automeasure_config_getMinIterations() Automeasure_config_getMaxIterations() "
         "Automeasure_config_getMinIterations() Automeasure_configPN_setIterations(1)"},
        {"TYP:MARG?", "7", "", "Device_getAlcMargin()"},
        {"TYP:MARG? MAX", "", "-113", ""},  // no maximum: no keyword
        {"TYP:PHAS -2", "", "", "Device_getIqStreamPhaseMin() Device_setIqStreamPhase(-2)"},  // angles: no clamp
        {"TYP:PHAS?", "", "-113", ""},  // the unbound getter
        {"TYP:STAR?", "250.00000000000000000000", "", "Device_getChirpFrequencyStart()"},
        {"TYP:STAR 1 kHz", "", "", "Device_setChirpFrequencyStart(1000)"},
        {"TYP:DEL 5 ms", "", "", "Device_setAlcHoldDelay(0.005)"},
        {"TYP:DEL?", "", "-113", ""},  // noSlot: no getter
        {"TYP:MULT?", "1", "", "Device_isChirpMultichannelEnabled()"},
        {"TYP:MULT ON", "", "", "Device_enableChirpMultichannel()"},
        {"TYP:MULT 0", "", "", "Device_disableChirpMultichannel()"},
        {"TYP:OFFS 2 kHz", "", "",
         "Automeasure_config_getMinOffsetMin() Automeasure_config_getMaxOffsetMin() "
         "Automeasure_configPN_setOffsetMin(2000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // The unit has to run first, since errors() and calls() report what it left behind. Each
        // row lists only its own errors and calls, so both must also start empty for the next
        // case.
        EXPECT_EQ(unit(c.unit), c.answer);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(calls(), c.calls);
    }
}

}  // namespace
