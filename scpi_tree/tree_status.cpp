// The STATus subtree, which opens the second chain.
#include "device/device_table.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// STATus:NOISe: a switch whose operations' results are not used.
void noise(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        // With the device call unbound, the handler returns without writing u.error, so the error
        // the unit came in with stands.
        if (!isBound(Device_getStatus))
            return;
        int result = tree_getParameters(u, 0);
        // A parameter error wins and the device is not read; otherwise a nonzero status such as 2
        // is answered as "1".
        u.error = result ? result : tree_answer(u, Device_getStatus(u.device) ? "1" : "0");
        return;
    }
    // Both calls must be bound before the parameter is read, so a device with half the switch
    // accepts neither ON nor OFF.
    if (!isBound(Device_enableStatus) || !isBound(Device_disableStatus))
        return;
    uint8_t on = 0;
    int result = tree_getBool(u, &on);
    if (!result) {
        if (on)
            Device_enableStatus(u.device);
        else
            Device_disableStatus(u.device);
    }
    // Holds the parse result alone: 0 after either device call, or the error that kept both from
    // running.
    u.error = result;
}

constexpr Leaf noiseLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = noise};

// The register of the device's block is the row's tag.
constexpr Leaf registerLeaf(int reg)
{
    return Leaf{.forms = FORM_ANY, .pattern = Pattern::StatusRegister, .arg = {.tag = reg}};
}

constexpr Leaf operationLeaf = registerLeaf(STATUS_OPERATION);
constexpr Leaf sweepLeaf = registerLeaf(STATUS_OPERATION_SWEEP);
constexpr Leaf waitLeaf = registerLeaf(STATUS_OPERATION_WAIT);
constexpr Leaf questionableLeaf = registerLeaf(STATUS_QUESTIONABLE);
constexpr Leaf modulationLeaf = registerLeaf(STATUS_QUESTIONABLE_MODULATION);
constexpr Leaf pulseLeaf = registerLeaf(STATUS_QUESTIONABLE_PULSE_MODULATION);
constexpr Leaf powerLeaf = registerLeaf(STATUS_QUESTIONABLE_POWER);

// Child tables are built from the bottom up, because a constexpr parent can name only tables
// already defined above it.
constexpr auto operationChildren = tree_children({
    {.keyword = "SWEep", .leaf = &sweepLeaf},
    {.keyword = "WAIT", .leaf = &waitLeaf},
});
constexpr auto modulationChildren = tree_children({
    {.keyword = "PULModulation", .leaf = &pulseLeaf},
});
constexpr auto questionableChildren = tree_children({
    {.keyword = "MODulation", .children = modulationChildren, .leaf = &modulationLeaf},
    {.keyword = "POWer", .leaf = &powerLeaf},
});
constexpr auto statusChildren = tree_children({
    {.keyword = "NOISe", .leaf = &noiseLeaf},
    {.keyword = "OPERation", .children = operationChildren, .leaf = &operationLeaf},
    {.keyword = "QUEStionable", .children = questionableChildren, .leaf = &questionableLeaf},
});

}  // namespace

// Has no leaf, so STATus needs a further keyword. Being constexpr, it gets external linkage only
// if an extern declaration precedes it.
constexpr Node statusNode{.keyword = "STATus", .children = statusChildren};
