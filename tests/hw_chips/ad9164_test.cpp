// AD9164 DAC/NCO: tuning words per mode, mode entries, the power-up
// sequence, phase, register access and its limits, then the readback, link,
// SYSREF and hopping set against the register-file model.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/ad9164.h"
#include "platform/clock.h"
#include "sim/chip_ad9164.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint8_t kNco = 0x66;

ZrFrequency hz(int64_t integer)
{
    return ZrFrequency{integer, 0};
}

// Puts the address and mode in front of each byte string, so the rows list bytes alone. The first
// two bytes are the register address; with bit 15 set the frame is a read, and the bytes after <
// are received.
Lines frames(std::initializer_list<const char*> bytes)
{
    Lines out;
    for (const char* b : bytes)
        out.push_back(std::string("F 66 m0 > ") + b);
    return out;
}

void init(Ad9164Chip& c)
{
    AD9164_init(&c, kNco);
}

// 123,456,789 Hz out of 3 GHz.
void oddFrequency(Ad9164Chip& c)
{
    // init has to come first: it gives the 3 GHz input that the output frequency is set against.
    init(c);
    ZrFrequency out = hz(123'456'789);
    AD9164_presetFrequencyOut(&c, &out);
}

TEST(Ad9164Golden, TuningWordsAndModes)
{
    // A frame names the highest register and the address falls by one per byte: 0x0A88F467BDCB
    // puts 0a in 0x119 and ends with cb in 0x114.
    std::vector<GoldenRow<Ad9164Chip>> rows = {
        {"init: 100 MHz of 3 GHz, normal mode, NCO 1, full scale; no traffic", nullptr,
         [](Ad9164Chip& c) {
             EXPECT_EQ(AD9164_init(&c, kNco), 0);
             // 100 MHz out of 3 GHz is 1/30, and 2^48 / 30 cut to an integer is 0x088888888888.
             EXPECT_EQ(c.main.word, 0x088888888888u);
             EXPECT_EQ(AD9164_getMode(&c), AD9164_MODE_NORMAL);
             EXPECT_EQ(c.selectedHopf, 1);
             EXPECT_EQ(AD9164_getAnalogFullscaleCurrent(&c), 1023);
             EXPECT_EQ(AD9164_getFrequencyIn(&c).integer, 3'000'000'000);
         },
         {}},
        {"normal: the 48-bit word to 0x114-0x119", oddFrequency,
         [](Ad9164Chip& c) { EXPECT_EQ(AD9164_applyPreset(&c), 0); }, frames({"01 19 0a 88 f4 67 bd cb"})},
        {"95-bit: the remainder to 0x12A-0x12F, then the word",
         [](Ad9164Chip& c) {
             oddFrequency(c);
             AD9164_setMode95Bits(&c);
         },
         [](Ad9164Chip& c) {
             EXPECT_EQ(AD9164_applyPreset(&c), 0);
             uint64_t word = 0, remainder = 0;
             AD9164_getFtw(&c, &word, &remainder);
             // The word is the integer part of 2^48 * out / in; the remainder is the fraction left
             // over, scaled by 2^47. For init's 100 MHz that fraction is 8/15, which gives the
             // 0x444444444444 sent in the row that enters 95-bit mode.
             EXPECT_EQ(word, 0x0A88F467BDCBu);
             EXPECT_EQ(remainder, 0x6532DB5AC051u);
         },
         frames({"01 2f 65 32 db 5a c0 51", "01 19 0a 88 f4 67 bd cb"})},
        {"hopping with NCO 5 selected: bits 16-47 to 0x806, then 0x800",
         [](Ad9164Chip& c) {
             // A hopping word has 32 bits, so the low 16 bits of 0x0A88F467BDCB are dropped and 0a
             // 88 f4 67 goes to 0x809 down to 0x806.
             oddFrequency(c);
             AD9164_setModeHopf(&c);  // from normal mode: the mode alone
             AD9164_set_selected_hopf_nco(&c, 5);
         },
         [](Ad9164Chip& c) { EXPECT_EQ(AD9164_applyPreset(&c), 0); }, frames({"08 09 0a 88 f4 67", "08 00 05"})},
        {"entering 95-bit mode from init", init,
         [](Ad9164Chip& c) {
             // 2^47, the scale of the remainder, and a zero remainder go out before 0x111 switches
             // the mode. The real remainder and the word follow, and the selection of NCO 0 comes
             // last.
             EXPECT_EQ(AD9164_setMode95Bits(&c), 0);
             EXPECT_EQ(c.reg.datapath, 0x04);
         },
         frames({"01 29 80 00 00 00 00 00", "01 2f 00 00 00 00 00 00", "01 11 04", "01 2f 44 44 44 44 44 44",
                 "01 19 08 88 88 88 88 88", "08 00 00"})},
        {"normal mode again from 95-bit; nothing when already normal",
         [](Ad9164Chip& c) {
             init(c);
             AD9164_setMode95Bits(&c);
         },
         [](Ad9164Chip& c) {
             EXPECT_EQ(AD9164_setModeNormal(&c), 0);
             EXPECT_EQ(AD9164_setModeNormal(&c), 0);
             // Mode 7 sends nothing and still returns 0, so a caller learns nothing from the
             // return code.
             EXPECT_EQ(AD9164_setMode(&c, 7), 0);
         },
         frames({"01 11 00", "01 19 08 88 88 88 88 88", "08 00 00"})},
        {"hopping from 95-bit mode selects NCO 1",
         [](Ad9164Chip& c) {
             init(c);
             AD9164_setMode95Bits(&c);
         },
         [](Ad9164Chip& c) {
             // Leaving 95-bit mode clears 0x04 in register 0x111 first; then the word goes out in
             // its 32-bit form, 0x08888888.
             EXPECT_EQ(AD9164_setMode(&c, AD9164_MODE_HOPF), 0);
             EXPECT_EQ(AD9164_setModeHopf(&c), 0);
         },
         frames({"01 11 00", "08 09 08 88 88 88", "08 00 01", "08 00 01"})},
    };
    chipbus_runGolden(rows, {{kNco, 0}});
}

TEST(Ad9164Golden, PowerPhaseAndSingleRegisters)
{
    std::vector<GoldenRow<Ad9164Chip>> rows = {
        {"power-up: the 14 start-up steps, the NCO sequence, normal mode kept", init,
         [](Ad9164Chip& c) {
             EXPECT_EQ(AD9164_powerUpNco(&c), 0);
             // The sequence is 21 frames long: after the 14 start-up steps come seven that set up
             // the NCO. Among them the test value 0x7FFF is split into 7f for 0x14E and ff for
             // 0x14F, and the tuning word goes last.
             EXPECT_EQ(c.reg.datapath, 0x41);
             EXPECT_EQ(AD9164_getDcTestData(&c), 0x7FFF);
         },
         frames({"00 00 00", "00 d2 52", "00 d2 d2", "06 06 02", "06 07 00", "06 04 01", "00 58 03", "00 90 1e",
                 "00 80 00", "00 40 00", "00 9e 85", "00 91 e9", "00 e8 20", "01 52 00", "01 10 80", "01 11 41",
                 "01 50 02", "01 4e 7f", "01 4f ff", "01 13 10", "01 19 08 88 88 88 88 88"})},
        {"power-down sets the reset bits; the image keeps none", init,
         [](Ad9164Chip& c) {
             EXPECT_EQ(AD9164_powerDown(&c), 0);
             // The reset bits, 0x81, go into the frame but not into the image. Kept there, they
             // would go out again with a later write built from the image, such as the 18 that
             // enableSdo sends to register 0.
             EXPECT_EQ(c.reg.spiConfig, 0);
         },
         frames({"00 00 81"})},
        {"phase: folded into [0, 2 pi), 2 pi itself is cut to 0", init,
         [](Ad9164Chip& c) {
             // The register value is the folded angle over 2 pi times 65536, cut to an integer.
             // 1.0 gives 10430 or 0x28BE; 7.0 folds to 0.7168 and gives 0x1D34; -1.0 folds to
             // 5.2832 and gives 0xD741.
             for (double angle : {1.0, 7.0, -1.0, 2 * M_PI})
                 EXPECT_EQ(AD9164_setPhase(&c, angle), 0);
             EXPECT_EQ(AD9164_getPhase(&c), 0.0);
         },
         frames({"01 1d 28 be", "01 1d 1d 34", "01 1d d7 41", "01 1d 00 00"})},
        {"full scale held to 1023, DC test data high byte first, clock settings", init,
         [](Ad9164Chip& c) {
             // Values out of range are not refused but changed, in different ways. The current
             // 5000 is held to 1023, sent as ff 03; the phase tune 0x45 loses its high bits and
             // becomes 5; the DLL phase 20 goes out as 16.
             EXPECT_EQ(AD9164_setAnalogFullscaleCurrent(&c, 5000), 0);
             EXPECT_EQ(AD9164_getAnalogFullscaleCurrent(&c), 1023);
             EXPECT_EQ(AD9164_setDcTestData(&c, 0x1234), 0);
             EXPECT_EQ(AD9164_setClkPhaseTune(&c, 0x45), 0);
             EXPECT_EQ(AD9164_getClkPhaseTune(&c), 5);
             EXPECT_EQ(AD9164_setClkCrsAdj(&c, 0x1F), 0);
             EXPECT_EQ(AD9164_getClkCrsAdj(&c), 15);
             EXPECT_EQ(AD9164_setClkDutyPrg(&c, 17), 0);
             EXPECT_EQ(AD9164_setDllPhase(&c, 20), 0);
         },
         frames({"00 42 ff 03", "01 4f 34 12", "00 7f 05", "00 83 8f", "00 82 d1", "00 96 10"})},
        {"bits of the datapath, shuffle, link, TX-enable and load registers", init,
         [](Ad9164Chip& c) {
             // Each call changes its own bits of a register image and sends the whole byte, so
             // settings of one register add up: 0x111 goes 40, then 42, then 02 once the NCO bit
             // is taken away.
             EXPECT_EQ(AD9164_enableNco(&c), 0);
             EXPECT_EQ(AD9164_setUpperSideband(&c), 0);
             EXPECT_EQ(AD9164_disableNco(&c), 0);
             EXPECT_EQ(AD9164_enableShuffleMsb(&c), 0);
             EXPECT_EQ(AD9164_enableSerdesLink(&c), 0);
             EXPECT_EQ(AD9164_deactivateTxEnablePinForControl(&c), 0);
             EXPECT_EQ(AD9164_enableFtwLoadAtSysref(&c), 0);
             EXPECT_EQ(AD9164_enableSdo(&c), 0);
         },
         frames({"01 11 40", "01 11 42", "01 11 02", "01 51 04", "03 00 01", "00 3f c0", "01 13 04", "00 00 18"})},
        {"sync modes, SYSREF slip, sync request, error counters", init,
         [](Ad9164Chip& c) {
             // Each of these calls writes a register more than once, so the order of the frames is
             // part of the result. The sync mode passes through 00 before 02, the request goes 05
             // then 01, and the counters get 3f on four registers before the same four get 38.
             EXPECT_EQ(AD9164_setSyncModeOneshot(&c), 0);
             EXPECT_EQ(AD9164_slipSysrefSampleClock(&c), 0);
             EXPECT_EQ(AD9164_requestSync(&c), 0);
             EXPECT_EQ(AD9164_resetErrorCounters(&c), 0);
         },
         frames({"00 3a 00", "00 3a 02", "00 90 1d", "00 90 1e", "04 75 05", "04 75 01", "04 80 3f", "04 81 3f",
                 "04 82 3f", "04 83 3f", "04 80 38", "04 81 38", "04 82 38", "04 83 38"})},
        {"modulation modes: data interface, then NCO only", init,
         [](Ad9164Chip& c) {
             EXPECT_EQ(AD9164_setModulationModeNcoOnly(&c), 0);  // already
             // Both directions write 0x150 before 0x110. The way back ends on 02 and 80, the same
             // values the power-up sends.
             EXPECT_EQ(AD9164_setModulationModeDataInterface(&c), 0);
             EXPECT_EQ(AD9164_setModulationModeNcoOnly(&c), 0);
         },
         frames({"01 50 00", "01 10 86", "01 50 02", "01 10 80"})},
        {"limits: 9 data bytes, no data, NCO selection past 31", init,
         [](Ad9164Chip& c) {
             // The refused calls leave no frame, so the arguments are checked before the bus is
             // used. Note the two bounds: index 31 is already too high for setting a frequency,
             // while the selection is tested with 32.
             const uint8_t data[9] = {};
             EXPECT_EQ(AD9164_write(&c, 0x100, 9, data), -200);
             EXPECT_EQ(AD9164_write(&c, 0x100, 1, nullptr), -200);
             EXPECT_EQ(AD9164_read(&c, 0x100, 1, nullptr), -200);
             EXPECT_EQ(AD9164_set_selected_hopf_nco(&c, 32), -200);
             EXPECT_EQ(AD9164_set_frequency_specified_hopf_nco(&c, 31, &c.main.f_out, c.main.f_in), -200);
             EXPECT_EQ(AD9164_getClkPhaseTuneMax(), 63);
             EXPECT_EQ(AD9164_getClkDutyPrgMax(), 31);
         },
         {}},
    };
    chipbus_runGolden(rows, {{kNco, 0}});
}

class Ad9164Model : public ChipBusTest {
protected:
    Ad9164Chip chip{};
    SimAd9164* model = nullptr;
    // This override replaces the base SetUp, so it has to call it itself. The init sends nothing,
    // and each test therefore starts with an empty log.
    void SetUp() override
    {
        ChipBusTest::SetUp();
        model = chipbus::modelAd9164(kNco);
        AD9164_init(&chip, kNco);
        chipbus::expectClock(kNco, 0);
    }
};

TEST_F(Ad9164Model, ReadsAreBracketsOfTheLastAddressThenTheBytes)
{
    ZrFrequency out = hz(123'456'789);
    AD9164_presetFrequencyOut(&chip, &out);
    EXPECT_EQ(AD9164_applyPreset(&chip), 0);
    chipbus::clearLog();
    // Starts at a value that differs from the expected word, so the read has to have stored its
    // result. The frame address 0x8119 is 0x119 with the read bit 0x8000.
    uint64_t word = 1;
    EXPECT_EQ(AD9164_readFtw(&chip, &word), 0);
    EXPECT_EQ(word, 0x0A88F467BDCBu);
    EXPECT_EQ(chipbus::log(), Lines{"F 66 m0 > 81 19 < 0a 88 f4 67 bd cb"});

    simAd9164_setRegister(model, kNco, 0x003, 0x04);
    simAd9164_setRegister(model, kNco, 0x004, 0x64);
    simAd9164_setRegister(model, kNco, 0x005, 0x91);
    simAd9164_setRegister(model, kNco, 0x006, 0x23);
    uint16_t id = 0;
    uint8_t type = 0, grade = 0, revision = 0;
    EXPECT_EQ(AD9164_readProductId(&chip, &id), 0);
    EXPECT_EQ(AD9164_readChipType(&chip, &type), 0);
    EXPECT_EQ(AD9164_readChipGrade(&chip, &grade, &revision), 0);
    // The ID comes from two registers, 0x91 in 0x005 as the high byte and 0x64 in 0x004 as the low
    // one. The 0x23 in 0x006 splits into grade 2 and revision 3.
    EXPECT_EQ(id, 0x9164);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(grade, 2);
    EXPECT_EQ(revision, 3);
    EXPECT_EQ(AD9164_readProductId(&chip, nullptr), -200);
}

TEST_F(Ad9164Model, Temperature)
{
    // 34403 is 0x8663, stored as 86 in 0x133 and 63 in 0x132. The log shows the reads framed by
    // writes: 0x135 is set to a1 before them and to 20 after them, and 0x134 is pulsed to 01 and
    // back.
    simAd9164_setRegister(model, kNco, 0x133, 34403 >> 8);
    simAd9164_setRegister(model, kNco, 0x132, 34403 & 0xFF);
    float celsius = 0;
    EXPECT_EQ(AD9164_readTemperature(&chip, &celsius), 0);
    EXPECT_FLOAT_EQ(celsius, 37.9f);
    EXPECT_EQ(chipbus::log(), frames({"01 35 a1", "01 34 01", "01 34 00", "81 33 < 86", "81 32 < 63", "01 35 20"}));

    // A failed transfer leaves the result alone.
    chipbus::failTransfers(true);
    celsius = 1.5f;
    EXPECT_EQ(AD9164_readTemperature(&chip, &celsius), -200);
    EXPECT_EQ(celsius, 1.5f);
    chipbus::failTransfers(false);
}

TEST_F(Ad9164Model, FailedTransfersGiveMinus200AndSequencesTheirFirstFailure)
{
    uint8_t byte = 0;
    chipbus::failTransfers(true);
    EXPECT_EQ(AD9164_writeByte(&chip, 0x111, 1), -200);
    EXPECT_EQ(AD9164_read(&chip, 0x111, 1, &byte), -200);
    // These two send several frames each, and the caller still gets a single -200.
    EXPECT_EQ(AD9164_requestSync(&chip), -200);
    EXPECT_EQ(AD9164_resetErrorCounters(&chip), -200);
    chipbus::failTransfers(false);

    AD9164_setMode95Bits(&chip);
    chipbus::failTransfers(true);
    EXPECT_EQ(AD9164_setModeNormal(&chip), -200);
    // The mode in the struct changes even when the transfers fail, so after a -200 it no longer
    // tells what the chip is doing. The test has to enter 95-bit mode again before it can leave it
    // a second time.
    EXPECT_EQ(AD9164_getMode(&chip), AD9164_MODE_NORMAL);
    chipbus::failTransfers(false);

    // The 0x111 write fails: no word, but the selection still goes out.
    AD9164_setMode95Bits(&chip);
    // The list names the sends that fail, counted from 0: here the first one, and {3} further down
    // the fourth.
    chipbus::replaceSends({0});
    EXPECT_EQ(AD9164_setModeNormal(&chip), -200);
    EXPECT_EQ(chipbus::replacedSends(), (Lines{"66 > 01 11 00", "66 > 08 00 00"}));

    // The power-up stops at the first failed step.
    chipbus::replaceSends({3});
    EXPECT_EQ(AD9164_powerUpNco(&chip), -200);
    // Three good sends and the failed one, out of the 21 a full power-up makes.
    EXPECT_EQ(chipbus::replacedSends().size(), 4u);
}

TEST_F(Ad9164Model, SoftResetWaitsForTheResetBitWithABound)
{
    EXPECT_EQ(AD9164_setSoftReset(&chip), 0);
    // The write sets both reset bits, and one read of register 0 is enough here because the model
    // clears them at once.
    EXPECT_EQ(chipbus::log(), frames({"00 00 81", "80 00 < 00"}));
    EXPECT_EQ(simAd9164_register(model, kNco, 0), 0);  // the reset bits cleared themselves

    // A chip whose reset never ends: 100 reads 1 ms apart, then -365.
    Ad9164Chip stuck{};
    AD9164_init(&stuck, 0x67);
    // Address 0x67 has no model, so its reads are scripted: 0x01 keeps the reset bit set for as
    // many polls as the call makes.
    for (int i = 0; i < 100; ++i)
        chipbus::answer(0x67, {0x01});
    int64_t t0 = platform_clock_ns();
    EXPECT_EQ(AD9164_setSoftReset(&stuck), -365);
    // 100 reads with 1 ms between them have 99 gaps, hence a lower bound of 99 ms.
    EXPECT_GE(platform_clock_ns() - t0, 99'000'000);
    chipbus::failTransfers(true);
    // A failed transfer gives -200 and not the -365 of the timeout, so a caller can tell a dead
    // bus from a chip that stays in reset.
    EXPECT_EQ(AD9164_setSoftReset(&chip), -200);
    chipbus::failTransfers(false);
}

TEST_F(Ad9164Model, HoppingNcos)
{
    ZrFrequency outs[2] = {hz(250'000'000), hz(500'000'000)};
    // Outside hopping mode the call does nothing and returns 0, so success does not mean that the
    // frequencies were set.
    EXPECT_EQ(AD9164_applyPreset_required_NCOs(&chip, 2, outs, hz(1'000'000'000)), 0);  // not in hopping mode
    EXPECT_EQ(chipbus::log(), Lines{});
    AD9164_setModeHopf(&chip);
    EXPECT_EQ(AD9164_applyPreset_required_NCOs(&chip, 32, outs, hz(1'000'000'000)), -200);
    // 250 MHz of 1 GHz is a quarter of 2^32, 0x40000000, and 500 MHz is 0x80000000. For each NCO
    // the word is written, read back and then selected; the second one's registers lie four above
    // the first one's, so its frame starts at 0x80D instead of 0x809.
    EXPECT_EQ(AD9164_applyPreset_required_NCOs(&chip, 2, outs, hz(1'000'000'000)), 0);
    EXPECT_EQ(chipbus::log(), frames({"08 09 40 00 00 00", "88 09 < 40 00 00 00", "08 00 01", "08 0d 80 00 00 00",
                                      "88 0d < 80 00 00 00", "08 00 02"}));
    EXPECT_EQ(chip.hopf[1].width, 32);
}

TEST_F(Ad9164Model, LinkStatusSysrefAndPrints)
{
    // Lane 2 gets a pattern of its own, so that the printed line proves which register belongs to
    // which lane.
    for (int lane = 0; lane < 8; ++lane)
        simAd9164_setRegister(model, kNco, uint16_t(0x4B0 + lane), uint8_t(lane == 2 ? 0xFF : 0x0F));
    simAd9164_setRegister(model, kNco, 0x092, 1);
    simAd9164_setRegister(model, kNco, 0x281, 0x81);
    simAd9164_setRegister(model, kNco, 0x471, 0x0F);
    Ad9164JesdStatus status{};
    EXPECT_EQ(AD9164_checkJESD(&chip, &status), 0);
    EXPECT_EQ(status.dllLock, 1);
    // The register holds 0x81, yet the status gives 1: the lock is reduced to a single bit.
    EXPECT_EQ(status.serdesPllLock, 1);
    EXPECT_EQ(status.frameSync, 0x0F);

    std::string out = chipbus_stdout([&] { EXPECT_EQ(AD9164_printLaneState(&chip), 0); });
    EXPECT_EQ(out.substr(0, out.find('\n')), "AD9164_getIrqStatus(): Status: \t\t\t BDE NIT UEK ILD ILS CKS FS CGS");
    EXPECT_NE(out.find("AD9164_printLaneStatus(): Lane 2 status = \t 11111111\n"), std::string::npos);
    out = chipbus_stdout([&] { EXPECT_EQ(AD9164_printState(&chip), 0); });
    EXPECT_EQ(out.substr(0, 26), "PLL_STATUS(0x281)=10000001");
    EXPECT_NE(out.find(",FRAME_SYNC(0x471)=00001111"), std::string::npos);
    EXPECT_EQ(out.back(), '\n');

    // The SYSREF phase is found after two slips of the sample clock; a phase
    // that never comes ends after 200 rounds.
    simAd9164_setRegister(model, kNco, 0x037, 0);
    EXPECT_EQ(AD9164_findSysrefSamplePhase(&chip, 0), 0);
    EXPECT_EQ(AD9164_findSysrefSamplePhase(&chip, 5), -240);
    // Neither 0 nor 1, so the check below shows that the flag was written. The 0x10 in 0x024 comes
    // back as 1.
    uint8_t flag = 9;
    simAd9164_setRegister(model, kNco, 0x024, 0x10);
    EXPECT_EQ(AD9164_readSysrefJitter(&chip, &flag), 0);
    EXPECT_EQ(flag, 1);
}

TEST_F(Ad9164Model, JesdSetupAndStartUp)
{
    // One argument at a time is out of range: 9 in the first place, 5 in the second, 20.0 in the
    // third and 32 as the LID. The fifth call stays within the limits and is accepted.
    EXPECT_EQ(AD9164_configureJesdSetup(&chip, 9, 1, 10.0, 1, 1, 0, 0, 0, 0), -224);
    EXPECT_EQ(AD9164_configureJesdSetup(&chip, 4, 5, 10.0, 1, 1, 0, 0, 0, 0), -224);
    EXPECT_EQ(AD9164_configureJesdSetup(&chip, 4, 4, 20.0, 1, 1, 0, 0, 0, 0), -224);
    EXPECT_EQ(AD9164_configureJesdSetup(&chip, 4, 4, 10.0, 1, 1, 0, 0, 32, 0), -224);
    EXPECT_EQ(AD9164_configureJesdSetup(&chip, 4, 4, 4.0, 1, 1, 3, 2, 1, 1), 0);
    EXPECT_EQ(chip.reg.cdrMode, 0x08);
    // 0x2F is 1 << 5 with 15 below it: subclass 1 and NP-1.
    EXPECT_EQ(chip.reg.subclass, 0x2F);
    EXPECT_EQ(AD9164_setLanetoSerdin(&chip, 1, 5), 0);
    // Each lane takes three bits of the crossbar byte. Lane 1 sits above lane 0, so input 5
    // becomes 5 << 3, or 0x28. Lanes run from 0 to 7, and 8 is refused.
    EXPECT_EQ(chip.link.crossbar[0], 0x28);
    EXPECT_EQ(AD9164_setLanetoSerdin(&chip, 8, 0), -224);
    EXPECT_EQ(chipbus::log(), Lines{});  // images only

    // The setup above changed images alone; these parts carry it to the chip, which is why the
    // registers are checked after them.
    EXPECT_EQ(AD9164_powerUpJesdNcoPart1(&chip), 0);
    EXPECT_EQ(AD9164_powerUpJesdNcoPart2(&chip), 0);
    EXPECT_EQ(AD9164_powerUpJesdNcoPart3(&chip), 0);
    // SCR in bit 7 and L-1, here 3, in the low bits.
    EXPECT_EQ(simAd9164_register(model, kNco, 0x453), 0x83);
    EXPECT_EQ(simAd9164_register(model, kNco, 0x450), 3);
    // The lane-0 checksum of the fields: DID 3, BID 2, LID 1, SCR 1, L-1 3,
    // subclass 1 and NP-1 15, JESDV 1 and S-1 1.
    EXPECT_EQ(simAd9164_register(model, kNco, 0x45D), 3 + 2 + 1 + 1 + 3 + 1 + 15 + 1 + 1);

    // No SERDES PLL lock: 100 polls 1 ms apart, then -200.
    int64_t t0 = platform_clock_ns();
    EXPECT_EQ(AD9164_configureJesdStartupPart4(&chip), -200);
    EXPECT_GE(platform_clock_ns() - t0, 99'000'000);
    // Bit 0 reports the lock the previous call waited for in vain, so part 4 can now run through
    // and turn on the link in 0x300.
    simAd9164_setRegister(model, kNco, 0x281, 1);
    std::string out;
    out = chipbus_stdout([&] { EXPECT_EQ(AD9164_powerUpJesdNcoPart4(&chip), 0); });
    EXPECT_NE(out.find("AD9164_printLinkState(): Lanes: \t\t 76543210\n"), std::string::npos);
    EXPECT_EQ(simAd9164_register(model, kNco, 0x300), 1);
}

}  // namespace
