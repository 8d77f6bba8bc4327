// The old-style factory commands of the PC tool. So far "tcg/": the
// calibration file to the tool, only for the socket client.
#include "platform/instrument_paths.h"
#include "remote/links/zrsocket.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// A transfer that breaks off is the transfer's own affair; only a command
// from another link is an error.
void calibrationToTool(TreeUnit& u, RowArg)
{
    if (u.link != &link_socket) {
        u.error = -113;
        return;
    }
    int r = Zrsocket_dvqSendFile(&zrsocket, u.link, tolv_logicalPath(TOLV_PATH_CALIBRATION_CSV));
    u.error = r == -113 ? -113 : 0;
}

}  // namespace

constexpr Leaf tcgLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = calibrationToTool};
