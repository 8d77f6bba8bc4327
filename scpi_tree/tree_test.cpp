// The TEST subtree: the fast self-test (its row beside the other control
// rows) and the self-test report.
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// TEST:FULL:REPort? sends the self-test report as a definite-length block.
void fullReport(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    scpi_exec_startBdSend_file(u.link, tolv_logicalPath(TOLV_PATH_SELFTEST_REPORT), nullptr, u.device);
    scpi_exec_bdSend_asciiHeader(u.link);
}

constexpr Leaf reportLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fullReport};
constexpr auto fullChildren = tree_children({{.keyword = "REPort", .leaf = &reportLeaf}});
constexpr auto testChildren = tree_children({
    {.keyword = "FAST", .leaf = &testFastLeaf},
    {.keyword = "FULL", .children = fullChildren},
});

}  // namespace

constexpr Node testNode{.keyword = "TEST", .children = testChildren};
