// Typed leaf handlers with recording operations.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/zrfreq.h"
#include "device/device_table.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_node.h"
#include "tests/remote_handlers/handlers_fixture.h"

namespace {

// What the recording operations give and what they were called with.
struct Recorder {
    // The numbers that the tests' clamps are traced with: 5e9 lies above high and -20 below low,
    // while 5 passes unchanged.
    double value = 1.5, low = -10, high = 3e9;
    int32_t ivalue = 4, ilow = 0, ihigh = 10;
    std::vector<double> sets;
    std::vector<int> indices;
    std::vector<std::string> calls;
    int setResult = 0;
};
// The operations are plain function pointers without room for a context, so they share this one
// recorder; HandlerTest::SetUp makes it fresh for each test.
Recorder rec;

double getD(DeviceRecord*) { return rec.value; }
double minD(DeviceRecord*) { return rec.low; }
double maxD(DeviceRecord*) { return rec.high; }
int setD(DeviceRecord*, double v)
{
    rec.sets.push_back(v);
    return rec.setResult;
}
int32_t getI(DeviceRecord*) { return rec.ivalue; }
int32_t minI(DeviceRecord*) { return rec.ilow; }
int32_t maxI(DeviceRecord*) { return rec.ihigh; }
// Integers go into the same list as doubles, which hold every int32_t exactly, so comparing them
// with == is sound.
int setI(DeviceRecord*, int32_t v)
{
    rec.sets.push_back(v);
    return rec.setResult;
}

using GetD = double (*)(DeviceRecord*);
using SetD = int (*)(DeviceRecord*, double);
// An operation can be absent in two ways, as a null pointer or as the placeholder that stands for
// an unregistered one. The handlers have to treat both alike, so the tests mix them.
const GetD missingD = &OpUnregistered<double(DeviceRecord*)>::call;
const SetD missingSetD = &OpUnregistered<int(DeviceRecord*, double)>::call;

struct Result {
    int error;
    std::string answer;
};

constexpr int MODE_QUERY = SCPI_MODE_QUERY;
constexpr int MODE_SET = SCPI_MODE_COMMAND;

// Runs a handler as the tree does: error -113 on entry, the parameter text
// in a writable copy.
template <typename Call>
Result run(int mode, const std::string& parameters, Call call, int answerSize = 128)
{
    std::vector<char> text(parameters.begin(), parameters.end());
    text.push_back('\0');
    std::vector<char> answer(size_t(answerSize) + 200, '\0');
    int error = -113, length = 0;
    call(&error, mode, text.data(), answer.data(), answerSize, &length);
    // The text is taken by the reported length and not up to a NUL, so an answer counts only when
    // the handler also sets its length.
    return {error, std::string(answer.data(), size_t(length))};
}

// The defaults describe a leaf with all four operations, so a test names only what it replaces or
// takes away.
Result runDouble(int mode, const std::string& parameters, GetD get = getD, GetD min = minD, GetD max = maxD,
                 SetD set = setD, int answerSize = 128)
{
    return run(
        mode, parameters,
        [&](int* e, int m, char* p, char* a, int s, int* l) { scpi_node_double(e, m, p, a, s, l, nullptr, get, min, max, set); },
        answerSize);
}

struct HandlerTest : HandlersTest {
    void SetUp() override
    {
        // The base class goes first, as it installs the parser context and the scripted parser
        // that the handlers run against.
        HandlersTest::SetUp();
        rec = Recorder{};
    }
};

TEST_F(HandlerTest, DoubleSetClampsToTheBoundsTheOperationsReport)
{
    struct Case {
        const char* text;
        bool withMin, withMax;
        std::optional<double> sent;  // nullopt: set not called
        int error;
    } cases[] = {
        {"5e9", true, true, 3e9, 0},        // above max
        {"-20", true, true, -10, 0},        // below min
        {"9e37", false, false, 9e37, 0},  // no bounds: unchanged
        {"-9e37", false, true, -9e37, 0},
        // Beyond the converter's range: its own error, set not called.
        {"1e300", false, false, std::nullopt, -222},
        {"MAX", true, true, 3e9, 0},
        {"minimum", true, true, -10, 0},
        {"MAXI", true, true, std::nullopt, -224},  // not a keyword: parsed as a number
        {"", true, true, std::nullopt, -109},
        {"1,2", true, true, std::nullopt, -108},
    };
    for (const Case& c : cases) {
        rec.sets.clear();
        // A bound that is left out is the placeholder for min but a null pointer for max, so the
        // table covers both kinds of absence.
        Result r = runDouble(MODE_SET, c.text, getD, c.withMin ? minD : missingD, c.withMax ? maxD : nullptr);
        SCOPED_TRACE(c.text);
        if (c.sent) {
            ASSERT_EQ(rec.sets.size(), 1u);
            EXPECT_EQ(rec.sets[0], *c.sent);
        } else {
            EXPECT_TRUE(rec.sets.empty());
            EXPECT_NE(r.error, 0);
        }
        // Clamping is silent: "5e9" is sent as 3e9 with error 0, and only text that yields no
        // value leaves an error.
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.answer, "");
    }
}

TEST_F(HandlerTest, DoubleSetReportsTheSetResultAndNeverCallsAMissingSet)
{
    rec.setResult = -222;
    EXPECT_EQ(runDouble(MODE_SET, "5e9").error, -222);
    ASSERT_EQ(rec.sets.size(), 1u);
    // The clamp comes before the call, so set received 3e9 and its own result became the handler's
    // error.
    EXPECT_EQ(rec.sets[0], 3e9);

    rec.sets.clear();
    int before = Device_unregisteredFunctionCalls;
    for (SetD set : {missingSetD, SetD(nullptr)}) {
        Result r = runDouble(MODE_SET, "5", getD, minD, maxD, set);
        // The -113 is the value from entry, left in place because the handler found nothing to
        // call.
        EXPECT_EQ(r.error, -113);
    }
    // An unchanged count shows that the placeholder was recognised by its address and not by
    // calling it.
    EXPECT_EQ(Device_unregisteredFunctionCalls, before);
}

TEST_F(HandlerTest, DoubleQueryAnswersGetOrTheNamedBound)
{
    struct Case {
        const char* text;
        bool withGet;
        int error;
        const char* answer;
    } cases[] = {
        {"", true, 0, "1.500000000"},
        {"MAX", true, 0, "3000000000.000000000"},
        {"MAXimum", true, 0, "3000000000.000000000"},
        {"min", true, 0, "-10.000000000"},
        {"MAXI", true, -113, ""},
        {"FOO", true, -113, ""},
        {"MIN,1", true, -108, ""},
        {"", false, -113, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A query looks only for the keywords and does not parse numbers, so "MAXI" leaves the
        // -113 from entry here, where a set reports -224.
        Result r = runDouble(MODE_QUERY, c.text, c.withGet ? getD : missingD);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.answer, c.answer);
    }
    // A keyword whose operation is missing answers nothing.
    Result r = runDouble(MODE_QUERY, "MAX", getD, minD, nullptr);
    EXPECT_EQ(r.error, -113);
    EXPECT_EQ(r.answer, "");
    // Too little room: the formatter's -400, nothing written.
    r = runDouble(MODE_QUERY, "", getD, minD, maxD, setD, 5);
    EXPECT_EQ(r.error, -400);
    EXPECT_EQ(r.answer, "");
    EXPECT_TRUE(rec.sets.empty());
}

TEST_F(HandlerTest, IntegerBoundsWhenMinOrMaxIsMissing)
{
    using GetI = int32_t (*)(DeviceRecord*);
    // Only the minimum is missing. The recorder's own low of 0 therefore must not show: "-5" goes
    // through as it is, while "20" is still lowered to 10.
    const GetI missing = nullptr;
    struct Case {
        bool int32;  // scpi_node_int32, else scpi_node_int
        const char* text;
        int32_t sent;
    } cases[] = {
        {false, "20", 10},  // max 10
        {false, "-5", -5},  // no lower bound
        {true, "20", 10},
        {true, "-5", -5},
        {false, "MAX", 10},
    };
    // Both integer handlers run through the same cases, as they have to agree on what a missing
    // bound means.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rec.sets.clear();
        Result r = run(MODE_SET, c.text, [&](int* e, int m, char* p, char* a, int s, int* l) {
            if (c.int32)
                scpi_node_int32(e, m, p, a, s, l, nullptr, getI, missing, maxI, setI);
            else
                scpi_node_int(e, m, p, a, s, l, nullptr, getI, missing, maxI, setI);
        });
        EXPECT_EQ(r.error, 0);
        ASSERT_EQ(rec.sets.size(), 1u);
        EXPECT_EQ(rec.sets[0], c.sent);
    }
    Result q = run(MODE_QUERY, "", [&](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_int(e, m, p, a, s, l, nullptr, getI, minI, maxI, setI);
    });
    EXPECT_EQ(q.answer, "4");
}

uint32_t getU(DeviceRecord*, int index)
{
    // Each indexed operation notes the index it was given, so the list shows both which calls were
    // made and with what index.
    rec.indices.push_back(index);
    return 7;
}
uint32_t minU(DeviceRecord*, int index)
{
    rec.indices.push_back(index);
    return 5;
}
int setU(DeviceRecord*, int index, uint32_t v)
{
    rec.indices.push_back(index);
    rec.sets.push_back(v);
    return 0;
}

TEST_F(HandlerTest, IndexedMembersPassTheIndexToEveryOperation)
{
    Result r = run(MODE_SET, "3", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_index_uint32(e, m, p, a, s, l, nullptr, 2, getU, minU, nullptr, setU);
    });
    EXPECT_EQ(r.error, 0);
    ASSERT_EQ(rec.sets.size(), 1u);
    EXPECT_EQ(rec.sets[0], 5);  // raised to the minimum
    // One entry comes from minU and one from setU; a set does not read the current value, so getU
    // adds none.
    EXPECT_EQ(rec.indices, (std::vector<int>{2, 2}));
    r = run(MODE_QUERY, "", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_index_uint32(e, m, p, a, s, l, nullptr, 9, getU, minU, nullptr, setU);
    });
    EXPECT_EQ(r.answer, "7");
    EXPECT_EQ(rec.indices.back(), 9);
}

int enables, disables, boolState;
int getB(DeviceRecord*) { return boolState; }
int enableB(DeviceRecord*)
{
    enables++;
    return 0;
}
int disableB(DeviceRecord*)
{
    disables++;
    return 0;
}

TEST_F(HandlerTest, BooleansCallEnableOrDisable)
{
    // The expected call counts tell the two operations apart: a number other than 0, such as 7,
    // enables, and text that is neither a number nor a keyword calls neither.
    struct Case {
        const char* text;
        int enables, disables, error;
    } cases[] = {
        {"ON", 1, 0, 0}, {"on", 1, 0, 0}, {"1", 1, 0, 0}, {"7", 1, 0, 0},
        {"OFF", 0, 1, 0}, {"0", 0, 1, 0}, {"MAYBE", 0, 0, -224}, {"", 0, 0, -109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both counters are shared by the whole file and have to start at 0 for each case.
        enables = disables = 0;
        Result r = run(MODE_SET, c.text, [](int* e, int m, char* p, char* a, int s, int* l) {
            scpi_node_bool(e, m, p, a, s, l, nullptr, getB, enableB, disableB);
        });
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(enables, c.enables);
        EXPECT_EQ(disables, c.disables);
    }
    // Without disable nothing happens.
    enables = 0;
    Result r = run(MODE_SET, "ON", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_bool(e, m, p, a, s, l, nullptr, getB, enableB, nullptr);
    });
    // A set needs both operations before it calls either one, so "ON" is refused although enable
    // is there.
    EXPECT_EQ(r.error, -113);
    EXPECT_EQ(enables, 0);

    boolState = 1;
    auto query = [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_bool(e, m, p, a, s, l, nullptr, getB, enableB, disableB);
    };
    r = run(MODE_QUERY, "", query);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.answer, "1");
    // A boolean query takes no parameter, so even a plain "1" is one too many.
    r = run(MODE_QUERY, "1", query);
    EXPECT_EQ(r.error, -108);
    EXPECT_EQ(r.answer, "");
}

ZrFrequency freqLow, freqHigh, freqSent;
ZrFrequency* getFreqMin(DeviceRecord*) { return &freqLow; }
ZrFrequency* getFreqMax(DeviceRecord*) { return &freqHigh; }
ZrFrequency* getFreqNull(DeviceRecord*) { return nullptr; }
int setFreq(DeviceRecord*, ZrFrequency* f)
{
    // Copied, because the tests look at the value after the handler has returned and its own
    // variable is gone.
    freqSent = *f;
    // The 0 has no meaning as a value; the length of the list counts the calls.
    rec.sets.push_back(0);
    return 0;
}

// Frequencies are compared as text with all 20 decimals, so a loss of precision on the way shows
// up.
std::string freqText(const ZrFrequency& f)
{
    char buf[64];
    scpi_zr_freq2str(&f, buf, sizeof buf, nullptr);
    return buf;
}

TEST_F(HandlerTest, FrequencyClampsAndAnswersTheExactMaximum)
{
    // Arrays and not pointers to literals, so the converter is given text that it may write to.
    char low[] = "1 MHz", high[] = "7.1 GHz";
    ASSERT_EQ(scpi_str2zr_freq(low, &freqLow), 0);
    ASSERT_EQ(scpi_str2zr_freq(high, &freqHigh), 0);
    auto leaf = [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_freq(e, m, p, a, s, l, nullptr, getFreqMax, getFreqMin, getFreqMax, setFreq);
    };
    // The limits are 1 MHz and 7.1 GHz: 100 GHz comes down to 7100000000 and, below, 1 Hz goes up
    // to 1000000.
    Result r = run(MODE_SET, "100 GHz", leaf);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(freqText(freqSent), "7100000000.00000000000000000000");
    r = run(MODE_SET, "1 Hz", leaf);
    EXPECT_EQ(freqText(freqSent), "1000000.00000000000000000000");
    r = run(MODE_QUERY, "MAX", leaf);
    EXPECT_EQ(r.answer, "7100000000.00000000000000000000");

    // A NULL limit is no bound, and its keyword is taken as a number.
    rec.sets.clear();
    auto open = [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_freq(e, m, p, a, s, l, nullptr, getFreqNull, getFreqNull, getFreqNull, setFreq);
    };
    r = run(MODE_SET, "100 GHz", open);
    EXPECT_EQ(freqText(freqSent), "100000000000.00000000000000000000");
    r = run(MODE_SET, "MAX", open);
    EXPECT_LT(r.error, 0);
    // Still the one call from "100 GHz", so the "MAX" that could not be read as a number was not
    // sent.
    EXPECT_EQ(rec.sets.size(), 1u);
    // A NULL from get cannot be answered.
    EXPECT_EQ(run(MODE_QUERY, "", open).error, -400);
}

// Inverted limits show the clamp order: a time is raised to its minimum and
// then lowered to its maximum, a power only raised ("else").
ZrTime timeLow = 1.0, timeHigh = 0.5, timeSent;
ZrTime* getTimeMin(DeviceRecord*) { return &timeLow; }
ZrTime* getTimeMax(DeviceRecord*) { return &timeHigh; }
int setTime(DeviceRecord*, ZrTime* t)
{
    timeSent = *t;
    return 0;
}
ZrPower powLow = 10, powHigh = -10, powSent;
ZrPower* getPowMin(DeviceRecord*) { return &powLow; }
ZrPower* getPowMax(DeviceRecord*) { return &powHigh; }
int setPow(DeviceRecord*, ZrPower* p)
{
    powSent = *p;
    return 0;
}

TEST_F(HandlerTest, TimeClampsBothWaysPowerAndFrequencyOnlyOne)
{
    run(MODE_SET, "0.1 s", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_time(e, m, p, a, s, l, nullptr, getTimeMin, getTimeMin, getTimeMax, setTime);
    });
    // 0.1 is below the minimum and is raised to 1.0, which is above the maximum and is lowered to
    // 0.5. With an "else" between the two steps it would stay at 1.0.
    EXPECT_EQ(timeSent, 0.5);
    Result r = run(MODE_SET, "0", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_pow(e, m, p, a, s, l, nullptr, SCPI_POWFMT_DBM, getPowMin, getPowMin, getPowMax, setPow);
    });
    EXPECT_EQ(r.error, 0);
    // 0 is raised to 10 and stays there although the maximum is -10, since the upper check is
    // skipped once the lower one has acted.
    EXPECT_EQ(powSent, 10.0f);
    // With the limits the right way round, the upper check is reached: 20 is not below -20, so it
    // is compared with 10 and lowered.
    powLow = -20;
    powHigh = 10;
    r = run(MODE_SET, "20", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_pow(e, m, p, a, s, l, nullptr, SCPI_POWFMT_DBM, getPowMin, getPowMin, getPowMax, setPow);
    });
    EXPECT_EQ(powSent, 10.0f);
}

std::string stringSet;
int stringSetLength;
int stringGetResult;
int getText(DeviceRecord*, char* buffer, int* length)
{
    // Fills the whole buffer without a NUL.
    memset(buffer, 'a', SCPI_NODE_STRING_SIZE);
    *length = SCPI_NODE_STRING_SIZE;
    // A negative value lets a test play a getter that fails after it has filled the buffer.
    return stringGetResult;
}
int setText(DeviceRecord*, const char* text, int length)
{
    stringSet = text;
    // The length is kept apart from the text, so the test can check that the handler's count
    // agrees with where its NUL stands.
    stringSetLength = length;
    return 0;
}

TEST_F(HandlerTest, StringsStayInsideTheirBuffers)
{
    auto leaf = [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_string(e, m, p, a, s, l, nullptr, getText, setText);
    };
    Result r = run(MODE_QUERY, "", leaf, 1024);
    EXPECT_EQ(r.error, 0);
    // The getter leaves no NUL, so the handler gives up the last character for one and 1023
    // remain.
    EXPECT_EQ(r.answer, std::string(1023, 'a'));
    r = run(MODE_QUERY, "", leaf, 500);
    // An answer that is too long for its room is refused as a whole and not cut to fit.
    EXPECT_EQ(r.error, -400);
    EXPECT_EQ(r.answer, "");
    stringGetResult = -200;
    r = run(MODE_QUERY, "", leaf);
    EXPECT_EQ(r.error, 0);
    // A failing getter is no error for the client: the filled buffer is ignored and the fixed word
    // is answered.
    EXPECT_EQ(r.answer, "none");

    struct Case {
        std::string text;
        int error;
        std::string sent;
    } cases[] = {
        {"  hello, world\nrest", 0, "hello, world"},
        {"   ", 0, ""},
        {"", -109, ""},
        {std::string(2000, 'b'), 0, std::string(1023, 'b')},
    };
    // Leading blanks go, a comma is ordinary text and a newline ends the string. Blanks alone
    // still set an empty string, while no text at all is a missing parameter, -109.
    for (const Case& c : cases) {
        // A marker that no case sends, so setting an empty string can be told from not calling
        // set.
        stringSet = "untouched";
        stringSetLength = -1;
        r = run(MODE_SET, c.text, leaf);
        EXPECT_EQ(r.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(stringSet, c.sent);
            EXPECT_EQ(stringSetLength, int(c.sent.size()));
        } else {
            EXPECT_EQ(stringSet, "untouched");
        }
    }
}

TEST_F(HandlerTest, ListModeMarksOnlyLeavesWithoutAnyOperation)
{
    scpiListMode = 1;
    ScpiListNode* node = createNode("LEAF", nullptr);
    // In list mode a handler does not act but writes its finding into the node that currentNode
    // points to, so the node has to be in place before the call.
    currentNode = node;
    Result r = runDouble(MODE_SET, "5", getD, minD, maxD, setD);
    EXPECT_EQ(node->supported, 1);
    EXPECT_TRUE(rec.sets.empty());  // nothing is called in list mode
    runDouble(MODE_QUERY, "", missingD, nullptr, missingD, missingSetD);
    // Two placeholders and two null pointers: with every operation absent in one way or the other,
    // the leaf counts as unsupported.
    EXPECT_EQ(node->supported, 0);
    EXPECT_EQ(r.error, -113);

    // Set to 1 beforehand, so the 0 below must have been written by the boolean handler and is not
    // left over from the call above.
    node->supported = 1;
    run(MODE_QUERY, "", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_bool(e, m, p, a, s, l, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(node->supported, 0);
    // Cleared before the delete, so that no later handler writes through a pointer to a freed
    // node.
    currentNode = nullptr;
    delete node;
    nNodes--;
}

}  // namespace

namespace {

// These getters exist but return null, which is another case than a missing getter: the handler
// calls them and hands the null on to its formatter.
double* nullAngle(DeviceRecord*) { return nullptr; }
ZrTime* nullTime(DeviceRecord*) { return nullptr; }
ZrPower* nullPow(DeviceRecord*) { return nullptr; }

TEST_F(HandlerTest, PointerGettersAreFormattedAsTheyAre)
{
    struct Case {
        const char* name;
        // Each lambda has a type of its own, and std::function lets them share one table.
        std::function<void(int*, int, char*, char*, int, int*)> leaf;
        int error;
        const char* answer;
    } cases[] = {
        {"angle", [](int* e, int m, char* p, char* a, int s, int* l) {
             scpi_node_angle(e, m, p, a, s, l, nullptr, nullAngle, nullptr, nullptr, nullptr);
         }, -400, ""},
        {"time", [](int* e, int m, char* p, char* a, int s, int* l) {
             scpi_node_time(e, m, p, a, s, l, nullptr, nullTime, nullptr, nullptr, nullptr);
         }, 0, "0.0"},
        {"pow", [](int* e, int m, char* p, char* a, int s, int* l) {
             scpi_node_pow(e, m, p, a, s, l, nullptr, 0, nullPow, nullptr, nullptr, nullptr);
         }, 0, "0"},
        {"freq", [](int* e, int m, char* p, char* a, int s, int* l) {
             scpi_node_freq(e, m, p, a, s, l, nullptr, getFreqNull, nullptr, nullptr, nullptr);
         }, -400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = run(MODE_QUERY, "", c.leaf);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.answer, c.answer);
    }
}

TEST_F(HandlerTest, BoundKeywordWithANullLimitIsParsedWithTheUnitTable)
{
    // The frequency converter knows units: 'MAX' is an unknown suffix.
    Result r = run(MODE_SET, "MAX", [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_freq(e, m, p, a, s, l, nullptr, getFreqNull, getFreqNull, getFreqNull, setFreq);
    });
    // Without a limit the keyword reaches the converter as ordinary text. Its letters are read as
    // a unit there, hence -131 and not the -224 of a plain number.
    EXPECT_EQ(r.error, -131);
    // A unit leaf parses with its table and answers "%.9lf".
    auto unitLeaf = [](int* e, int m, char* p, char* a, int s, int* l) {
        scpi_node_dblunit(e, m, p, a, s, l, nullptr, &unitTime, getD, minD, maxD, setD);
    };
    r = run(MODE_SET, "500 ms", unitLeaf);
    EXPECT_EQ(r.error, 0);
    ASSERT_EQ(rec.sets.size(), 1u);
    // The clamp works on the converted value: 500 ms becomes 0.5, which lies between -10 and 3e9
    // and is sent as it is.
    EXPECT_EQ(rec.sets[0], 0.5);
    EXPECT_EQ(run(MODE_SET, "5 xyz", unitLeaf).error, -131);
    // The answer is in the base unit and carries no suffix.
    EXPECT_EQ(run(MODE_QUERY, "", unitLeaf).answer, "1.500000000");
}

}  // namespace
