// DIAGnostic's file rows: calibration (mode, corrections, date, the
// calibration file and the ILS/VOR table up and down), the outside test
// system (GALBet), the synthesiser look-up table (LUT), the capability
// file ([CONFiguration]), the firmware package (FW), the build stamp and
// the network log, with the completion callbacks of their transfers.
//
// Most of them are one file-block row: a direction, a fixed path or a path
// slot that may replace it, the framing, the parameters it takes and the
// completion callback, with parser as the callback's context.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_firmware.h"
#include "device/device_xml.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_context.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_error.h"
#include "scpi_tree/tree_diagnostic.h"
#include "scpi_tree/tree_upload.h"

namespace {

// The cast holds because the rows start their transfers with parser as the context. A callback
// that uses this helper must not be registered with another kind of pointer. A null context gives
// a null device.
DeviceRecord* deviceOf(void* context)
{
    return context ? static_cast<ScpiParserContext*>(context)->device : nullptr;
}

// By the time a callback runs, the unit that started the transfer has been dealt with and its
// u.error can no longer carry a result, so the status goes to the parser's error queue. Zero is
// handed on like other values; without a context the result is dropped.
void pushResult(void* context, int result)
{
    if (context)
        scpi_pushErrorQueue(result, &static_cast<ScpiParserContext*>(context)->errorQueue);
}

}  // namespace

// ---- the completion callbacks (the engine calls them once a transfer
// has ended; each queues its own result and returns 0)

int DiagCalRead_Callback(void*, const char*)
{
    // Nothing is left to do once the file has been sent, and no result is queued.
    return 0;
}

int DiagCalIlsvRead_Callback(void*, const char*)
{
    return 0;
}

// The new file takes effect as soon as it has arrived, without a separate LOAD. The path is not
// needed, as the load function is given just the device.
int DiagCalWrit_Callback(void* context, const char*)
{
    pushResult(context, op_callStatus(Device_loadCalibrationData, deviceOf(context)));
    return 0;
}

// Unlike the main calibration load, this one is told which file to read, so the path from the
// engine is passed on.
int DiagCalIlsvWrit_Callback(void* context, const char* path)
{
    pushResult(context, op_callStatus(Device_loadIlsVorCalibrationData, deviceOf(context), path));
    // Printed whatever the load returned: the line marks the end of the upload, and the outcome is
    // in the error queue.
    printd("ILS/VOR calibration table upload completed\n");
    return 0;
}

int DiagLutWrit_Callback(void* context, const char*)
{
    // The load is handed a value of the callback's own, not the path.
    int32_t length = 0;
    // Stays 0 if no loader is bound, and that 0 is what gets pushed. The length the loader may
    // write is not used afterwards.
    int result = 0;
    if (isBound(Device_loadSynthesizerLut))
        result = Device_loadSynthesizerLut(deviceOf(context), &length);
    pushResult(context, result);
    return 0;
}

// Runs once the calibration file has been received and stores the data through the same slot as
// galbetStore. The difference is the way back: that row can set u.error, while this callback has
// to queue its result.
int DiagGalTcs_Callback(void* context, const char*)
{
    printd("DIAG:GAL:TCS callback\n");
    printd("Sending calibration data to Z8\n");
    int result = op_callStatus(Device_storeCalibrationData, deviceOf(context));
    printd("Got error %d (sending calibration data to Z8 done)\n", result);
    pushResult(context, result);
    return 0;
}

int eraseXMLCallback(void*, const char*)
{
    // The file is written anew for each CONFiguration query, so it can go once the transfer has
    // ended; removing it earlier would take it from under the send. C library calls in this file
    // use tolv_path, whereas the transfer engine is given tolv_logicalPath for the same
    // identifier.
    remove(tolv_path(TOLV_PATH_HW_OPTIONS_XML));
    return 0;
}

namespace {

// A firmware package is in: the instrument tree is protected again (the
// engine protects the root file system itself).
int firmwareDataDone(void*, const char*)
{
    // Counterpart of zrstuffWriteZr in firmwareData. Without it the tree would stay writable after
    // the upload.
    zrstuffProtectZr();
    return 0;
}

// ---- the file-block row

constexpr size_t DIAG_PATH_SIZE = 128;

// Seen from the instrument: Send answers a query with a file, Receive stores what the client
// uploads.
enum class BlockDirection : uint8_t { Send, Receive };

// Decides how strict the row is before a transfer begins. Under NotRead even surplus parameters do
// not stop it.
enum class BlockParams : uint8_t {
    None,          // exactly none
    NotRead,       // the parameters are not looked at
    HeaderOrNone,  // none, or one complete "#" header (more: -108)
};

// Looked at for sending alone; a receiving row can leave the default.
enum class BlockFraming : uint8_t {
    Binary,  // the binary header words
    Hash,    // send: the "#" header
};

// Constant description of one transfer, read by fileBlockRow through the leaf's argument. Adding a
// plain file transfer takes a row and a leaf, with no new handler.
struct FileBlockRow {
    BlockDirection direction;
    TolvPathId path;
    int (**pathSlot)(DeviceRecord*, char*) = nullptr;  // may replace the path (a 128-byte buffer)
    // The default is the strict choice, so a row that says nothing about parameters refuses them.
    BlockParams params = BlockParams::None;
    BlockFraming framing = BlockFraming::Binary;
    // Also decides the context: a row without a callback starts its transfer with a null one.
    BlockDataDoneHandler done = nullptr;
    const char* log = nullptr;  // logged first
};

void fileBlockRow(TreeUnit& u, RowArg arg)
{
    // The argument is untyped, so a leaf that names this handler must point its data at a
    // FileBlockRow; the compiler cannot check it.
    const FileBlockRow& row = *static_cast<const FileBlockRow*>(arg.data);
    // Logged before the parameters are examined, so a command that is then refused leaves its line
    // as well.
    if (row.log)
        printd("%s", row.log);
    char path[DIAG_PATH_SIZE] = {};
    // The fixed path goes in first, so a slot that is unbound or writes nothing leaves a usable
    // name. A longer path would be cut to 127 characters.
    snprintf(path, sizeof path, "%s", tolv_logicalPath(row.path));
    if (row.pathSlot && isBound(*row.pathSlot)) {
        (*row.pathSlot)(u.device, path);
        // The slot is given the buffer without its size, so the last byte is set again in case the
        // name filled all 128.
        path[sizeof path - 1] = 0;
    }
    char* header = nullptr;
    if (row.params == BlockParams::None) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            return;
        }
    } else if (row.params == BlockParams::HeaderOrNone) {
        char* out[3] = {};
        int got = 0;
        // Accepts none or one; out[0] is the client's header text if got is 1.
        int result = tree_getParametersOr(u, 0, 1, out, &got);
        if (result) {
            if (result == -108)
                printd("DIAG:CAL:WRIT got too many params\n");
            u.error = result;
            return;
        }
        header = got ? out[0] : nullptr;
        // A non-zero result means the header is not complete, and the command ends here before a
        // transfer has been started.
        if (header && upload_checkHeader(header)) {
            u.error = -224;  // the engine would read a length from text that has none
            return;
        }
    }
    // The callbacks find the device and the error queue through this pointer, so it goes along
    // whenever there is a callback.
    void* context = row.done ? parser : nullptr;
    if (row.direction == BlockDirection::Receive) {
        // A null header tells the engine that none came as a parameter.
        u.error = scpi_exec_startBdReceive_file(u.link, path, row.done, context, header);
        return;
    }
    u.error = scpi_exec_startBdSend_file(u.link, path, row.done, context);
    // The call names just the link, so it applies to the transfer that was started on it and has
    // to come after the start.
    if (row.framing == BlockFraming::Hash)
        scpi_exec_bdSend_asciiHeader(u.link);
}

// The default file is the read-back copy and not the one WRITe stores, and the slots differ as
// well, so READ? need not return what was last uploaded.
constexpr FileBlockRow calReadRow{.direction = BlockDirection::Send,
                                  .path = TOLV_PATH_CALIBRATION_CHECK_CSV,
                                  .pathSlot = &Device_getReadbackCalibrationFilename,
                                  .done = DiagCalRead_Callback};
constexpr FileBlockRow calWriteRow{.direction = BlockDirection::Receive,
                                   .path = TOLV_PATH_CALIBRATION_CSV,
                                   .pathSlot = &Device_getCalibrationFilename,
                                   .params = BlockParams::HeaderOrNone,
                                   .done = DiagCalWrit_Callback,
                                   .log = "DIAG:CAL:WRIT\n"};
// No slot here: reading and writing name the same fixed file.
constexpr FileBlockRow ilsvReadRow{
    .direction = BlockDirection::Send, .path = TOLV_PATH_ILS_VOR_CALIBRATION_CSV, .done = DiagCalIlsvRead_Callback};
constexpr FileBlockRow ilsvWriteRow{.direction = BlockDirection::Receive,
                                    .path = TOLV_PATH_ILS_VOR_CALIBRATION_CSV,
                                    .done = DiagCalIlsvWrit_Callback,
                                    .log = "DIAG:CAL:ILSV:WRIT\n"};
// The same file that galbetReadBack sends, so TCS and TCG are the two directions of one exchange.
constexpr FileBlockRow galTcsRow{.direction = BlockDirection::Receive,
                                 .path = TOLV_PATH_GALBET_CALIBRATION_CSV,
                                 .params = BlockParams::NotRead,
                                 .done = DiagGalTcs_Callback,
                                 .log = "DIAG:GAL:TCS\n"};
// No callback, hence a null context. This is also the file whose presence firmwareStatus reports.
constexpr FileBlockRow logFileRow{.direction = BlockDirection::Send,
                                  .path = TOLV_PATH_DEV_FWUPDATE,
                                  .params = BlockParams::NotRead,
                                  .framing = BlockFraming::Hash};
constexpr FileBlockRow netLogRow{
    .direction = BlockDirection::Send, .path = TOLV_PATH_NETWORK_LOG, .params = BlockParams::NotRead};

// The leaves from here to netLogLeaf share one handler and differ in the row they point to. The
// form must agree with the row's direction: query for Send, setting for Receive.
constexpr Leaf calReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fileBlockRow, .arg = {0, &calReadRow}};
constexpr Leaf calWriteLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = fileBlockRow, .arg = {0, &calWriteRow}};
constexpr Leaf ilsvReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fileBlockRow, .arg = {0, &ilsvReadRow}};
constexpr Leaf ilsvWriteLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = fileBlockRow, .arg = {0, &ilsvWriteRow}};
constexpr Leaf galTcsLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = fileBlockRow, .arg = {0, &galTcsRow}};
constexpr Leaf logFileLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fileBlockRow, .arg = {0, &logFileRow}};
constexpr Leaf netLogLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fileBlockRow, .arg = {0, &netLogRow}};

// ---- calibration

using CorrectionOp = int (*)(DeviceRecord*, ZrPower*, int32_t*, int32_t*);

// ALC?, ATTenuation?, ATTenuation:MINimum?: the slot (tested before the
// parameter), one power, the first output's start value in the tag.
void correctionRow(TreeUnit& u, RowArg arg)
{
    // The data is the address of the slot, read at the time of the call, so a function bound after
    // start-up is found.
    CorrectionOp op = *static_cast<CorrectionOp const*>(arg.data);
    if (!isBound(op))
        return;
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    ZrPower power = 0;
    if (!result)
        result = scpi_str2zr_pow(parameter, &power, u.panelFlag);
    if (result) {
        u.error = result;
        return;
    }
    // The operation receives a start value and may replace it. If it returned 0 without touching
    // either output, ALC? would answer "-50000,0".
    int32_t first = arg.tag;
    int32_t second = 0;
    result = op(u.device, &power, &first, &second);
    if (result) {
        u.error = result;
        return;
    }
    char text[32];
    // Two 32-bit numbers need at most 11 characters each, so with the comma and the terminator 24
    // of the 32 bytes are used.
    snprintf(text, sizeof text, "%d,%d", int(first), int(second));
    u.error = tree_answer(u, text);
}

// The first member of the argument is the start value for this operation; the three leaves differ
// in it as well as in the slot.
constexpr Leaf alcLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = correctionRow,
                       .arg = {-50000, &Device_correctAlc}};
constexpr Leaf attenuationLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = correctionRow,
                               .arg = {-1000, &Device_correctAttenuation}};
constexpr Leaf minAttenuationLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = correctionRow,
                                  .arg = {-1, &Device_findMinAttenuation}};

constexpr size_t CALIBRATION_DATE_SIZE = 256;

void calibrationDate(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        // The slot gets no size, so it must stay within this buffer. Zeroing it makes the answer
        // empty if nothing is written, and the last byte is set again before the text is read.
        char text[CALIBRATION_DATE_SIZE] = {};
        int result = op_callStatus(Device_getCalibrationDate, u.device, text);
        text[sizeof text - 1] = 0;
        // An error takes the place of the answer; the text is sent if the status is 0.
        u.error = result ? result : tree_answer(u, text);
        return;
    }
    char* text = nullptr;
    int result = tree_getParameters(u, 1, &text);
    // Logged before the result is tested, so the pointer may still be null here. Passing null for
    // %s is undefined, hence the empty text.
    printd("got '%s' as write date\n", text ? text : "");
    if (result) {
        u.error = result;
        return;
    }
    u.error = op_callStatus(Device_setCalibrationDate, u.device, static_cast<const char*>(text));
}

void calibrationLoad(TreeUnit& u, RowArg)
{
    // The status of this load is not passed on: the row ends with 0 even if nothing is bound. The
    // same load after an upload does report, through DiagCalWrit_Callback.
    if (isBound(Device_loadCalibrationData))
        Device_loadCalibrationData(u.device);
    u.error = 0;
}

void calibrationMode(TreeUnit& u, RowArg)
{
    // These are the functions behind ALC?, ATTenuation? and ATTenuation:MINimum?. FIRM is offered
    // when the three are bound; with one missing the answer is "SOFT".
    bool firm = isBound(Device_correctAlc) && isBound(Device_correctAttenuation) && isBound(Device_findMinAttenuation);
    u.error = tree_answer(u, firm ? "FIRM,SOFT" : "SOFT");
}

void peLimit(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getPELimit))
        return;
    float limit = 0;
    int result = Device_getPELimit(u.device, &limit);
    if (result) {
        u.error = result;
        return;
    }
    char text[48];
    // Two decimals, so 12.5 is answered as "12.50". The largest float has 39 digits before the
    // point, which with sign, point, decimals and terminator makes 44 of the 48 bytes.
    snprintf(text, sizeof text, "%.2f", double(limit));
    u.error = tree_answer(u, text);
}

constexpr Leaf dateLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = calibrationDate};
constexpr Leaf loadLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = calibrationLoad};
constexpr Leaf modeLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = calibrationMode};
constexpr Leaf peLimitLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = peLimit};

// The boards file has a table of the same name; the unnamed namespaces keep the two apart.
constexpr auto attenuationChildren = tree_children({{.keyword = "MINimum", .leaf = &minAttenuationLeaf}});
constexpr auto ilsvChildren =
    tree_children({{.keyword = "READ", .leaf = &ilsvReadLeaf}, {.keyword = "WRITe", .leaf = &ilsvWriteLeaf}});
constexpr auto peChildren = tree_children({{.keyword = "LIMit", .leaf = &peLimitLeaf}});
// ATTenuation answers by itself and also leads to MINimum, so its node has both a leaf and
// children.
constexpr auto calibrationChildren = tree_children({
    {.keyword = "ALC", .leaf = &alcLeaf},
    {.keyword = "ATTenuation", .children = attenuationChildren, .leaf = &attenuationLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "DATE", .leaf = &dateLeaf},
    {.keyword = "ILSVor", .children = ilsvChildren},
    {.keyword = "LOAD", .leaf = &loadLeaf},
    {.keyword = "MODE", .leaf = &modeLeaf},
    {.keyword = "PE", .children = peChildren},
    {.keyword = "READ", .leaf = &calReadLeaf},
    {.keyword = "WRITe", .leaf = &calWriteLeaf},
    TYPED_ROW(String, "TRACeable", Device_getTraceableCalibrationString, Device_setTraceableCalibrationString),
});

// ---- the outside test system

// Room for the identity a binder writes; the answer is its bounded copy.
constexpr size_t GALBET_IDENTITY_SIZE = 256;

void galbetCommand(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 1);
}

void galbetIdentity(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            return;
        }
        // Working space for the slot, which hands back a pointer that may or may not lead into it.
        // The terminator is set before that pointer is read.
        char scratch[GALBET_IDENTITY_SIZE] = {};
        const char* identity = nullptr;
        op_callAny(Device_getGalbetIdentity, &identity, u.device, scratch);
        scratch[sizeof scratch - 1] = 0;
        // No identity is not an error: the query ends with 0 and an empty answer.
        u.error = identity ? tree_answer(u, identity) : 0;
        return;
    }
    char* first = nullptr;
    char* second = nullptr;
    int result = tree_getParameters(u, 2, &first, &second);
    if (result) {
        u.error = result;
        return;
    }
    // Both texts are passed on in the order given, without being checked here.
    u.error = op_callStatus(Device_setGalbetIdentity, u.device, static_cast<const char*>(first),
                            static_cast<const char*>(second));
}

void galbetReadBack(TreeUnit& u, RowArg)
{
    if (!isBound(Device_readCalibrationData))
        return;
    // The data must be read back before the file is sent. If the read fails its status is the
    // outcome and no transfer begins, so the client does not receive an older file as if it were
    // fresh.
    u.error = Device_readCalibrationData(u.device);
    if (u.error == 0)
        scpi_exec_startBdSend_file(u.link, tolv_logicalPath(TOLV_PATH_GALBET_CALIBRATION_CSV), nullptr, parser);
}

void galbetStore(TreeUnit& u, RowArg)
{
    u.error = op_callStatus(Device_storeCalibrationData, u.device);
}

constexpr Leaf galCmdLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = galbetCommand};
constexpr Leaf galSnLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = galbetIdentity};
constexpr Leaf galTcgLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = galbetReadBack};
constexpr Leaf galTestLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = galbetStore};
constexpr auto galbetChildren = tree_children({
    {.keyword = "CMD", .leaf = &galCmdLeaf},
    {.keyword = "SN", .leaf = &galSnLeaf},
    {.keyword = "TCS", .leaf = &galTcsLeaf},
    {.keyword = "TCG", .leaf = &galTcgLeaf},
    {.keyword = "TEST", .leaf = &galTestLeaf},
});

// ---- the synthesiser look-up table

void lutOverride(TreeUnit& u, RowArg)
{
    // Tested before the parameters, so without the function a malformed pair gets the same answer
    // as a good one.
    if (!isBound(Device_ddsLutOverride))
        return;
    char* first = nullptr;
    char* second = nullptr;
    double a = 0;
    double b = 0;
    int result = tree_getParameters(u, 2, &first, &second);
    if (!result)
        result = scpi_str2double(first, &a);
    if (!result)
        result = scpi_str2double(second, &b);
    // Reached with the first failure among count, first number and second number; the device is
    // called when both numbers have been converted.
    if (result) {
        u.error = result;
        return;
    }
    u.error = Device_ddsLutOverride(u.device, a, b);
}

// READ? (tag 0) and WRITe (tag 1) on the file the device names.
void lutFile(TreeUnit& u, RowArg arg)
{
    if (!isBound(Device_getSynthesizerLutFilename))
        return;
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    // The name comes from the device and goes to the engine as it is, without tolv_logicalPath.
    const char* path = Device_getSynthesizerLutFilename(u.device);
    // Sending needs no follow-up and thus no context. Receiving must pass parser, because
    // DiagLutWrit_Callback takes the device from it to load the new table.
    if (arg.tag == 0)
        u.error = scpi_exec_startBdSend_file(u.link, path, nullptr, nullptr);
    else
        u.error = scpi_exec_startBdReceive_file(u.link, path, DiagLutWrit_Callback, parser, nullptr);
}

constexpr Leaf lutTestLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = lutOverride};
constexpr Leaf lutReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = lutFile, .arg = {0}};
constexpr Leaf lutWriteLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = lutFile, .arg = {1}};
constexpr auto lutChildren = tree_children({
    {.keyword = "TEST", .leaf = &lutTestLeaf},
    {.keyword = "READ", .leaf = &lutReadLeaf},
    {.keyword = "WRITe", .leaf = &lutWriteLeaf},
});

// ---- the capability file

void configuration(TreeUnit& u, RowArg)
{
    // Here 0 means failure, the reverse of the status codes used elsewhere in this file.
    if (writeXMLFile() == 0)
        return;  // -113: the file could not be written
    // Looks for a character above the space, so blanks and line ends do not count: " " is no
    // parameter, " 1" is one. What the parameter says does not matter; its presence keeps the
    // binary framing, and without one the answer gets the "#" header.
    bool parameterGiven = false;
    for (const char* c = u.cursor ? u.cursor : ""; *c && !parameterGiven; ++c)
        parameterGiven = *c > ' ';
    // The callback deletes the file after the transfer, so the next query has to write it again.
    scpi_exec_startBdSend_file(u.link, tolv_logicalPath(TOLV_PATH_HW_OPTIONS_XML), eraseXMLCallback, parser);
    if (!parameterGiven)
        scpi_exec_bdSend_asciiHeader(u.link);
    u.error = 0;
}

constexpr Leaf configurationLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = configuration};

// ---- the firmware package

void firmwareData(TreeUnit& u, RowArg)
{
    u.error = 0;
    // Both areas are made writable before the transfer starts, because the engine needs to create
    // the package file. The callback is what closes the instrument tree again, so it must stay
    // attached to this transfer.
    zrstuffWriteRoot();
    zrstuffWriteZr();
    scpi_exec_startBdReceive_file(u.link, tolv_logicalPath(TOLV_PATH_FIRMWARE_PACKAGE), firmwareDataDone, nullptr,
                                  nullptr);
}

void firmwareStatus(TreeUnit& u, RowArg)
{
    struct stat st;
    // Just the presence of the file counts: "-1" while it exists, "0" when it does not. Its
    // content can be fetched with LOGFile?.
    u.error = tree_answer(u, stat(tolv_path(TOLV_PATH_DEV_FWUPDATE), &st) == 0 ? "-1" : "0");
}

void firmwareUpdate(TreeUnit& u, RowArg)
{
    u.error = 0;
    // A package that is there must pass the check before the clean-up
    // script may install it; a refused one is deleted.
    struct stat st;
    // Without a package the check is skipped and the clean-up below still runs. If a package is
    // refused, maintenance mode and the LEDs have not been touched yet.
    if (stat(tolv_path(TOLV_PATH_FIRMWARE_PACKAGE), &st) == 0 && !isFirmwareCompatible(u.device)) {
        firmware_deletePackage();
        u.error = -232;
        return;
    }
    // Maintenance mode and the two LEDs are optional: an unbound slot is passed over, and a
    // failure does not hold up the update.
    if (isBound(Device_enableMaintenanceMode))
        Device_enableMaintenanceMode(u.device);
    if (isBound(Device_disableLedReady))
        Device_disableLedReady(u.device);
    if (isBound(Device_disableLedRemote))
        Device_disableLedRemote(u.device);
    // Comes last, so that the mode and the LEDs are already set when the clean-up begins.
    firmware_cleanUpAndEnd();
}

constexpr Leaf fwDataLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                          .handler = firmwareData};
constexpr Leaf fwStatusLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = firmwareStatus};
// The handler does not look at the mode, so UPDate? starts the update just as UPDate does. DATA
// likewise begins an upload in either form.
constexpr Leaf fwUpdateLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                            .handler = firmwareUpdate};
constexpr auto fwChildren = tree_children({
    {.keyword = "DATA", .leaf = &fwDataLeaf},
    {.keyword = "LOGFile", .leaf = &logFileLeaf},
    {.keyword = "STATus", .leaf = &fwStatusLeaf},
    {.keyword = "UPDate", .leaf = &fwUpdateLeaf},
});

// ---- the build stamp

void buildStamp(TreeUnit& u, RowArg)
{
    char text[48];
    // The compiler fills in both macros when it compiles this source file, so the stamp stays the
    // same if other sources alone are rebuilt. It takes 21 characters and a terminator.
    snprintf(text, sizeof text, "%s, %s", __DATE__, __TIME__);
    u.error = tree_answer(u, text);
}

constexpr Leaf buildLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = buildStamp};

}  // namespace

constexpr Node diagBuildNode{.keyword = "BUILd", .leaf = &buildLeaf};
// CALibration switches the calibration mode by itself, with one function for on and one for off,
// and is also the parent of the calibration rows.
constexpr Node diagCalibrationNode{.keyword = "CALibration",
                                   .children = calibrationChildren,
                                   .leaf = TYPED_LEAF(Bool, Device_isCalibrationModeEnabled,
                                                      Device_enableCalibrationMode, Device_disableCalibrationMode),
                                   .flags = NODE_LEAF_FIRST};
// Being optional, the keyword may be left out of the header, and the capability file is then the
// answer of the parent node.
constexpr Node diagConfigurationNode{.keyword = "CONFiguration", .kind = NodeKind::Optional, .leaf = &configurationLeaf};
constexpr Node diagGalbetNode{.keyword = "GALBet", .children = galbetChildren};
constexpr Node diagFwNode{.keyword = "FW", .children = fwChildren};
constexpr Node diagLutNode{.keyword = "LUT", .children = lutChildren};
constexpr Node diagNetlogNode{.keyword = "NETLog", .leaf = &netLogLeaf};
