// List continuations with a fake link, called buffer by buffer as the
// executor calls them.
#include <cstring>
#include <string>
#include <vector>

#include "core/zrfreq.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_convert.h"
#include "tests/remote_handlers/handlers_fixture.h"

namespace {

// Drives the SCPI list parsers with fake device operations that note what reaches them in one
// global record, which the fixture empties before each test. Command tests pass text through
// feed(); the parser calls a setter with a phase and an item pointer, and the test compares
// phases, items and queued errors. Query tests go through drain(), which joins the answer pieces
// while a getter delivers items by index until it returns null. The link's continuation decides
// which handler gets the next call, so device operations are set before the first buffer goes in.
struct ListRecord {
    std::vector<int> phases;
    std::vector<std::string> items;
    int endResult = 0;
    std::vector<AteTestSetItem> testSet;
    int testSetCalls = 0;
};
ListRecord lists;

int record(int phase, std::string item)
{
    // Noted for every phase, so the whole call order can be compared: 0, 1, 1, 1, 2 is an opening
    // call, three items and the end.
    lists.phases.push_back(phase);
    if (phase == PARAMLIST_ITEM)
        lists.items.push_back(item);
    // Only the end call can return a failure, which lets a case check that the setter's result
    // reaches the error queue.
    return phase == PARAMLIST_END ? lists.endResult : 0;
}

std::string freqText(const ZrFrequency* f)
{
    char buf[64];
    scpi_zr_freq2str(f, buf, sizeof buf, nullptr);
    return buf;
}

int setFreqList(DeviceRecord*, int phase, ZrFrequency* f)
{
    // A call that carries no item may pass null; the empty text is then dropped by record() unless
    // the phase is PARAMLIST_ITEM.
    return record(phase, f ? freqText(f) : "");
}
int setPowList(DeviceRecord*, int phase, ZrPower* p)
{
    return record(phase, p ? std::to_string(*p) : "");
}
int setTimeList(DeviceRecord*, int phase, ZrTime* t)
{
    return record(phase, t ? std::to_string(*t) : "");
}
int setNumberList(DeviceRecord*, int phase, double* v)
{
    return record(phase, v ? std::to_string(*v) : "");
}
int compatOn(DeviceRecord*) { return 1; }
// At file scope because the getter hands out its address, which must outlive the call.
ZrTime delayMax = 0.1;
ZrTime* getDelayMax(DeviceRecord*) { return &delayMax; }
int setTestSet(DeviceRecord*, const AteTestSetItem* items)
{
    lists.testSetCalls++;
    lists.testSet.clear();
    // The array comes without a length: the copy ends at ATE_TESTSET_END, which is kept as the
    // last entry, or after 64 entries.
    for (int i = 0; i < 64; i++) {
        lists.testSet.push_back(items[i]);
        if (items[i].code == ATE_TESTSET_END)
            break;
    }
    return 0;
}

struct ListTest : HandlersTest {
    // The spare area is needed because a query may run past the size it is given, by up to
    // SCPI_ANSWER_SPARE - 1 bytes.
    char answer[1024 + SCPI_ANSWER_SPARE];

    void SetUp() override
    {
        HandlersTest::SetUp();
        // The record is global and would otherwise carry phases and items over from the previous
        // test.
        lists = ListRecord{};
        link.continuation = ScpiContinuation{};
    }

    // The tree's call with the first buffer, then the parser's with every
    // further one; the last buffer ends the message.
    void feed(ScpiContinuationHandler handler, const std::vector<std::string>& buffers)
    {
        for (size_t i = 0; i < buffers.size(); i++) {
            // The handler takes a writable pointer, so it gets its own terminated copy and the
            // caller's strings stay as they are.
            std::vector<char> text(buffers[i].begin(), buffers[i].end());
            text.push_back('\0');
            // Only the first buffer goes to the handler under test directly; later ones go to
            // whatever it left in the link.
            ScpiContinuationHandler call = i == 0 ? handler : link.continuation.continuation;
            // A failed ASSERT returns from feed() before the null pointer is called, but the
            // calling test goes on.
            ASSERT_NE(call, nullptr) << "continuation gone before buffer " << i;
            // The last argument is 1 while buffers follow and 0 for the final one. The result has
            // to be 0 for bad lists too, since their errors are read from the queue.
            EXPECT_EQ(call(&link, text.data(), answer, 1024, i + 1 < buffers.size()), 0);
        }
        EXPECT_EQ(link.continuation.continuation, nullptr);
    }

    // Calls a query continuation until it removes itself; the answers of
    // all calls, and the length of each.
    std::string drain(ScpiContinuationHandler handler, const char* parameters, int size, std::vector<int>* lengths)
    {
        std::string joined;
        char text[64];
        snprintf(text, sizeof text, "%s", parameters);
        ScpiContinuationHandler call = handler;
        // The guard ends the loop after 1000 calls if the continuation never removes itself.
        for (int guard = 0; call && guard < 1000; guard++) {
            memset(answer, 0, sizeof answer);
            int n = call(&link, text, answer, size, 0);
            EXPECT_LE(n, size + SCPI_ANSWER_SPARE - 1);
            if (lengths)
                lengths->push_back(n);
            // Appended by the returned length, not up to a terminator, so a wrong count shows up
            // in the joined text.
            joined.append(answer, size_t(n));
            call = link.continuation.continuation;
            // The parameters belong to the first call; continuation calls get an empty text.
            text[0] = '\0';
        }
        return joined;
    }
};

TEST_F(ListTest, CommandListsStreamPhasesAndQueueTheResult)
{
    Device_setListFrequency = setFreqList;
    // Each case is one message. In the first, the items pass and the end call returns -222; in the
    // second, "xyz" gives -131, so "3GHz" is never delivered and phase 3 replaces phase 2.
    struct Case {
        std::vector<std::string> buffers;
        int endResult;
        std::vector<int> phases;
        std::vector<int> errors;
    } cases[] = {
        {{"1GHz,2GHz,3GHz"}, -222, {0, 1, 1, 1, 2}, {-222}},
        {{"1GHz,xyz,3GHz"}, 0, {0, 1, 3}, {-131}},  // stops at the first error, then aborts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffers[0]);
        lists = ListRecord{};
        lists.endResult = c.endResult;
        feed(paramListParser_ListFreqCmd, c.buffers);
        EXPECT_EQ(lists.phases, c.phases);
        EXPECT_EQ(errors(), c.errors);
    }
    // The record is emptied per case, so this is what the second case left: the 1GHz before the
    // bad item.
    EXPECT_EQ(lists.items, (std::vector<std::string>{"1000000000.00000000000000000000"}));
}

TEST_F(ListTest, AListOverTwoBuffersIsOneList)
{
    Device_setListPower = setPowList;
    // The comma at the end of the first buffer must not produce an empty item, and the buffer
    // change must not produce a second opening or end call.
    feed(paramListParser_ListPowCmd, {"1,2,", "3"});
    EXPECT_EQ(lists.phases, (std::vector<int>{0, 1, 1, 1, 2}));
    EXPECT_EQ(lists.items.size(), 3u);
    EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(ListTest, MissingListOperationQueuesUndefinedHeader)
{
    // Two buffers, because the handler has to stay installed to swallow the rest of the message
    // and still queue its error just once.
    feed(paramListParser_ListPhasCmd, {"1,2", "3"});
    EXPECT_TRUE(lists.phases.empty());
    EXPECT_EQ(errors(), std::vector<int>{-113});
}

TEST_F(ListTest, CompatibilityModeSeparatesFrequenciesByBlanks)
{
    Device_setListFrequency = setFreqList;
    // The same blanks are tried first without the mode, so that the opening call is followed by
    // phase 3 and no item.
    feed(paramListParser_ListFreqCmd, {"1GHZ 2GHZ 3GHZ"});
    // Off: one item "1GHZ 2GHZ 3GHZ", which is no number.
    EXPECT_EQ(lists.phases, (std::vector<int>{0, 3}));
    EXPECT_EQ(errors().size(), 1u);
    lists = ListRecord{};
    Device_isMg37022aModeEnabled = compatOn;
    // The leading blank and comma and the doubled blank must not count as empty items: three
    // frequencies remain.
    feed(paramListParser_ListFreqCmd, {" ,1GHZ 2GHZ  3GHZ"});
    EXPECT_EQ(lists.phases, (std::vector<int>{0, 1, 1, 1, 2}));
    EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(ListTest, TimeListsClampEveryItem)
{
    Device_setListDelayTime = setTimeList;
    Device_getListDelayTimeMax = getDelayMax;
    // With a maximum of 0.1, 0.5 is lowered to 0.1, -1 is raised to 0 and 0.05 passes unchanged;
    // std::to_string then prints six decimals.
    feed(paramListParser_ListDelCmd, {"0.5 s,-1 s,0.05"});
    // No minimum bound: 0 below.
    EXPECT_EQ(lists.items, (std::vector<std::string>{"0.100000", "0.000000", "0.050000"}));
}

TEST_F(ListTest, GenericCommandListTakesOnlyTheNumberForm)
{
    // The last argument selects the kind of list: 0 for numbers, 1 for texts. The command handler
    // accepts just the first with this setter.
    paramListParser_configure(&link, setNumberList, 0);
    feed(paramListParser_command, {"1,2.5"});
    EXPECT_EQ(lists.items, (std::vector<std::string>{"1.000000", "2.500000"}));
    EXPECT_EQ(errors(), std::vector<int>{});

    lists = ListRecord{};
    paramListParser_configure(&link, setNumberList, 1);  // a text list
    feed(paramListParser_command, {"1,2"});
    // The refusal comes before the opening call, so the setter sees no phase at all.
    EXPECT_TRUE(lists.phases.empty());
    EXPECT_EQ(errors(), std::vector<int>{-113});

    // A query form configured for a command list is no operation for it.
    paramListParser_configure(&link, Device_getListPhase, 0);
    feed(paramListParser_command, {"1"});
    EXPECT_EQ(errors(), std::vector<int>{-113});
}

TEST_F(ListTest, TestSetItemsOverAllBuffersOfTheMessage)
{
    Automeasure_setTestSetDefinition = setTestSet;
    // Builds the expected entries from code and value pairs; an entry given without a number is
    // expected with the value -1.
    auto items = [](std::vector<std::pair<int, double>> v) {
        std::vector<AteTestSetItem> out;
        for (auto [code, value] : v)
            out.push_back({code, value});
        return out;
    };
    auto same = [](const std::vector<AteTestSetItem>& a, const std::vector<AteTestSetItem>& b) {
        // The sizes are compared first so that the index below is valid in both vectors. Values
        // are compared exactly, which works for whole numbers such as 1000 and -1.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); i++)
            if (a[i].code != b[i].code || a[i].value != b[i].value)
                return false;
        return true;
    };
    const auto expected = items({{0, 1000}, {1, -1}, {2, -1}, {8, -1}});
    // The same set in one buffer and split after a comma, in both letter cases, has to give one
    // identical result.
    for (auto buffers : {std::vector<std::string>{"o1e3,f,x,p"}, std::vector<std::string>{"O1e3,F,", "x,P"}}) {
        lists = ListRecord{};
        feed(paramListParser_AteTestSetCmd, buffers);
        // One call per message: the items are gathered over the buffers and handed over together.
        EXPECT_EQ(lists.testSetCalls, 1);
        // The recorder stops only at the end mark or after 64 entries, so a match of four entries
        // means that the fourth one carries the mark.
        EXPECT_TRUE(same(lists.testSet, expected));
        EXPECT_EQ(errors(), std::vector<int>{});
    }

    // 63 items and the end mark fill the list; a 64th is too much.
    std::string f63, f64;
    for (int i = 0; i < 63; i++)
        f63 += i ? ",f" : "f";
    f64 = f63 + ",f";
    lists = ListRecord{};
    // f63 has 63 letters and 62 commas, 125 characters. The cut at 60 falls after a comma, leaving
    // 30 items in the first buffer and 33 in the second, so the limit has to count across buffers.
    feed(paramListParser_AteTestSetCmd, {f63.substr(0, 60), f63.substr(60)});
    EXPECT_EQ(lists.testSetCalls, 1);
    EXPECT_EQ(lists.testSet.size(), 64u);
    lists = ListRecord{};
    feed(paramListParser_AteTestSetCmd, {f64.substr(0, 60), f64.substr(60)});
    // An overlong list is dropped as a whole; the setter must not get the first 63 items.
    EXPECT_EQ(lists.testSetCalls, 0);
    EXPECT_EQ(errors(), (std::vector<int>{-223}));

    // The valid "f" after the bad number must not be stored on its own either.
    feed(paramListParser_AteTestSetCmd, {"oabc,f"});
    EXPECT_EQ(lists.testSetCalls, 0);
    EXPECT_EQ(errors().size(), 1u);

    Automeasure_setTestSetDefinition = nullptr;
    feed(paramListParser_AteTestSetCmd, {"f"});
    EXPECT_EQ(errors(), std::vector<int>{-113});
}

ZrFrequency listFrequencies[300];
int listLength = 300;
ZrFrequency* getFreqItem(DeviceRecord*, int index)
{
    // Null marks the end of the list for the query; indexes are expected to start at 0.
    return index < listLength ? &listFrequencies[index] : nullptr;
}

TEST_F(ListTest, QueryListJoinsItemsOverAnswerBuffers)
{
    std::vector<std::string> expected;
    for (int i = 0; i < 300; i++) {
        char text[32];
        // Values from 1 to 300 GHz are all different, so a lost, doubled or swapped item is
        // noticed.
        snprintf(text, sizeof text, "%d GHz", i + 1);
        ASSERT_EQ(scpi_str2zr_freq(text, &listFrequencies[i]), 0);
        expected.push_back(freqText(&listFrequencies[i]));
    }
    Device_getListFrequency = getFreqItem;
    std::vector<int> lengths;
    std::string joined = drain(paramListParser_ListFreqQuery, "", 1024, &lengths);
    // The text of 1 GHz alone has 31 characters, so 300 items and their commas come to about 9600
    // or more and need several answers of 1024.
    ASSERT_GT(lengths.size(), 5u);
    for (size_t i = 0; i + 1 < lengths.size(); i++)
        EXPECT_GE(lengths[i], 1024);  // each buffer full before the next
    std::vector<std::string> got;
    size_t start = 0;
    // Splitting the joined text checks the buffer borders too: a comma missing or doubled there
    // would change the items.
    for (size_t comma; (comma = joined.find(',', start)) != std::string::npos; start = comma + 1)
        got.push_back(joined.substr(start, comma - start));
    got.push_back(joined.substr(start));
    EXPECT_EQ(got.size(), 300u);  // 299 commas
    EXPECT_EQ(got, expected);
    EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(ListTest, QueryListErrors)
{
    Device_getListFrequency = getFreqItem;
    EXPECT_EQ(drain(paramListParser_ListFreqQuery, "1", 1024, nullptr), "");
    EXPECT_EQ(errors(), std::vector<int>{-108});
    EXPECT_EQ(drain(paramListParser_ListPowQuery, "", 1024, nullptr), "");
    EXPECT_EQ(errors(), std::vector<int>{-113});
    // No room yet: called again later.
    char text[] = "";
    // With a size of 0 the handler writes nothing and installs itself, so the query is not lost.
    EXPECT_EQ(paramListParser_ListFreqQuery(&link, text, answer, 0, 0), 0);
    EXPECT_EQ(link.continuation.continuation, paramListParser_ListFreqQuery);
}

ZrTime delayItems[2] = {0.25, 0.5};
ZrTime* getDelayItem(DeviceRecord*, int index)
{
    return index < 2 ? &delayItems[index] : nullptr;
}

TEST_F(ListTest, TimeListQueryAnswersItsLimits)
{
    Device_getListDelayTime = getDelayItem;
    Device_getListDelayTimeMax = getDelayMax;
    struct Case {
        const char* parameters;
        const char* answer;
        std::vector<int> errors;
    } cases[] = {
        {"MAX", "1.000000E-01", {}},
        {"maximum", "1.000000E-01", {}},
        {"FOO", "", {-113}},
        {"MIN", "", {-113}},  // no minimum operation
        {"", "2.500000E-01,5.000000E-01", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        // A limit is answered by a single call, while the empty parameter asks for the list
        // itself. MIN is refused here, although the command form clamps at 0 without a minimum
        // operation.
        EXPECT_EQ(drain(paramListParser_ListDelQuery, c.parameters, 1024, nullptr), c.answer);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(link.continuation.continuation, nullptr);
    }
}

double numberItems[2] = {1e200, 1.0};
double* getNumberItem(DeviceRecord*, int index)
{
    return index < 2 ? &numberItems[index] : nullptr;
}
const char* getTextItem(DeviceRecord*, int index)
{
    static const char* texts[] = {"a", "b c"};
    return index < 2 ? texts[index] : nullptr;
}
int64_t bandItems[2] = {-1, 5000000000};
int64_t* getBandItem(DeviceRecord*, int index)
{
    return index < 2 ? &bandItems[index] : nullptr;
}

TEST_F(ListTest, GenericQueryCountsTheBytesItWrote)
{
    paramListParser_configure(&link, getNumberItem, 0);
    std::vector<int> lengths;
    std::string joined = drain(paramListParser_query, "", 10, &lengths);
    ASSERT_GE(lengths.size(), 2u);
    // "%f" needs 208 characters for 1e200, and snprintf returns that needed length even when it
    // cuts. The handler must report the bytes really stored, or drain() would append too much.
    EXPECT_EQ(lengths[0], SCPI_ANSWER_SPARE - 1);  // "%f" of 1e200 cut to the spare area
    // The first item already exceeds the size of 10, so the second comes in a later call and
    // brings its comma along.
    EXPECT_EQ(joined.substr(joined.size() - 9), ",1.000000");

    paramListParser_configure(&link, getTextItem, 1);
    EXPECT_EQ(drain(paramListParser_query, "", 1024, nullptr), "\"a\",\"b c\"");
    paramListParser_configure(&link, getTextItem, 0);  // numbers wanted, texts configured
    EXPECT_EQ(drain(paramListParser_query, "", 1024, nullptr), "");
    EXPECT_EQ(errors(), std::vector<int>{-113});
    paramListParser_configure(&link, getTextItem, 2);
    EXPECT_EQ(drain(paramListParser_query, "", 1024, nullptr), "");
    EXPECT_EQ(errors(), std::vector<int>{-113});

    // 5000000000 does not fit 32 bits, so a narrower conversion would change the answer.
    Device_getListFrequencyBand = getBandItem;
    EXPECT_EQ(drain(paramListParser_ListFreqBandQuery, "", 1024, nullptr), "-1,5000000000");
}

}  // namespace
