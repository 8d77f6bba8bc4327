// DIAGnostic rows of the controller board, the front panel and the
// firmware: fan, LEDs, input and output lines, board power and boot delay,
// the battery, the FPGA communication check, the wait for completion, the
// GPIB transport's state, the panel link, the IO-update strobe, the command
// listing, the memory usage and the empty PCM node.
#include <cinttypes>
#include <cstdio>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_ioupdate.h"
#include "device/device_table.h"
#include "remote/links/zrusb.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_diagnostic.h"

namespace {

// ---------------------------------------------------------------- answers of their own

// BATTery?: the battery voltage, "%f".
void batteryRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getBatteryVoltage))
        return;
    char text[32];
    snprintf(text, sizeof text, "%f", double(Device_getBatteryVoltage(u.device)));
    u.error = tree_answer(u, text);
}

// COMPlete? time: waits through the device's completion operation and
// answers its result; the answer is the result, the unit's error 0.
void completeRow(TreeUnit& u, RowArg)
{
    char* parameter = nullptr;
    ZrTime seconds = 0;
    int result = tree_getParameters(u, 1, &parameter);
    if (!result)
        result = scpi_str2zr_time(parameter, &seconds);
    if (result) {
        u.error = result;
        return;
    }
    if (!isBound(Device_complete))
        return;
    u.error = tree_answerInt(u, Device_complete(u.device, &seconds));
}

// GPIB and GPIB?: the GPIB transport's state, parameters not read.
void gpibRow(TreeUnit& u, RowArg)
{
    u.error = tree_answerInt(u, int(gpibState.load()));
}

// HC text sends the text as one line to the panel; HC? is the fixed text.
void hcRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        u.error = result ? result : tree_answer(u, "HC comm test: command only!");
        return;
    }
    char* text = nullptr;
    int result = tree_getParameters(u, 1, &text);
    if (result) {
        u.error = result;
        return;
    }
    printd("DIAG:HC <%s>\n", text);
    Zrhcupdate(text);
    u.error = 0;
}

// HC:EE:WC?: the panel's EEPROM write cycles; its failure is the error.
void eepromCyclesRow(TreeUnit& u, RowArg)
{
    int result = tree_getParameters(u, 0);
    int count = 0;
    if (!result)
        result = Zrhcupdate_getEepromWriteCycles(&count);
    u.error = result ? result : tree_answerInt(u, count);
}

// IOUPdate, either form: the controller board's strobe.
void ioupdateRow(TreeUnit& u, RowArg)
{
    Device_ioupdate();
    u.error = 0;
}

// LIST:CMD, either form: the listing mode goes on for the rest of the run,
// and the lister walks the whole tree from here.
void listCommandsRow(TreeUnit& u, RowArg)
{
    scpiListMode = 1;
    scpi_analize_listAllCommands(u.link, u.text, u.answer, u.size, u.cbufFull, u.ignoreErrors);
    u.error = 0;
}

// MEMory?: the process's virtual size in bytes and its locked memory in
// kB, the answer ending with its own newline. Any other form prints the
// usage to the debug output and is -113.
void memoryRow(TreeUnit& u, RowArg)
{
    if (u.mode != SCPI_MODE_QUERY) {
        zrstuff_printMemoryUsage(nullptr, nullptr);
        return;
    }
    uint64_t size = 0, locked = 0;
    zrstuff_printMemoryUsage(&size, &locked);
    char text[48];
    snprintf(text, sizeof text, "%" PRIu64 ",%" PRIu64 "\n", size, locked);
    u.error = tree_answer(u, text);
}

constexpr Leaf batteryLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = batteryRow};
constexpr Leaf completeLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = completeRow};
constexpr Leaf gpibLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = gpibRow};
constexpr Leaf hcLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = hcRow};
constexpr Leaf eepromCyclesLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = eepromCyclesRow};
constexpr Leaf ioupdateLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = ioupdateRow};
constexpr Leaf listCommandsLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = listCommandsRow};
constexpr Leaf memoryLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = memoryRow};

// ---------------------------------------------------------------- FAN, LED, IO, BOARd, BOOT

constexpr EnumValue fanModes[] = {
    {"NORMal", "NORM", &Device_setFanModeNormal, &Device_isFanModeNormal},
    {"CONStant", "CONS", &Device_setFanModeConstantTemperature, &Device_isFanModeConstantTemperature},
};
constexpr Leaf fanModeLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = fanModes};

constexpr auto fanChildren = tree_children({
    TYPED_ROW(Double, "DAC", Device_getFanDac, Device_setFanDac),
    {.keyword = "MODE", .leaf = &fanModeLeaf},
    TYPED_ROW(Uint32, "SOUR", Device_getFanConstantSource, Device_setFanConstantSource,
              Device_getFanConstantSourceMin, Device_getFanConstantSourceMax),
    TYPED_ROW(Double, "TARGet", Device_getFanConstantTarget, Device_setFanConstantTarget),
    TYPED_ROW(Bool, "TEST", Device_isFanTestEnabled, Device_enableFanTest, Device_disableFanTest),
});
constexpr auto ledChildren = tree_children({
    TYPED_ROW(Bool, "ERRor", noSlot, Device_enableLedError, Device_disableLedError),
    TYPED_ROW(Uint32, "OFF", noSlot, Device_disableOutputLed),
    TYPED_ROW(Uint32, "ON", noSlot, Device_enableOutputLed),
    TYPED_ROW(Bool, "READy", noSlot, Device_enableLedReady, Device_disableLedReady),
    TYPED_ROW(Bool, "REMote", noSlot, Device_enableLedRemote, Device_disableLedRemote),
});
constexpr auto ioChildren = tree_children({
    TYPED_ROW(Uint32, "CLEar", noSlot, Device_clearIo),
    TYPED_ROW(Bool, "PHSTatus", Device_getPinStatePHSTATUS),
    TYPED_ROW(Bool, "RESet", Device_getPinStateRESET),
    TYPED_ROW(Uint32, "SET", noSlot, Device_setIo),
});
constexpr auto boardChildren = tree_children({TYPED_ROW(Pow, "POWer", Device_getBoardPower, Device_setBoardPower)});
constexpr auto bootChildren = tree_children({TYPED_ROW(Double, "DELay", Device_getBootDelay, Device_setBootDelay)});

// ---------------------------------------------------------------- HC, LIST, PCM

constexpr auto eepromChildren = tree_children({{.keyword = "WC", .leaf = &eepromCyclesLeaf}});
constexpr auto hcChildren = tree_children({{.keyword = "EE", .children = eepromChildren}});
constexpr auto listChildren = tree_children({{.keyword = "CMD", .leaf = &listCommandsLeaf}});
// PCM and its child SCALe have no rows: every header through them is -113.
constexpr auto pcmChildren = tree_children({{.keyword = "SCALe"}});

}  // namespace

constexpr Node diagBatteryNode{.keyword = "BATTery", .leaf = &batteryLeaf};
constexpr Node diagBoardNode{.keyword = "BOARd", .children = boardChildren};
constexpr Node diagBootNode{.keyword = "BOOT", .children = bootChildren};
constexpr Node diagComcheckNode = TYPED_ROW(Uint32, "COMCheck", noSlot, Device_fpgaComCheck);
constexpr Node diagCompleteNode{.keyword = "COMPlete", .leaf = &completeLeaf};
constexpr Node diagFanNode{.keyword = "FAN",
                           .children = fanChildren,
                           .leaf = TYPED_LEAF(Bool, Device_isFanEnabled, Device_enableFan, Device_disableFan),
                           .flags = NODE_LEAF_FIRST};
constexpr Node diagGpibNode{.keyword = "GPIB", .leaf = &gpibLeaf};
constexpr Node diagHcNode{.keyword = "HC", .children = hcChildren, .leaf = &hcLeaf, .flags = NODE_LEAF_FIRST};
constexpr Node diagIoNode{.keyword = "IO", .children = ioChildren};
constexpr Node diagIoupdateNode{.keyword = "IOUPdate", .leaf = &ioupdateLeaf};
constexpr Node diagLedNode{.keyword = "LED", .children = ledChildren};
constexpr Node diagListNode{.keyword = "LIST", .children = listChildren};
constexpr Node diagMemoryNode{.keyword = "MEMory", .leaf = &memoryLeaf};
constexpr Node diagPcmNode{.keyword = "PCM", .children = pcmChildren};
