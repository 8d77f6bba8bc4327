// The DIAGnostic<n> subtree. So far the block-data round trip.
#include "core/zrdebug.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// DIAG:TEST:DH? sends the scratch file back; DIAG:TEST:DH <header> receives
// the following block data into it.
void blockDataTest(TreeUnit& u, RowArg)
{
    const char* testFile = tolv_logicalPath(TOLV_PATH_BLOCKDATA_TEST_FILE);
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            return;
        }
        u.error = scpi_exec_startBdSend_file(u.link, testFile, nullptr, nullptr);
        return;
    }
    printd("DIAG:TEST:DH receive block data to handler test\n");
    // Without a parameter the binary header follows in the stream.
    char* header = nullptr;
    u.error = tree_getParameters(u, 0);
    if (u.error)
        u.error = tree_getParameters(u, 1, &header);
    // The receive is prepared in any case, so the block that follows is
    // taken out of the command stream.
    scpi_exec_startBdReceive_file(u.link, testFile, nullptr, nullptr, u.error ? nullptr : header);
}

constexpr Leaf dhLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = blockDataTest};
constexpr auto testChildren = tree_children({{.keyword = "DH", .leaf = &dhLeaf}});
constexpr auto diagnosticChildren = tree_children({{.keyword = "TEST", .children = testChildren}});

}  // namespace

constexpr Node diagnosticNode{.keyword = "DIAGnostic", .kind = NodeKind::Indexed, .children = diagnosticChildren};
