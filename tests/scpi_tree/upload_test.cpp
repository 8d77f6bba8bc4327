// The upload module: which names and paths pass, which block headers count
// as one, and what a row's receive start leaves of the block on a link
// (received, taken by the executor, dropped), through the executor's test
// transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/instrument_paths.h"
#include "scpi_tree/tree_upload.h"
#include "tests/support/link_fixture.h"
#include "tests/support/op_fakes.h"
#include "tests/support/temp_root.h"

namespace {

using Units = std::vector<std::string>;
using Codes = std::vector<int>;

// A name passes when it is quoted, has 1 to 64 characters and holds no path separator, wildcard,
// control character or byte beyond ASCII, nor a dot or space in front. UploadName::EmptyAllowed
// adds only the empty name: ".." still fails under it.
TEST(Upload, Names)
{
    // Exactly 64 characters pass; the case that appends one more n, 65 in all, gives -224.
    const std::string longest(64, 'n');
    struct Case {
        std::string parameter;
        UploadName empty;
        int result;
        const char* name;  // what the row passes on when it passes
    };
    const Case cases[] = {
        {"\"a\"", UploadName::Required, 0, "a"},
        {"\"list 1.csv\"", UploadName::Required, 0, "list 1.csv"},
        {"\"a.b-c_d~{}\"", UploadName::Required, 0, "a.b-c_d~{}"},
        {"\"" + longest + "\"", UploadName::Required, 0, longest.c_str()},
        {"\"" + longest + "n\"", UploadName::Required, -224, nullptr},
        {"\"\"", UploadName::Required, -224, nullptr},
        {"\"\"", UploadName::EmptyAllowed, 0, ""},
        {"abc", UploadName::Required, -224, nullptr},  // not quoted
        {"\"../../dev/sn\"", UploadName::Required, -224, nullptr},
        {"\"/velmora/dev/sn\"", UploadName::Required, -224, nullptr},
        {"\"a/b\"", UploadName::Required, -224, nullptr},
        {"\"a\\\\b\"", UploadName::Required, -224, nullptr},
        {"\"*\"", UploadName::Required, -224, nullptr},
        {"\"a?\"", UploadName::Required, -224, nullptr},
        {"\"[a]\"", UploadName::Required, -224, nullptr},
        {"\".hidden\"", UploadName::Required, -224, nullptr},
        {"\"..\"", UploadName::EmptyAllowed, -224, nullptr},
        {"\" a\"", UploadName::Required, -224, nullptr},
        {"\"a\tb\"", UploadName::Required, -224, nullptr},
        {"\"a\x7f\"", UploadName::Required, -224, nullptr},
        {"\"caf\xc3\xa9\"", UploadName::Required, -224, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        // upload_name takes a writable buffer, so each case gets a fresh copy and the table stays
        // const.
        std::string text = c.parameter;
        // A marker for the failing cases: on -224 the caller's pointer must keep the value it had
        // before the call.
        const char* name = "untouched";
        EXPECT_EQ(upload_name(text.data(), &name, c.empty), c.result);
        if (c.result == 0)
            EXPECT_STREQ(name, c.name);
        else
            EXPECT_STREQ(name, "untouched");
    }
}

// The folder test works on whole components. "/velmora/cust/listing/a" begins with the same
// letters as the list folder and still fails, the folder itself without a file name fails, and
// "..a" passes because only a component that is exactly "." or ".." is refused.
TEST(Upload, PathsStayInTheirFolder)
{
    struct Case {
        const char* path;
        int folder;
        int result;
    };
    const Case cases[] = {
        {"/velmora/cust/list/a", TOLV_PATH_VELMORA_CUST_LIST, 0},
        {"/velmora/cust/list/sub/a.csv", TOLV_PATH_VELMORA_CUST_LIST, 0},
        {"/velmora/cust/flatness/a", TOLV_PATH_VELMORA_CUST_FLATNESS, 0},
        {"/velmora/cust/flatness/a", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"/velmora/cust/list/../../dev/sn", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"/velmora/cust/list/./a", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"/velmora/cust/list/a/..", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"/velmora/cust/listing/a", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"/velmora/cust/list/", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"/velmora/cust/list", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"/velmora/dev/sn", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"velmora/cust/list/a", TOLV_PATH_VELMORA_CUST_LIST, -224},
        {"", TOLV_PATH_VELMORA_CUST_LIST, -224},
        // Without a folder only the components count.
        {"/velmora/iq/a.wv", UPLOAD_NO_FOLDER, 0},
        {"/velmora/iq/../dev/sn", UPLOAD_NO_FOLDER, -224},
        {"/velmora/iq/.", UPLOAD_NO_FOLDER, -224},
        {"/velmora/iq/..a", UPLOAD_NO_FOLDER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The array is passed without a length, so its declared size is the bound of the check.
        // Zero filling gives each shorter path its NUL.
        char buffer[DEVICE_FILE_PATH_SIZE] = {};
        snprintf(buffer, sizeof buffer, "%s", c.path);
        EXPECT_EQ(upload_checkPath(buffer, c.folder), c.result);
    }
    // A path that fills the buffer without its NUL.
    char full[DEVICE_IQ_PATH_SIZE];
    // No byte of the array is zero here, so the check must stop at the array's end and refuse
    // instead of reading on.
    memset(full, 'a', sizeof full);
    full[0] = '/';
    EXPECT_EQ(upload_checkPath(full), -224);
    // With the last byte as NUL the same text is the longest path that fits, DEVICE_IQ_PATH_SIZE -
    // 1 characters, and it passes. The call names no folder, so only the components are judged.
    full[sizeof full - 1] = 0;
    EXPECT_EQ(upload_checkPath(full), 0);
}

struct UploadPath : ::testing::Test {
    // Null is enough because a fake stands in for the operation the device is passed to.
    DeviceRecord* device = nullptr;
    void SetUp() override
    {
        // The device table and the fakes are shared by all tests in the program, so both are reset
        // before and after each test.
        device_table_reset();
        fake_reset();
        fake_bind(Device_getFlatnessAbsolutePath);
    }
    void TearDown() override
    {
        device_table_reset();
        fake_reset();
    }
};

// upload_path runs the given operation on the caller's buffer and then applies the path check to
// what was written, so a bad path from the operation itself is refused as well.
TEST_F(UploadPath, TheOperationWritesIntoAZeroFilledBufferOfItsOwnSize)
{
    char path[DEVICE_FILE_PATH_SIZE];
    // The buffer starts full of 'x', so a zero in its last byte afterwards can only come from
    // upload_path clearing it.
    memset(path, 'x', sizeof path);
    fake_setText(Device_getFlatnessAbsolutePath, "/velmora/cust/flatness/a");
    EXPECT_EQ(upload_path(Device_getFlatnessAbsolutePath, path, TOLV_PATH_VELMORA_CUST_FLATNESS, device, "a"), 0);
    EXPECT_STREQ(path, "/velmora/cust/flatness/a");
    EXPECT_EQ(path[sizeof path - 1], 0);
    // The record shows the name and the buffer pointer but not the device argument.
    EXPECT_EQ(fake_takeCalls(), Units{"Device_getFlatnessAbsolutePath(\"a\", ptr)"});

    // What it wrote is checked; its own error comes back as it is.
    fake_setText(Device_getFlatnessAbsolutePath, "/velmora/cust/flatness/../../dev/sn");
    EXPECT_EQ(upload_path(Device_getFlatnessAbsolutePath, path, TOLV_PATH_VELMORA_CUST_FLATNESS, device, "a"), -224);
    // As many characters as the buffer has bytes leave no room for the NUL. No folder is asked
    // for, so the folder rule cannot be what refuses it.
    fake_setText(Device_getFlatnessAbsolutePath, std::string(DEVICE_FILE_PATH_SIZE, 'p'));
    EXPECT_EQ(upload_path(Device_getFlatnessAbsolutePath, path, UPLOAD_NO_FOLDER, device, "a"), -224);
    // An error of the operation takes precedence: -256 comes back and is not turned into the -224
    // of the path check.
    fake_setResult(Device_getFlatnessAbsolutePath, -256);
    EXPECT_EQ(upload_path(Device_getFlatnessAbsolutePath, path, TOLV_PATH_VELMORA_CUST_FLATNESS, device, "a"), -256);
}

// A header is "#", one digit telling how many length digits follow, then exactly that many digits
// and nothing else. "#3220" announces three digits and a length of 220; "#21" announces two and
// has one, so it fails. "#0", the form without a length, is refused too.
TEST(Upload, HeaderParameterIsOneWholeDefiniteLengthHeader)
{
    struct Case {
        const char* parameter;
        int result;
    };
    const Case cases[] = {
        {"#15", 0},          {"#3220", 0},         {"#44000", 0}, {"#9123456789", 0},
        {"#", -224},         {"#0", -224},         {"#2", -224},  {"#21", -224},
        {"#15x", -224},      {"#15 5", -224},      {"#1a", -224}, {"x", -224},
        {"\"a\"", -224},     {"", -224},           {"15", -224},  {"#A5", -224},
    };
    for (const Case& c : cases)
        EXPECT_EQ(upload_checkHeader(c.parameter), c.result) << c.parameter;
    // A null pointer, which is how a row without a parameter looks, is an error and not a crash.
    EXPECT_EQ(upload_checkHeader(nullptr), -224);
}

// A row on the executor's test transport: "UP" with an optional header
// parameter; the row's error and whether its sink is ready are the test's.
struct UploadRow : ::testing::Test {
    // Declared before the link fixture, so it is constructed first and destroyed last: the
    // temporary root exists for the link's whole life.
    TempRoot root;
    LinkFixture f;
    int rowError = 0;
    enum class Sink { None, Handler, File } sink = Sink::Handler;
    std::string received;
    int done = 0;

    // A static function, since the sink takes a plain function pointer and gets the fixture back
    // through the context. The chunk is appended by its count because block data may hold zero
    // bytes. Returning the count reports everything as taken.
    static int take(void* context, int count, unsigned int, char* data)
    {
        static_cast<UploadRow*>(context)->received.append(data, size_t(count));
        return count;
    }
    // Counts its calls, so a test can tell that a finished block is reported once and a dropped
    // one not at all.
    static int finished(void* context, const char*)
    {
        static_cast<UploadRow*>(context)->done++;
        return 0;
    }

    void SetUp() override
    {
        // The hook plays the row for units that begin with "UP". For others it returns -1, which
        // leaves "*IDN?" to the prepared answer below.
        f.fake.hook = [this](ScpiLink* link, char* text, char*, int) {
            std::string unit = text;
            if (unit.rfind("UP", 0) != 0)
                return -1;
            // "UP #15" gives a header pointer to "#15", past the two letters and the space. A bare
            // "UP" gives null, the form used with the binary framing.
            const char* header = unit.size() > 3 ? text + 3 : nullptr;
            // Runs for 0 as well; the successful cases expect an empty error list, so 0 must add
            // no entry.
            scpi_parser_error(rowError);
            // The two sinks differ in where the data goes: this one passes chunks to a callback,
            // the next names a path. Both report the end through the same function.
            UploadSink handler{.chunk = take, .chunkContext = this, .done = finished, .doneContext = this};
            UploadSink file{.path = "/velmora/cust/flatness/a", .done = finished, .doneContext = this};
            upload_receive(link, rowError, header,
                           sink == Sink::Handler ? &handler : sink == Sink::File ? &file : nullptr);
            return 0;
        };
        f.fake.answers["*IDN?"] = "id";
    }
};

// The explicit length 8 is needed because the literal begins with zero bytes; without it the
// string would end at the first one and be empty.
const std::string binaryHello = std::string("\0\0\0\0\5\0\0\0", 8) + "hello";

// The query behind the block is the probe. It is answered only if exactly the block's bytes were
// consumed, whichever side consumed them.
TEST_F(UploadRow, BlockIsReceivedTakenByTheExecutorOrDropped)
{
    struct Case {
        const char* name;
        std::string message;
        int error;
        Sink sink;
        const char* received;
        Codes errors;
    };
    // What runs as units: the row, the (empty) rest of its message behind
    // a "#" block, the query; never a byte of the block.
    const Units framed{"UP #15", "", "*IDN?"};
    const Units binary{"UP", "*IDN?"};
    // In the second case the block's five bytes are "*RST" and a newline, which would run as a
    // command if the row's failure ended the block early. When the executor takes a "#" block it
    // adds -168 after the row's own error; a dropped binary block adds nothing.
    const Case cases[] = {
        {"received", "UP #15hello;*IDN?\n", 0, Sink::Handler, "hello", {}},
        {"row failed: the executor takes it", "UP #15*RST\n;*IDN?\n", -113, Sink::Handler, "", {-113, -168}},
        {"no sink: the executor takes it", "UP #15hello;*IDN?\n", 0, Sink::None, "", {-168}},
        {"binary, received", "UP\n" + binaryHello + "*IDN?\n", 0, Sink::Handler, "hello", {}},
        {"binary, row failed: dropped", "UP\n" + binaryHello + "*IDN?\n", -224, Sink::Handler, "", {-224}},
        {"binary, no sink: dropped", "UP\n" + binaryHello + "*IDN?\n", 0, Sink::None, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture serves all cases, so the row's behaviour and everything recorded are set
        // again before each exchange.
        rowError = c.error;
        sink = c.sink;
        received.clear();
        done = 0;
        f.fake.units.clear();
        EXPECT_EQ(f.exchange(c.message), "id\n");
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(done, *c.received ? 1 : 0);
        EXPECT_EQ(f.popErrors(), c.errors);
        // The third character tells the framing: a newline straight after "UP" is the binary form,
        // a space the "#" form.
        EXPECT_EQ(f.fake.units, c.message[2] == '\n' ? binary : framed);
        // Neither path may leave the link waiting for block bytes, or the next message would be
        // swallowed as data.
        EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
    }
}

TEST_F(UploadRow, FileSinkReceivesIntoItsPath)
{
    sink = Sink::File;
    // Existing content shows that the block replaces the file and is not appended to it.
    root.write("/velmora/cust/flatness/a", "old");
    EXPECT_EQ(f.exchange("UP #15hello;*IDN?\n"), "id\n");
    EXPECT_EQ(root.read("/velmora/cust/flatness/a"), "hello");
    EXPECT_EQ(done, 1);
    EXPECT_EQ(f.popErrors(), Codes{});

    // A failed row leaves the file as it was.
    rowError = -224;
    EXPECT_EQ(f.exchange("UP #15other;*IDN?\n"), "id\n");
    EXPECT_EQ(root.read("/velmora/cust/flatness/a"), "hello");
    // The row's own -224 comes first, then -168 from the executor, which had to take the block
    // that no sink received.
    EXPECT_EQ(f.popErrors(), (Codes{-224, -168}));
}

// The first argument tells whether the chunk operation is available. With false the call gives
// -113 and hands over no data, although the file exists.
TEST(Upload, FileReadWaitsForItsChunkOperation)
{
    TempRoot root;
    root.write("/velmora/cust/flatness/a", "data");
    std::string read;
    // Captures nothing, so it converts to the function pointer upload_readFile expects; the target
    // string travels through the context.
    auto into = [](void* context, int count, unsigned int, char* data) {
        static_cast<std::string*>(context)->append(data, size_t(count));
        return count;
    };
    EXPECT_EQ(upload_readFile(false, "/velmora/cust/flatness/a", into, &read, nullptr, nullptr), -113);
    EXPECT_EQ(read, "");
    EXPECT_EQ(upload_readFile(true, "/velmora/cust/flatness/a", into, &read, nullptr, nullptr), 0);
    EXPECT_EQ(read, "data");
}

}  // namespace
