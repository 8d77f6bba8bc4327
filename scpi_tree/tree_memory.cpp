// MEMory<n>: the user's files (stored lists and flatness tables, the free
// space of the user folder) and the raw buffers of the instrument's memory
// (the digitiser stages' spectra, the capture channels' filtered samples and
// a fixed test block). Names, paths and uploads go through the upload
// module (tree_upload.h).
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_context.h"
#include "scpi_tree/tree_diagnostic.h"
#include "scpi_tree/tree_memory.h"
#include "scpi_tree/tree_upload.h"

int MemFileListRead_Callback(void*, const char*)
{
    printd("MemFileListRead_Callback()!\n");
    if (isBound(Device_deleteList))
        Device_deleteList(parser->device, nullptr);
    return 0;
}

int MemFileListWrite_Callback(void* context, const char* path)
{
    printd("MemFileListWrite_Callback()!\n");
    ScpiParserContext* ctx = static_cast<ScpiParserContext*>(context);
    DeviceRecord* device = ctx->device;
    const bool ramList = isBound(Device_isRamList) && Device_isRamList(device, path) != 0;
    int (*check)(DeviceRecord*, const char*) = ramList ? Device_loadList : Device_verifyList;
    int error = isBound(check) ? check(device, path) : -113;
    if (error)
        printd("MemFileListWrite_Callback(): err=%d\n", error);
    scpi_pushErrorQueue(error, &ctx->errorQueue);
    if (isBound(Device_deleteList))
        Device_deleteList(device, nullptr);
    return 0;
}

namespace {

// ---------------------------------------------------------------- names

// One name parameter of a name row; "ALL" stands for "*" where allowed.
int takeName(TreeUnit& u, const char** name, bool allWord)
{
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    if (result)
        return result;
    if (allWord && scpi_isParam("ALL", parameter)) {
        *name = "*";
        return 0;
    }
    return upload_name(parameter, name);
}

// LOAD, STORe, DELete of lists and flatness tables: the operation with the
// one name; its result is the error.
struct NameRow {
    int (**op)(DeviceRecord*, const char*);
    bool allWord;  // DELete: ALL is every entry
};

void nameRow(TreeUnit& u, RowArg arg)
{
    const NameRow& row = *static_cast<const NameRow*>(arg.data);
    if (!isBound(*row.op))
        return;
    const char* name = nullptr;
    int result = takeName(u, &name, row.allWord);
    u.error = result ? result : (*row.op)(u.device, name);
}

// PEEK?: the points of a stored entry, "%u" when the operation succeeded.
void peekRow(TreeUnit& u, RowArg arg)
{
    int (*peek)(DeviceRecord*, const char*, uint32_t*) =
        *static_cast<int (**)(DeviceRecord*, const char*, uint32_t*)>(const_cast<void*>(arg.data));
    if (!isBound(peek))
        return;
    const char* name = nullptr;
    int result = takeName(u, &name, false);
    uint32_t points = 0;
    if (!result)
        result = peek(u.device, name, &points);
    if (result) {
        u.error = result;
        return;
    }
    char text[16];
    snprintf(text, sizeof text, "%u", points);
    u.error = tree_answer(u, text);
}

// ---------------------------------------------------------------- list names

// MEMory:FILE:LIST? [NEXT|PREVious|FIRSt|LAST] answers the name quoted
// (NULL as ""); another keyword answers nothing. MEMory:FILE:LIST name
// sets the current list. Called without the bound test.
void listNameRow(TreeUnit& u, RowArg)
{
    char* parameters[3] = {};
    if (u.mode != SCPI_MODE_QUERY) {
        const char* name = nullptr;
        int result = takeName(u, &name, false);
        if (!result && !op_callAny(Device_setCurrentListName, &result, name))
            return;
        u.error = result;
        return;
    }
    int got = 0;
    int result = tree_getParametersOr(u, 0, 1, parameters, &got);
    if (result) {
        u.error = result;
        return;
    }
    struct Step {
        const char* keyword;
        const char* (**get)();
    };
    static constexpr Step steps[] = {{"NEXT", &Device_getNextListName},
                                     {"PREVious", &Device_getPrevListName},
                                     {"FIRSt", &Device_getFirstListName},
                                     {"LAST", &Device_getLastListName}};
    const char* (**get)() = &Device_getCurrentListName;
    if (got == 1) {
        get = nullptr;
        for (const Step& step : steps)
            if (scpi_isParam(step.keyword, parameters[0])) {
                get = step.get;
                break;
            }
        if (!get) {
            u.error = 0;
            return;
        }
    }
    const char* name = nullptr;
    if (!op_callAny(*get, &name))
        return;
    u.error = tree_answerQuoted(u, name ? name : "");
}

// LOAD? answers the loaded list; LOAD name loads one.
constexpr NameRow listLoad{&Device_loadList, false};

void listLoadRow(TreeUnit& u, RowArg)
{
    if (u.mode != SCPI_MODE_QUERY) {
        nameRow(u, {.data = &listLoad});
        return;
    }
    if (!isBound(Device_getLoadedListName))
        return;
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    const char* name = Device_getLoadedListName();
    u.error = tree_answerQuoted(u, name ? name : "");
}

// ---------------------------------------------------------------- file transfers

// Which kind of entry a transfer row moves, and how.
enum TransferFlag : int32_t {
    TRANSFER_FLATNESS = 0x1,     // else a list
    TRANSFER_ASCII_HEADER = 0x2, // send: the "#" header (else the binary one)
};

bool listPathBound()
{
    return isBound(Device_storeList) && isBound(Device_getListAbsolutePath);
}

// The path of a name (NULL: the current list), checked by the upload rules.
int pathOf(TreeUnit& u, bool flatness, const char* name, char (&path)[DEVICE_FILE_PATH_SIZE])
{
    if (flatness)
        return upload_path(Device_getFlatnessAbsolutePath, path, TOLV_PATH_VELMORA_CUST_FLATNESS, u.device, name);
    return upload_path(Device_getListAbsolutePath, path, TOLV_PATH_VELMORA_CUST_LIST, u.device, name);
}

// DATA? and READ?: the stored entry's file as block data. A list without a
// name (or an empty one) is the current list, stored first; its send ends
// with MemFileListRead_Callback.
void sendRow(TreeUnit& u, RowArg arg)
{
    const bool flatness = arg.tag & TRANSFER_FLATNESS;
    if (flatness ? !isBound(Device_getFlatnessAbsolutePath) : !listPathBound())
        return;
    char* parameters[3] = {};
    int got = 1;
    int result = flatness ? tree_getParameters(u, 1, &parameters[0]) : tree_getParametersOr(u, 0, 1, parameters, &got);
    const char* name = nullptr;
    if (!result && got == 1)
        result = upload_name(parameters[0], &name, flatness ? UploadName::Required : UploadName::EmptyAllowed);
    static char path[DEVICE_FILE_PATH_SIZE];
    if (!result)
        result = pathOf(u, flatness, name, path);
    if (result) {
        u.error = result;
        return;
    }
    if (!flatness && (!name || !name[0]))
        Device_storeList(u.device, nullptr);
    scpi_exec_startBdSend_file(u.link, path, flatness ? nullptr : MemFileListRead_Callback,
                               flatness ? nullptr : parser);
    if (arg.tag & TRANSFER_ASCII_HEADER)
        scpi_exec_bdSend_asciiHeader(u.link);
    u.error = 0;
}

// DATA and WRITe: the block that follows goes into the entry's file. DATA
// takes the "#" header as its last parameter (a list's name may be left
// out); WRITe takes none (the binary framing; a list's name may be left
// out). A list's receive ends with MemFileListWrite_Callback. A refused
// upload leaves its block to the upload rules: never run as commands.
void receiveRow(TreeUnit& u, RowArg arg)
{
    const bool flatness = arg.tag & TRANSFER_FLATNESS;
    const bool framed = arg.tag & TRANSFER_ASCII_HEADER;
    const bool bound = flatness ? isBound(Device_getFlatnessAbsolutePath) && (!framed || isBound(Device_flatnessStore))
                                : listPathBound();
    if (!bound) {
        if (!framed)
            upload_receive(u.link, u.error, nullptr, nullptr);
        return;
    }
    char* parameters[3] = {};
    int got = 0;
    int result = 0;
    if (framed)
        result = flatness ? (got = 2, tree_getParameters(u, 2, &parameters[0], &parameters[1]))
                          : tree_getParametersOr(u, 2, 1, parameters, &got);
    else
        result = flatness ? (got = 1, tree_getParameters(u, 1, &parameters[0]))
                          : tree_getParametersOr(u, 0, 1, parameters, &got);
    if (result) {
        u.error = result;
        return;
    }
    const char* header = framed ? parameters[got - 1] : nullptr;
    const bool named = framed ? got == 2 : got == 1;
    const char* name = nullptr;
    if (named)
        result = upload_name(parameters[0], &name);
    if (!result && framed)
        result = upload_checkHeader(header);
    static char path[DEVICE_FILE_PATH_SIZE];
    if (!result)
        result = pathOf(u, flatness, name, path);
    const UploadSink sink{.path = path,
                          .done = flatness ? nullptr : MemFileListWrite_Callback,
                          .doneContext = flatness ? nullptr : parser};
    upload_receive(u.link, result, header, &sink);
    u.error = result;
}

constexpr Leaf listSendLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = sendRow,
                            .arg = {TRANSFER_ASCII_HEADER}};
constexpr Leaf listReceiveLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = receiveRow,
                               .arg = {TRANSFER_ASCII_HEADER}};
constexpr Leaf listReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = sendRow};
constexpr Leaf listWriteLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = receiveRow};
constexpr Leaf flatSendLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = sendRow,
                            .arg = {TRANSFER_FLATNESS | TRANSFER_ASCII_HEADER}};
constexpr Leaf flatReceiveLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = receiveRow,
                               .arg = {TRANSFER_FLATNESS | TRANSFER_ASCII_HEADER}};
constexpr Leaf flatReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = sendRow,
                            .arg = {TRANSFER_FLATNESS}};
constexpr Leaf flatWriteLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = receiveRow,
                             .arg = {TRANSFER_FLATNESS}};

// DATA? and DATA are one node: the form picks the leaf.
void dataRow(TreeUnit& u, RowArg arg)
{
    const bool flatness = arg.tag & TRANSFER_FLATNESS;
    if (u.mode == SCPI_MODE_QUERY)
        sendRow(u, {.tag = (flatness ? TRANSFER_FLATNESS : 0) | TRANSFER_ASCII_HEADER});
    else
        receiveRow(u, {.tag = (flatness ? TRANSFER_FLATNESS : 0) | TRANSFER_ASCII_HEADER});
}
constexpr Leaf listDataLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = dataRow};
constexpr Leaf flatDataLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = dataRow,
                            .arg = {TRANSFER_FLATNESS}};

constexpr NameRow listDelete{&Device_deleteList, true};
constexpr NameRow listStore{&Device_storeList, false};
constexpr NameRow flatDelete{&Device_flatnessDelete, true};
constexpr NameRow flatLoad{&Device_flatnessLoad, false};
constexpr NameRow flatStore{&Device_flatnessStore, false};

constexpr Leaf listDeleteLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = nameRow,
                              .arg = {.data = &listDelete}};
constexpr Leaf listStoreLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = nameRow,
                             .arg = {.data = &listStore}};
constexpr Leaf listLoadLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = listLoadRow};
constexpr Leaf listPeekLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = peekRow,
                            .arg = {.data = &Device_peekList}};
constexpr Leaf flatDeleteLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = nameRow,
                              .arg = {.data = &flatDelete}};
constexpr Leaf flatLoadLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = nameRow,
                            .arg = {.data = &flatLoad}};
constexpr Leaf flatStoreLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = nameRow,
                             .arg = {.data = &flatStore}};
constexpr Leaf flatPeekLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = peekRow,
                            .arg = {.data = &Device_flatnessPeek}};
constexpr Leaf listNameLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = listNameRow};

constexpr auto listChildren = tree_children({
    {.keyword = "DATA", .leaf = &listDataLeaf},
    {.keyword = "DELete", .leaf = &listDeleteLeaf},
    {.keyword = "LOAD", .leaf = &listLoadLeaf},
    {.keyword = "PEEK", .leaf = &listPeekLeaf},
    {.keyword = "READ", .leaf = &listReadLeaf},
    {.keyword = "STORe", .leaf = &listStoreLeaf},
    {.keyword = "WRITe", .leaf = &listWriteLeaf},
});
constexpr auto flatnessChildren = tree_children({
    {.keyword = "DATA", .leaf = &flatDataLeaf},
    {.keyword = "DELete", .leaf = &flatDeleteLeaf},
    {.keyword = "LOAD", .leaf = &flatLoadLeaf},
    {.keyword = "PEEK", .leaf = &flatPeekLeaf},
    {.keyword = "READ", .leaf = &flatReadLeaf},
    {.keyword = "STORe", .leaf = &flatStoreLeaf},
    {.keyword = "WRITe", .leaf = &flatWriteLeaf},
});
constexpr auto correctionChildren = tree_children({{.keyword = "FLATness", .children = flatnessChildren}});

// ---------------------------------------------------------------- DELete:ALL, FREE

// Wipes the user folder and makes its empty list and flatness folders.
void deleteAllRow(TreeUnit& u, RowArg)
{
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    zrstuff_deleteUserMemory();
    u.error = 0;
}

// The free bytes of the user file system and the bytes its user folder
// takes, as decimal integers.
void freeRow(TreeUnit& u, RowArg)
{
    int result = tree_getParameters(u, 0);
    uint64_t available = 0, used = 0;
    if (!result)
        result = zrstuff_getUserMemoryStats(&available, &used);
    if (result) {
        u.error = result;
        return;
    }
    char text[48];
    snprintf(text, sizeof text, "%" PRIu64 ",%" PRIu64, available, used);
    u.error = tree_answer(u, text);
}

constexpr Leaf deleteAllLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = deleteAllRow};
constexpr Leaf freeLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = freeRow};
constexpr auto deleteChildren = tree_children({{.keyword = "ALL", .leaf = &deleteAllLeaf}});
constexpr auto freeChildren = tree_children({{.keyword = "ALL", .kind = NodeKind::Optional, .leaf = &freeLeaf}});

constexpr auto fileChildren = tree_children({
    {.keyword = "CORRection", .children = correctionChildren},
    {.keyword = "DELete", .children = deleteChildren},
    {.keyword = "FREE", .children = freeChildren},
    {.keyword = "LIST", .children = listChildren, .leaf = &listNameLeaf, .flags = NODE_LEAF_FIRST},
});

// ---------------------------------------------------------------- RAM

// The device's own memory as a block: a negative count is an empty block
// and its error, a count without memory -200 and no block.
int sendMemory(TreeUnit& u, int32_t count, const void* memory)
{
    if (count > 0 && !memory)
        return -200;
    int result = scpi_exec_startBdSend_memory(u.link, count > 0 ? unsigned(count) : 0u, memory, nullptr, nullptr);
    return result ? result : (count < 0 ? count : 0);
}

// The buffers of digitiser stage n (the suffix must be written).
void fdReadRow(TreeUnit& u, RowArg)
{
    if (u.index == SCPI_NO_INDEX)
        return;
    void* memory = nullptr;
    int32_t count = 0;
    if (!op_callAny(Device_getPhaseNoiseFdBuffer, &count, u.device, int(u.index), &memory, nullptr))
        return;
    u.error = sendMemory(u, count, memory);
}

// "%d" of a stage's count, for the stage of the suffix (which must be
// written); the slot is called as it is.
void stageCountRow(TreeUnit& u, RowArg arg)
{
    int32_t (*count)(DeviceRecord*, int) = *static_cast<int32_t (**)(DeviceRecord*, int)>(const_cast<void*>(arg.data));
    if (u.index == SCPI_NO_INDEX)
        return;
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    int32_t value = 0;
    if (!op_callAny(count, &value, u.device, int(u.index)))
        return;
    u.error = tree_answerInt(u, value);
}

// FNA<n>:READ? and FNB<n>:READ?: one stage of capture channel A (0) or B (1).
void fnStageReadRow(TreeUnit& u, RowArg arg)
{
    if (u.index == SCPI_NO_INDEX)
        return;
    uint16_t* memory = nullptr;
    int32_t count = 0;
    if (!op_callAny(Device_getPhaseNoiseFbuffer, &count, u.device, int(arg.tag), int(u.index), &memory))
        return;
    u.error = sendMemory(u, count, memory);
}

// FNA:READ? and FNB:READ?: the six stages of the channel as one block whose
// binary header lists each stage's length. A stage that reports no bytes
// and leaves its pointer still takes its place.
constexpr int FN_STAGES = 6;

void fnReadRow(TreeUnit& u, RowArg arg)
{
    static const uint16_t empty = 0;
    printd(arg.tag ? "get filtered samples (B): " : "get filtered samples (A): ");
    int error = 0;
    scpi_exec_bd_clearFragments(u.link);
    for (int stage = 0; stage < FN_STAGES; ++stage) {
        uint16_t* memory = const_cast<uint16_t*>(&empty);
        int32_t count = 0;
        op_callAny(Device_getPhaseNoiseFbuffer, &count, u.device, int(arg.tag), stage, &memory);
        if (!memory || count < 0) {
            memory = const_cast<uint16_t*>(&empty);
            count = 0;
        }
        if (error == 0)
            error = scpi_exec_bd_appendFragment(u.link, unsigned(count), memory);
        printd(stage + 1 < FN_STAGES ? "%d / " : "%d\n", int(count));
    }
    if (error == 0)
        error = scpi_exec_startBdSend_fragmentedMemory(u.link, nullptr, nullptr);
    u.error = error;
}

// The test block: five rows of eleven little-endian floats, row r holding
// c + r/10 for c = 1 to 11.
constexpr int TEST_COLUMNS = 11;
constexpr int TEST_ROWS = 5;
constexpr size_t TEST_BYTES = TEST_COLUMNS * TEST_ROWS * sizeof(float);

constexpr std::array<unsigned char, TEST_BYTES> testBlockBytes()
{
    std::array<unsigned char, TEST_BYTES> bytes{};
    size_t at = 0;
    for (int r = 0; r < TEST_ROWS; ++r)
        for (int c = 1; c <= TEST_COLUMNS; ++c) {
            const uint32_t word = std::bit_cast<uint32_t>(float(double(10 * c + r) / 10.0));
            for (int b = 0; b < 4; ++b)
                bytes[at++] = static_cast<unsigned char>(word >> (8 * b));
        }
    return bytes;
}
constexpr std::array<unsigned char, TEST_BYTES> testBlock = testBlockBytes();
static_assert(testBlock[0] == 0x00 && testBlock[2] == 0x80 && testBlock[3] == 0x3F, "1.0 is 00 00 80 3F");
static_assert(testBlock[44] == 0xCD && testBlock[45] == 0xCC && testBlock[46] == 0x8C && testBlock[47] == 0x3F,
              "1.1 is CD CC 8C 3F");

void testBlockRow(TreeUnit& u, RowArg arg)
{
    int result = tree_getParameters(u, 0);
    if (!result)
        result = scpi_exec_startBdSend_memory(u.link, unsigned(testBlock.size()), testBlock.data(), nullptr, nullptr);
    if (!result && arg.tag)
        result = scpi_exec_bdSend_asciiHeader(u.link);
    u.error = result;
}

constexpr Leaf fdReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fdReadRow};
constexpr Leaf fdSizeLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = stageCountRow,
                          .arg = {.data = &Device_getPhaseNoiseFdBufferSize}};
constexpr Leaf fnSizeLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = stageCountRow,
                          .arg = {.data = &Device_getFNSize}};
constexpr Leaf fnSamplesLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = stageCountRow,
                             .arg = {.data = &Device_getFNSamplesCount}};
constexpr Leaf fnaReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fnReadRow, .arg = {0}};
constexpr Leaf fnbReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fnReadRow, .arg = {1}};
constexpr Leaf fnaStageReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fnStageReadRow,
                                .arg = {0}};
constexpr Leaf fnbStageReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fnStageReadRow,
                                .arg = {1}};
constexpr Leaf testDataLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = testBlockRow, .arg = {1}};
constexpr Leaf testReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = testBlockRow, .arg = {0}};

constexpr auto fdChildren = tree_children({
    {.keyword = "READ", .leaf = &fdReadLeaf},
    {.keyword = "SIZE", .leaf = &fdSizeLeaf},
});
constexpr auto fnaChildren = tree_children({{.keyword = "READ", .leaf = &fnaReadLeaf}});
constexpr auto fnbChildren = tree_children({{.keyword = "READ", .leaf = &fnbReadLeaf}});
constexpr auto fnaStageChildren = tree_children({
    {.keyword = "READ", .leaf = &fnaStageReadLeaf},
    {.keyword = "SIZE", .leaf = &fnSizeLeaf},
    {.keyword = "SAMPles", .leaf = &fnSamplesLeaf},
});
constexpr auto fnbStageChildren = tree_children({
    {.keyword = "READ", .leaf = &fnbStageReadLeaf},
    {.keyword = "SIZE", .leaf = &fnSizeLeaf},
    {.keyword = "SAMPles", .leaf = &fnSamplesLeaf},
});
constexpr auto testChildren = tree_children({
    {.keyword = "DATA", .leaf = &testDataLeaf},
    {.keyword = "READ", .leaf = &testReadLeaf},
});
constexpr auto ramChildren = tree_children({
    {.keyword = "FD", .kind = NodeKind::Indexed, .children = fdChildren},
    {.keyword = "FNA", .children = fnaChildren},
    {.keyword = "FNA", .kind = NodeKind::Indexed, .children = fnaStageChildren},
    {.keyword = "FNB", .children = fnbChildren},
    {.keyword = "FNB", .kind = NodeKind::Indexed, .children = fnbStageChildren},
    {.keyword = "TEST", .children = testChildren},
});

constexpr auto memoryChildren = tree_children({
    {.keyword = "FILE", .children = fileChildren},
    {.keyword = "RAM", .children = ramChildren},
});

}  // namespace

constexpr Node memoryNode{.keyword = "MEMory",
                          .kind = NodeKind::Indexed,
                          .children = memoryChildren,
                          .indexRule = {&Device_setMemoryIndex, IndexUnbound::NoSuffix}};
