// The row patterns on a tree of their own, for the forms the instrument's
// rows do not use yet: the no-suffix index policy, a code row whose
// unmatched words are ignored and whose unknown codes have an answer, an
// action row, and a detect row of the device table.
#include "device/device_table.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

// The push of the code row, in the calls' log.
int pushed(DeviceRecord*)
{
    fake_log("pushed");
    return 0;
}

constexpr CodeWord pathWords[] = {{"DIRect", 1}, {"MIXer", 2}};
constexpr CodeRow pathRow{.set = &Device_setPath, .get = &Device_getDefaultSourceIndex, .words = pathWords,
                          .answers = pathWords, .unknown = "unknown"};
constexpr Leaf pathLeaf{.forms = FORM_BOTH,
                        .pattern = Pattern::Codes,
                        .quirks = QUIRK_PUSH_AFTER_SET,
                        .codes = &pathRow,
                        .push = pushed};

constexpr auto memoryChildren = tree_children({
    {.keyword = "PATH", .leaf = &pathLeaf},
    ACTION_ROW("CLEar", Device_clear),
    DETECT_ROW("DETect", Device_selectPnLoopMode, Device_isAMNoiseModeSupported),
});
constexpr Node memory{.keyword = "MEMory",
                      .kind = NodeKind::Indexed,
                      .children = memoryChildren,
                      .indexRule = {&Device_setSourceIndex, IndexUnbound::NoSuffix}};
constexpr const Node* first[] = {&memory};
const TreeChains tree{first, {}};

struct RowPatterns : TreeKit {
    void SetUp() override
    {
        TreeKit::SetUp();
        scpi_parser_setTree(&tree);
        fake_bind(Device_setPath);
        fake_bind(Device_getDefaultSourceIndex);
        fake_bind(Device_clear);
        fake_bind(Device_selectPnLoopMode);
        fake_bind(Device_isAMNoiseModeSupported);
    }
    void TearDown() override
    {
        scpi_parser_setTree(nullptr);
        TreeKit::TearDown();
    }
};

TEST_F(RowPatterns, EachPatternAsATableLine)
{
    struct Case {
        const char* units;
        const char* answer;
        const char* errors;
        const char* calls;
    } cases[] = {
        // Only MEMory without suffix goes on while the index operation is unbound.
        {"MEM:PATH MIX", "", "", "Device_setPath(2) pushed"},
        {"MEM1:PATH MIX", "", "-113", ""},
        // An ignored word still pushes; an unknown code has its answer.
        {"MEM:PATH FOO", "", "", "pushed"},
        {"MEM:PATH DIR,1", "", "-108", ""},
        {"MEM:PATH?", "unknown", "", "Device_getDefaultSourceIndex()"},
        {"MEM:PATH? 1", "", "-108", ""},
        {"MEM:CLE", "", "", "Device_clear()"},
        {"MEM:CLE?", "", "-113", ""},
        {"MEM:DET ONCE", "", "", "Device_selectPnLoopMode(1)"},
        {"MEM:DET?", "ALW", "", "Device_isAMNoiseModeSupported()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(message(c.units), c.answer);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(calls(), c.calls);
    }
    // Bound, the index operation takes every suffix; its error ends the unit.
    fake_bind(Device_setSourceIndex, -222);
    EXPECT_EQ(message("MEM5:PATH?"), "");
    EXPECT_EQ(errors(), "-222");
    EXPECT_EQ(calls(), "Device_setSourceIndex(5)");
}

}  // namespace
