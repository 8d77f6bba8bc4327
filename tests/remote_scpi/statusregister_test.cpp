// Status registers: transition latching, the summary chain, the sub-nodes
// and the common-command words; the block's lock under concurrent changes.
#include <string>

#include <gtest/gtest.h>

#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/statusregister.h"
#include "tests/remote_scpi/scpi_test_link.h"
#include "tests/support/deadline.h"

namespace {
// Initialises the registers on construction, so a test starts with the parent links in place. The
// pointers from at() lead into this object and are valid only as long as it lives.
struct Block {
    DeviceStatusRegisters block;
    Block() { deviceStatusRegistersInit(&block); }
    StatusRegister* at(int i) { return &block.registers[i]; }
};

struct NodeResult {
    int matched;
    int32_t error;
    std::string answer;
};

// Runs one sub-node text against a register with a fresh link, so no header path carries over
// between calls. The text is copied because the handler takes a writable buffer. error starts at
// -113, which is what a text that matches no node leaves standing.
NodeResult node(StatusRegister* reg, int32_t mode, const char* text)
{
    auto link = makeTestLink();
    std::string parameters = text;
    char answer[32] = "";
    int length = 0;
    int32_t error = -113;
    int matched = scpi_node_status_registers(&error, mode, parameters.data(), answer, sizeof answer, &length,
                                             link.get(), reg);
    return {matched, error, std::string(answer, size_t(length))};
}
}  // namespace

TEST(StatusRegisters, TransitionsAndSummaryChain)
{
    Block b;
    StatusRegister* power = b.at(STATUS_QUESTIONABLE_POWER);
    StatusRegister* ques = b.at(STATUS_QUESTIONABLE);
    // Opens the positive filter for all bits of the power register only. The parent keeps its
    // initial filter, which separates the summary reaching its condition from the event latching
    // there.
    power->ptr = 0xffff;

    statusregister_set(power, QUESTIONABLE_POWER_OVERLOAD);
    EXPECT_EQ(power->event, QUESTIONABLE_POWER_OVERLOAD);
    EXPECT_EQ(power->condition, QUESTIONABLE_POWER_OVERLOAD);
    EXPECT_EQ(ques->condition, QUESTIONABLE_POWER);
    EXPECT_EQ(ques->event, 0);  // its filter does not have the bit

    // Only rising bits latch; with the filter bit the parent latches too.
    power->event = 0;
    ques->ptr = QUESTIONABLE_POWER;
    // OVERLOAD is already set, so LOW is the only rising bit and the only one to latch. The
    // parent's summary bit does not change either, hence no event there in spite of its open
    // filter.
    statusregister_set(power, QUESTIONABLE_POWER_OVERLOAD | QUESTIONABLE_POWER_LOW);
    EXPECT_EQ(power->event, QUESTIONABLE_POWER_LOW);
    EXPECT_EQ(ques->event, 0);  // the summary bit was already set
    // Dropping all bits takes the summary bit down, so that the next set gives the parent a real
    // rising edge to latch.
    statusregister_clear(power, 0xffff);
    EXPECT_EQ(ques->condition, 0);
    statusregister_set(power, QUESTIONABLE_POWER_LOW);
    EXPECT_EQ(ques->event, QUESTIONABLE_POWER);

    // Falling bits latch through the negative filter.
    power->event = 0;
    power->ntr = QUESTIONABLE_POWER_LOW;
    // OVERLOAD was cleared earlier and has no edge here; LOW falls and passes the negative filter.
    statusregister_clear(power, QUESTIONABLE_POWER_LOW | QUESTIONABLE_POWER_OVERLOAD);
    EXPECT_EQ(power->event, QUESTIONABLE_POWER_LOW);
}

TEST(StatusRegisters, ClearingTheLastPulseBitClearsUpTheChain)
{
    Block b;
    StatusRegister* pulse = b.at(STATUS_QUESTIONABLE_PULSE_MODULATION);
    StatusRegister* mod = b.at(STATUS_QUESTIONABLE_MODULATION);
    StatusRegister* ques = b.at(STATUS_QUESTIONABLE);
    // Two pulse bits share one summary bit in the modulation register, which in turn feeds one bit
    // of the questionable register. The bit above may fall only when the last one below it is
    // gone.
    statusregister_set(pulse, QUESTIONABLE_MODULATION_PULSE_PER | QUESTIONABLE_MODULATION_PULSE_WIDT);
    statusregister_set(b.at(STATUS_QUESTIONABLE_DME_MODULATION), QUESTIONABLE_MODULATION_DME_PULSE_FORM);
    EXPECT_EQ(mod->condition, QUESTIONABLE_MODULATION_PULSE | QUESTIONABLE_MODULATION_DME);
    EXPECT_EQ(ques->condition, QUESTIONABLE_MODULATION);

    // One pulse bit is left, so nothing may change further up.
    statusregister_clear(pulse, QUESTIONABLE_MODULATION_PULSE_PER);
    EXPECT_EQ(mod->condition, QUESTIONABLE_MODULATION_PULSE | QUESTIONABLE_MODULATION_DME);
    statusregister_clear(pulse, QUESTIONABLE_MODULATION_PULSE_WIDT);
    EXPECT_EQ(mod->condition, QUESTIONABLE_MODULATION_DME);
    EXPECT_EQ(ques->condition, QUESTIONABLE_MODULATION);  // DME still holds it
    // With the DME bits gone the modulation register becomes 0, and that has to travel one level
    // further to the questionable register.
    statusregister_clear(b.at(STATUS_QUESTIONABLE_DME_MODULATION), 0xffff);
    EXPECT_EQ(mod->condition, 0);
    EXPECT_EQ(ques->condition, 0);
}

TEST(StatusRegisters, SubNodes)
{
    Block b;
    StatusRegister* ques = b.at(STATUS_QUESTIONABLE);
    ques->ptr = 0xffff;
    statusregister_set(ques, QUESTIONABLE_FREQUENCY | QUESTIONABLE_TIME);

    // The rows run in order on one register and build on each other: "enable?" reads what "ENAB
    // 70000" stored, cut to 16 bits, 70000 - 65536 = 4464. The answer 36 is the sum of the two
    // bits set above. matched tells whether the node was recognised, so a known node with a bad
    // parameter gives 1 together with an error.
    struct Case {
        int32_t mode;
        const char* text;
        int matched;
        int32_t error;
        const char* answer;
    } cases[] = {
        {SCPI_MODE_CHILDREN, "EVEN?", 1, 0, "36"},
        {SCPI_MODE_CHILDREN, "EVEN?", 1, 0, "0"},  // reading cleared it
        {SCPI_MODE_CHILDREN, "COND?", 1, 0, "36"},
        {SCPI_MODE_CHILDREN, "COND?", 1, 0, "36"},
        {SCPI_MODE_CHILDREN, "COND? 1", 1, -108, ""},
        {SCPI_MODE_CHILDREN, "COND 1", 1, -113, ""},
        {SCPI_MODE_CHILDREN, "ENAB 70000", 1, 0, ""},
        {SCPI_MODE_CHILDREN, "enable?", 1, 0, "4464"},
        {SCPI_MODE_CHILDREN, "ENAB", 1, -109, ""},
        {SCPI_MODE_CHILDREN, "ENAB x", 1, -224, ""},
        {SCPI_MODE_CHILDREN, "NTR 3", 1, 0, ""},
        {SCPI_MODE_CHILDREN, "NTR?", 1, 0, "3"},
        {SCPI_MODE_CHILDREN, "PTR 5", 1, 0, ""},
        {SCPI_MODE_CHILDREN, "PTRANSITION?", 1, 0, "5"},
        {SCPI_MODE_CHILDREN, "XYZ?", 0, -113, ""},
        {SCPI_MODE_QUERY, "", 1, 0, "0"},      // 'STAT:QUES?' reads the event
        {SCPI_MODE_COMMAND, "5", 1, -113, ""}, // 'STAT:QUES 5'
    };
    for (const Case& c : cases) {
        NodeResult r = node(ques, c.mode, c.text);
        EXPECT_EQ(r.matched, c.matched) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.answer, c.answer) << c.text;
    }
    EXPECT_EQ(node(nullptr, SCPI_MODE_CHILDREN, "COND?").matched, 0);

    // Two bytes hold one digit and the terminator, but the answer is "36". The node still counts
    // as matched, reports -400 and resets length, which starts at 9 to make that visible.
    char small[2];
    int length = 9;
    int32_t error = -113;
    auto link = makeTestLink();
    std::string text = "COND?";
    EXPECT_EQ(scpi_node_status_registers(&error, SCPI_MODE_CHILDREN, text.data(), small, sizeof small, &length,
                                         link.get(), ques),
              1);
    EXPECT_EQ(error, -400);
    EXPECT_EQ(length, 0);
}

TEST(StatusRegisters, CommonCommandWords)
{
    Block b;
    // The enable words keep eight bits: 511 becomes 255, and 300 = 256 + 44 becomes 44.
    statusregister_setEse(&b.block, 511);
    EXPECT_EQ(statusregister_getEse(&b.block), 255u);
    statusregister_setEse(&b.block, 300);
    EXPECT_EQ(statusregister_getEse(&b.block), 44u);
    statusregister_setSre(&b.block, 0x1ff);
    EXPECT_EQ(statusregister_getSre(&b.block), 0xffu);
    // No filter is set here, so the result rests on what the block's initialisation gave this
    // register.
    statusregister_set(b.at(STATUS_STANDARD_EVENT), 0x20);
    EXPECT_EQ(statusregister_getEsr(&b.block), 0x20u);
    EXPECT_EQ(statusregister_getEsr(&b.block), 0x20u);  // not cleared by reading
    EXPECT_EQ(statusregister_getStb(&b.block), 0u);

    // A register outside a block has no parent, so a change to it must end at the null link
    // instead of carrying a summary on.
    StatusRegister own;
    statusRegisterInit(&own);
    own.ptr = 1;
    statusregister_set(&own, 1);
    EXPECT_EQ(statusregister_readAndClearEvent(&own), 1);
    EXPECT_EQ(own.parent, nullptr);
}

TEST(StatusRegisters, ConcurrentChangesKeepTheChainConsistent)
{
    // The measurement threads toggle their bits of the power register while
    // the executor reads and clears events; afterwards every word agrees.
    Block b;
    StatusRegister* power = b.at(STATUS_QUESTIONABLE_POWER);
    StatusRegister* ques = b.at(STATUS_QUESTIONABLE);
    power->ptr = 0xffff;
    constexpr int rounds = 20000;
    // The closing set leaves the bit on whatever the interleaving was, which gives the final
    // checks a known state.
    auto toggler = [power](uint16_t bit) {
        for (int i = 0; i < rounds; ++i) {
            statusregister_set(power, bit);
            statusregister_clear(power, bit);
        }
        statusregister_set(power, bit);
    };
    // Both threads change different bits of the same word. Without the lock one could write back
    // an old copy and lose the other's bit, or leave the parent's summary out of step.
    TestThread a([&] { toggler(QUESTIONABLE_POWER_OVERLOAD); });
    TestThread c([&] { toggler(QUESTIONABLE_POWER_LOW); });
    // Reading and clearing the event alongside must leave the condition bits alone.
    for (int i = 0; i < rounds / 10; ++i)
        statusregister_readAndClearEvent(power);
    // Both joins come before the checks; until then the condition may still change.
    a.join();
    c.join();
    EXPECT_EQ(statusregister_getCondition(power), QUESTIONABLE_POWER_OVERLOAD | QUESTIONABLE_POWER_LOW);
    EXPECT_EQ(statusregister_getCondition(ques), QUESTIONABLE_POWER);
    // The summary must also fall after the contention, which shows that the chain still works
    // downwards.
    statusregister_clear(power, QUESTIONABLE_POWER_OVERLOAD | QUESTIONABLE_POWER_LOW);
    EXPECT_EQ(statusregister_getCondition(ques), 0);
}
