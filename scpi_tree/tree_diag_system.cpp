// DIAGnostic's self tests and system rows: TEST with its children (the
// block-data round trip among them), PRINT, RAMCheck, RESet, SEGFault,
// SLEep, SN, SPI1 and STATus<n>.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrmath.h"
#include "core/zrstuff.h"
#include "device/device.h"
#include "device/device_config.h"
#include "hw/spi/zrspi.h"
#include "platform/instrument_paths.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_diagnostic.h"
#include "scpi_tree/tree_upload.h"

// Turns the self-test and system commands into calls on the device's operation slots, the SPI
// layer, the stored configuration and the block-data link. Leaves tie a handler to its accepted
// forms and argument, child tables group the leaves under keywords, and the nodes at the end
// export the result to the DIAGnostic table. Handlers take parameters from the unit and report
// through u.error. The unit arrives with error -113, so a handler that returns without touching
// u.error, as for an unbound slot, rejects the command.
static_assert(TREE_TEXT_SIZE > size_t(DEVICE_STATUS_TEXT_SIZE), "the status text fits in the tree's text buffer");

namespace {

// Wraps raise to drop its int result, because tree_raiseFatal points to a function returning void.
void raiseSignal(int sig)
{
    raise(sig);
}

}  // namespace

// Called by segfault without a null test, so a replacement must be a real function; the same holds
// for tree_sineTest and its caller sineTest.
void (*tree_raiseFatal)(int sig) = raiseSignal;
void (*tree_sineTest)(void) = zrmath_testSin;

namespace {

// ---- TEST and its children

// An action of the device: the slot must be bound; its result (for the
// code in the tag) is the error. Rows of this kind act in either form and
// are not journalled: a settings read-back must not run a test again.
void testAction(TreeUnit& u, RowArg arg)
{
    // arg.data holds the address of the slot, not the operation. The leaf can therefore be
    // constexpr, while the function is picked up from the slot when the command runs.
    DeviceIntOp op = *static_cast<DeviceIntOp const*>(arg.data);
    if (isBound(op))
        u.error = op(u.device);
}

// Works as testAction does but hands arg.tag to the operation as a second argument: PARSer:DDS
// passes 2, FIR passes 0.
void testCodeAction(TreeUnit& u, RowArg arg)
{
    DeviceCodeOp op = *static_cast<DeviceCodeOp const*>(arg.data);
    if (isBound(op))
        u.error = op(u.device, arg.tag);
}

constexpr Leaf testLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                        .handler = testAction, .arg = {0, &Device_test}};
constexpr Leaf firLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                       .handler = testCodeAction, .arg = {0, &Device_getFilteredSamples}};
constexpr Leaf fpgaLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                        .handler = testAction, .arg = {0, &Device_testTOLV_ADFPGA}};
constexpr Leaf isLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                      .handler = testAction, .arg = {0, &Device_testIS}};

// Each board code makes its own leaf, with the code stored as the tag that testCodeAction passes
// to Device_testParser.
template <int32_t Board>
constexpr Leaf parserLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                          .handler = testCodeAction, .arg = {Board, &Device_testParser}};

// The block data of the round trip into a file: at most this much.
constexpr unsigned int BLOCK_TEST_LIMIT = 16u * 1024u * 1024u;

// Completion callback for the handler receive only. The link hands back the context as void*, here
// the device record given at the start, and an unbound slot counts as success.
int blockTestDone(void* device, const char* path)
{
    if (!isBound(Device_testReadBlockDataToHandlerDone))
        return 0;
    return Device_testReadBlockDataToHandlerDone(static_cast<DeviceRecord*>(device), path);
}

// DIAG:TEST:DH? sends the scratch file back; DIAG:TEST:DH receives the
// block that follows, with no parameter or one complete "#" header.
void blockDataTest(TreeUnit& u, RowArg)
{
    // The query and the file receive share this path, so DH? sends back what DH stored when no
    // receive handler is bound.
    const char* testFile = tolv_logicalPath(TOLV_PATH_BLOCKDATA_TEST_FILE);
    if (u.mode == SCPI_MODE_QUERY) {
        u.error = scpi_exec_startBdSend_file(u.link, testFile, nullptr, nullptr);
        return;
    }
    printd("DIAG:TEST:DH receive block data to handler test\n");
    // Three entries although one parameter is the most taken: tree_getParametersOr passes the
    // addresses of three elements whatever the count.
    char* out[3] = {};
    int got = 0;
    u.error = tree_getParametersOr(u, 0, 1, out, &got);
    if (u.error)
        return;  // nothing starts: a block behind the unit is the executor's to drop
    char* header = got ? out[0] : nullptr;
    // The header is checked before either receive starts, so a bad one ends the unit with -224 and
    // no transfer under way. Without a parameter, header stays null.
    if (header && upload_checkHeader(header)) {
        u.error = -224;
        return;
    }
    if (isBound(Device_testReadBlockDataToHandler)) {
        // The first u.device is the context of the chunk callback, the second that of
        // blockTestDone. Both cast it back to DeviceRecord*, so nothing else may be passed here.
        scpi_exec_startBdReceive_handler(u.link, &tree_rows::chunkOf<Device_testReadBlockDataToHandler>, u.device,
                                         blockTestDone, u.device, header);
        return;
    }
    scpi_exec_startBdReceive_file(u.link, testFile, nullptr, nullptr, header);
    // Only the file receive gets this limit, 16 * 1024 * 1024 = 16777216 bytes; a bound handler
    // receives its chunks without it.
    scpi_exec_setBdReceiveLimit(u.link, BLOCK_TEST_LIMIT);
}

// The four values of TEST:IS:EXEC, truncated toward zero; a value outside
// the signed 64-bit range (or not a number) is -222.
int isExecValues(TreeUnit& u, int64_t (&values)[4])
{
    char* text[4] = {};
    int result = _scpi_getParameters(u.cursor, 4, &text[0], &text[1], &text[2], &text[3]);
    if (result)
        return result;
    // An error part way leaves the earlier entries of values written, so callers must test the
    // result before using any of them.
    for (int i = 0; i < 4; ++i) {
        double v = 0;
        result = scpi_str2double(text[i], &v);
        if (result)
            return result;
        // The negated form also catches NaN, for which both comparisons are false. The lower bound
        // is included because -2^63 fits, the upper is not because 2^63 does not:
        // 9223372036854775807 becomes 2^63 as a double and is refused. Without the test the cast
        // below would be undefined.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
            return -222;
        values[i] = int64_t(v);
    }
    return 0;
}

// The setting runs one slot and answers nothing; the query runs another and answers its 64-bit
// result. Each slot is tested before the parameters are parsed, so an unbound one gives -113 even
// when the values are bad.
void isExec(TreeUnit& u, RowArg)
{
    int64_t v[4] = {};
    if (u.mode == SCPI_MODE_COMMAND) {
        if (!isBound(Device_testIS_execute))
            return;
        u.error = isExecValues(u, v);
        if (!u.error)
            u.error = Device_testIS_execute(u.device, v[0], v[1], v[2], v[3]);
        return;
    }
    if (!isBound(Device_testIS_execute_get))
        return;
    u.error = isExecValues(u, v);
    if (u.error)
        return;
    int64_t result = 0;
    u.error = Device_testIS_execute_get(u.device, v[0], v[1], v[2], v[3], &result);
    if (u.error)
        return;
    char text[32];
    // The longest value has 20 characters with its sign, so 32 bytes suffice. The cast makes the
    // argument match %lld where int64_t is long.
    snprintf(text, sizeof text, "%lld", static_cast<long long>(result));
    u.error = tree_answer(u, text);
}

void mathTest(TreeUnit& u, RowArg)
{
    uint32_t value = 0;
    u.error = tree_getUnsigned(u, &value);
    if (u.error)
        return;
    char text[64];
    // The text needs at most 39 bytes: 16 fixed characters, two numbers of up to 11 and the
    // terminator.
    snprintf(text, sizeof text, "value %d, result %d\n", int(value), int(zrmath_integerLog2(value)));
    u.error = tree_answer(u, text);
}

// The resolution scan of the reference frequency, on the console.
void referenceScan(TreeUnit& u, RowArg)
{
    // The query form starts no scan and leaves the device alone; only the setting form goes on to
    // the loop.
    if (u.mode == SCPI_MODE_QUERY) {
        printf("done!\n");
        return;
    }
    if (!isBound(Device_setReferenceFrequencyJump) || !isBound(Device_getReferenceFrequency))
        return;
    double f = 10000000.0;
    double step = 1.0;
    double previous = f;
    // f is the frequency asked for, g the one read back, and previous the last g. While g stands
    // still the step grows by 1 Hz, and once it moves the step returns to 1. For example, if
    // 10000002 still reads 10000000, the next request is 10000003; if that reads 10000005, the
    // jump is 0.5 ppm and 10000006 follows.
    while (f <= 250000000.0) {
        ZrFrequency frequency{};
        double2zrfreq(&f, &frequency);
        Device_setReferenceFrequencyJump(u.device, &frequency);
        const ZrFrequency* readBack = Device_getReferenceFrequency(u.device);
        if (!readBack) {
            u.error = -200;  // nothing to read back
            return;
        }
        // Converts from a local copy, so the conversion works apart from the record the device's
        // pointer refers to.
        ZrFrequency copy = *readBack;
        double g = 0;
        zrfreq2double(&copy, &g);
        // Written as a negation so that NaN ends the scan as well as zero and negative values.
        if (!(g > 0)) {
            u.error = -200;  // the next ratio would divide by it
            return;
        }
        double ppm = (g - previous) * 1000000.0 / previous;
        // Only upward jumps above 2 ppm are printed: more than 20 Hz at 10 MHz, more than 500 Hz
        // at 250 MHz.
        if (ppm > 2.0)
            printf("%f Hz to %f Hz: %f ppm\n", previous, g, ppm);
        step = g == previous ? step + 1.0 : 1.0;
        f = g + step;
        previous = g;
    }
    printf("done!\n");
    fflush(stdout);
    u.error = 0;
}

void reportTest(TreeUnit& u, RowArg)
{
    // The send is started before the header is chosen, because the ASCII header call acts on the
    // link's send. Any parameter makes the fetch of none fail and skips that header. Neither
    // result reaches u.error.
    scpi_exec_startBdSend_file(u.link, tolv_logicalPath(TOLV_PATH_SELFTEST_REPORT), nullptr, nullptr);
    if (tree_getParameters(u, 0) == 0)
        scpi_exec_bdSend_asciiHeader(u.link);
    u.error = 0;
}

void sineTest(TreeUnit& u, RowArg)
{
    tree_sineTest();
    u.error = 0;
}

constexpr Leaf dhLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                      .handler = blockDataTest};
constexpr Leaf isExecLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = isExec};
constexpr Leaf mathLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = mathTest};
constexpr Leaf refLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = referenceScan};
constexpr Leaf reportLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = reportTest};
constexpr Leaf sineLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = sineTest};

constexpr auto isChildren = tree_children({{.keyword = "EXEC", .leaf = &isExecLeaf}});
// The keyword reads "CONTtroller" as the factory's tools send it.
constexpr auto parserChildren = tree_children({
    {.keyword = "OUT", .leaf = &parserLeaf<0>},
    {.keyword = "REFerence", .leaf = &parserLeaf<1>},
    {.keyword = "DDS", .leaf = &parserLeaf<2>},
    {.keyword = "CONTtroller", .leaf = &parserLeaf<3>},
});
// IS has both a leaf and children, so it acts alone as well as through EXEC; PARSer has no leaf
// and needs one of its four children.
constexpr auto testChildren = tree_children({
    {.keyword = "DH", .leaf = &dhLeaf},
    {.keyword = "FIR", .leaf = &firLeaf},
    {.keyword = "FPGA", .leaf = &fpgaLeaf},
    {.keyword = "IS", .children = isChildren, .leaf = &isLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "MATH", .leaf = &mathLeaf},
    {.keyword = "PARSer", .children = parserChildren},
    {.keyword = "REF", .leaf = &refLeaf},
    {.keyword = "REPort", .leaf = &reportLeaf},
    {.keyword = "SINE", .leaf = &sineLeaf},
});

// ---- PRINT, RAMCheck, RESet

void printPath(TreeUnit& u, RowArg)
{
    // The operation's result is dropped here, unlike in testAction, so the unit ends without an
    // error whatever the call returns.
    op_callStatus(Device_printPathInfo, u.device);
    u.error = 0;
}

void ramCheck(TreeUnit& u, RowArg)
{
    // An unbound slot is answered as the value 0 instead of being rejected with -113.
    int value = isBound(Device_checkRam) ? Device_checkRam(u.device) : 0;
    u.error = tree_answerSelftest(u, value);
}

void reset(TreeUnit& u, RowArg)
{
    // With no parameter but an unbound slot, control falls through to the FULL branch, where the
    // fetch of one parameter fails and gives -113.
    if (tree_getParameters(u, 0) == 0 && isBound(Device_reset)) {
        printd("scpi_parser(): settings reset (*RST)\n");
        // In both forms the SPI layer is reset first, so the device's own reset runs on an access
        // layer that has already been reset.
        zrspiReset();
        Device_reset(u.device);
        u.error = 0;
        return;
    }
    char* parameter = nullptr;
    // The fetch must come first: parameter is still null if it fails, and the || keeps it from
    // being compared. A wrong count and a wrong word both end as -113.
    if (tree_getParameters(u, 1, &parameter) || !scpi_isParam("FULL", parameter)) {
        u.error = -113;
        return;
    }
    printd("scpi_parser(): Full reset (*RST)\n");
    zrspiReset();
    u.error = op_callStatus(Device_resetFull, u.device);
}

// The codes double as indexes into scopeAnswers, so the two tables must change together, along
// with the range test in resetScope.
constexpr CodeWord scopeWords[] = {{"POWerup", 0}, {"FIRMware", 1}, {"USERreset", 2}};
constexpr const char* scopeAnswers[] = {"POW", "FIRM", "USER"};

void resetScope(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        u.error = tree_getParameters(u, 0);
        if (u.error)
            return;
        // Loaded once into a local, so the value that passes the range test is the same one that
        // indexes scopeAnswers.
        int cause = device_config_reset_cause.load();
        if (cause < 0 || cause > 2) {
            u.error = -113;
            return;
        }
        u.error = tree_answer(u, scopeAnswers[cause]);
        return;
    }
    char* parameter = nullptr;
    u.error = tree_getParameters(u, 1, &parameter);
    if (u.error)
        return;
    for (const CodeWord& w : scopeWords) {
        if (scpi_isParam(w.word, parameter)) {
            // Only the stored cause changes; no reset is run. Setting FIRMware stores 1, which the
            // query then answers as FIRM. An unknown word leaves the stored cause as it was.
            device_config_reset_cause = w.code;
            u.error = 0;
            return;
        }
    }
    u.error = -113;
}

constexpr Leaf printPathLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                             .handler = printPath};
constexpr auto tolvChildren = tree_children({{.keyword = "PATH", .leaf = &printPathLeaf}});
constexpr auto printChildren = tree_children({{.keyword = "TOLV", .children = tolvChildren}});
constexpr Leaf ramCheckLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = ramCheck};
constexpr Leaf resetLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                         .handler = reset};
constexpr Leaf resetScopeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = resetScope};
constexpr auto resetChildren = tree_children({{.keyword = "SCOPe", .leaf = &resetScopeLeaf}});

// ---- SEGFault, SLEep

void segfault(TreeUnit& u, RowArg)
{
    if (fallbackEnabled)
        return;  // -113
    // The crash handler runs as for a real fault: status file, crash log, end.
    tree_raiseFatal(SIGSEGV);
    // Reached only when the function behind tree_raiseFatal returns, as a test's recorder does.
    u.error = 0;
}

// The longest sleep: the signed 32-bit count of microseconds.
constexpr double SLEEP_MAX_SECONDS = 2147.483647;

void sleepRow(TreeUnit& u, RowArg)
{
    printd("got <DIAG:SLE>\n");
    char* parameter = nullptr;
    double seconds = 0;
    u.error = tree_getParameters(u, 1, &parameter);
    if (!u.error)
        u.error = scpi_str2double(parameter, &seconds);
    if (u.error)
        return;
    // Must precede the conversion below, which is undefined for a double outside the int32_t
    // range. The negated form refuses NaN too.
    if (!(seconds >= 0 && seconds <= SLEEP_MAX_SECONDS)) {
        u.error = -222;
        return;
    }
    // Fractions of a microsecond are cut off; 0.5 seconds becomes 500000, and the longest sleep
    // becomes 2147483647. The query waits as well and answers only afterwards.
    zrstuff_delay_us(uint32_t(int32_t(seconds * 1000000.0)));
    if (u.mode == SCPI_MODE_QUERY) {
        char text[48];
        snprintf(text, sizeof text, "%f", seconds);
        u.error = tree_answer(u, text);
    }
}

constexpr Leaf segfaultLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = segfault};
constexpr Leaf sleepLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = sleepRow};

// ---- SN

// A serial code goes into the panel's "mserial-no=%s?%s" line and the
// identification's fields: letters, digits and '-' only.
bool serialCodeValid(const char* code)
{
    if (!code || !*code)
        return false;
    for (const char* c = code; *c; ++c) {
        // The '?' that separates the fields of the panel line is among the characters refused. The
        // explicit ranges do not depend on the locale, as isalnum would.
        bool ok = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-';
        if (!ok)
            return false;
    }
    return true;
}

void serialCode(TreeUnit& u, RowArg)
{
    char* out[3] = {};
    if (u.mode == SCPI_MODE_COMMAND) {
        int done = 0;
        u.error = tree_getParameters(u, 2, &out[0], &out[1]);
        if (u.error)
            return;
        if (!serialCodeValid(out[1])) {
            u.error = -224;
            return;
        }
        u.error = device_config_setSN(out[0], out[1], &done);
        // The panel update depends on done, which device_config_setSN fills in, and not on
        // u.error.
        if (done)
            Zrhcupdate_sn(u.device);
        return;
    }
    int got = 0;
    // One parameter is tried first, then none. With none, got is 0 and a null pointer is handed to
    // device_config_getSubSN in place of a name.
    u.error = tree_getParametersOr(u, 1, 0, out, &got);
    if (u.error)
        return;
    const char* code = device_config_getSubSN(got ? out[0] : nullptr);
    // The fallback keeps a null result of the lookup from reaching tree_answer.
    u.error = tree_answer(u, code ? code : "");
}

constexpr Leaf snLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = serialCode};

// ---- SPI1

// One signed number to the SPI access layer, which clamps it; the result
// is not the unit's.
void spiSetting(TreeUnit& u, RowArg arg)
{
    char* parameter = nullptr;
    int32_t value = 0;
    u.error = tree_getParameters(u, 1, &parameter);
    if (!u.error)
        u.error = scpi_str2int(parameter, &value);
    if (u.error)
        return;
    // The tag set in the leaf selects the target: 0 for the chip select delay, 1 for the bitrate
    // divider. u.error is already 0 here from the conversion.
    if (arg.tag == 0)
        zrspiSetChipSelectDelay(value);
    else
        zrspiSetBitrateDivider(value);
}

constexpr Leaf csDelayLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = spiSetting, .arg = {0}};
constexpr Leaf dividerLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = spiSetting, .arg = {1}};
constexpr auto spiChildren =
    tree_children({{.keyword = "CSDelay", .leaf = &csDelayLeaf}, {.keyword = "DIVider", .leaf = &dividerLeaf}});

// ---- STATus<n>

void deviceStatus(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getDeviceStatus))
        return;
    u.error = tree_getParameters(u, 0);  // replaced by the status's result
    // The static_assert at the top guards this call: the status text has to fit the tree's text
    // buffer. Extra parameters do not stop the answer.
    u.error = tree_answerText(u, Device_getDeviceStatus);
}

constexpr Leaf statusLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = deviceStatus};

}  // namespace

// A constexpr object at namespace scope has internal linkage by default. The extern declarations
// in tree_diagnostic.h are what make these nodes visible to the DIAGnostic table, so a new node
// needs one there too.
constexpr Node diagPrintNode{.keyword = "PRINT", .children = printChildren};
constexpr Node diagRamCheckNode{.keyword = "RAMCheck", .leaf = &ramCheckLeaf};
constexpr Node diagResetNode{
    .keyword = "RESet", .children = resetChildren, .leaf = &resetLeaf, .flags = NODE_LEAF_FIRST};
constexpr Node diagSleepNode{.keyword = "SLEep", .leaf = &sleepLeaf};
constexpr Node diagSnNode{.keyword = "SN", .leaf = &snLeaf};
constexpr Node diagSpiNode{.keyword = "SPI1", .children = spiChildren};
// The keyword takes an index, but deviceStatus never looks at it, so each accepted index gets the
// same answer.
constexpr Node diagStatusNode{.keyword = "STATus", .kind = NodeKind::Indexed, .leaf = &statusLeaf};
constexpr Node diagTestNode{
    .keyword = "TEST", .children = testChildren, .leaf = &testLeaf, .flags = NODE_LEAF_FIRST};
constexpr Node diagSegfaultNode{.keyword = "SEGFault", .leaf = &segfaultLeaf};
