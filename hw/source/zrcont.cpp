/*
 * Drives the controller board, mostly by changing bits in the image of one control shift register
 * and writing that register out. Public calls go through small helpers that find the register,
 * take zrcont_imageMutex and set, preset or read bits, while device_config tests decide which
 * functions, bits and levels the board has. ZRCONT_init must run first: it fills the board record,
 * binds the register and chips and picks the RF switch. Pin reads, IO updates and the trigger
 * output go to the kernel driver instead, and with the FS option RF switching and the reference
 * lock go to the FS FPGA.
 */
#include "hw/source/zrcont.h"

#include <array>
#include <cstdio>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "hw/source/zrcont_commons.h"
#include "hw/spi/zrspi.h"
#include "kmod/zrko_ioctl.h"
#include "platform/rtdm.h"

std::mutex zrcont_imageMutex;
// Both switches start on the shift-register versions, so they are callable before init.
// ZRCONT_init sets the two again as a pair at every start, because RF must be switched off by the
// same route that switched it on.
int (*ZRCONT_enableRF)(ZrcontBoard* board) = STD_ZRCONT_enableRF;
int (*ZRCONT_disableRF)(ZrcontBoard* board) = STD_ZRCONT_disableRF;

namespace {
// Outside the board record, so that a repeated init can read their last
// state before it clears the record.
ShiftRegisterIn shiftRegisterIn;
Mcp4131Chip fanDac;

using ImageLock = std::lock_guard<std::mutex>;

constexpr int kMissing = -241;
// Register bits 8 to 11, the four EATT lines. It must cover exactly the bits in kEattLineBit, or
// writeEattLineLocked would leave old line bits set or clear foreign ones.
constexpr uint32_t kEattBits = 0xF00;
constexpr uint32_t kEattSettleUs = 50'000;
constexpr uint32_t kFsSettleUs = 500'000;
constexpr int kBatteryReads = 20;

bool board1E()
{
    return device_config_usesZrcont_1EorNewer() != 0;
}

bool board1F()
{
    return device_config_usesZrcont_1ForNewer() != 0;
}

bool withFs()
{
    return device_config_usesOptionFs() != 0;
}

// The fan runs while bit 20 is set, on FS ARM controller 2D and newer
// while it is clear.
int fanOnLevel()
{
    return device_config_usesFS_ARM_CONT_2DorNewer() ? 0 : 1;
}

// The register of an initialised board, else NULL.
ShiftRegisterIn* registerOf(ZrcontBoard* board)
{
    return board ? board->shiftRegister : nullptr;
}

// One bit changed and the whole register written at once.
int writeBit(ZrcontBoard* board, uint32_t n, int level)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return kMissing;
    ImageLock lock(zrcont_imageMutex);
    return level ? SRI_setBit(sr, n) : SRI_clearBit(sr, n);
}

// Selects SRI_applyPreset or SRI_applyPreset_async for writing the preset image.
enum class Apply { Sync, Async };

// One bit preset, then the image applied.
int presetAndApply(ZrcontBoard* board, uint32_t n, int level, Apply apply)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return kMissing;
    ImageLock lock(zrcont_imageMutex);
    SRI_presetBitValue(sr, n, level);
    return apply == Apply::Sync ? SRI_applyPreset(sr) : SRI_applyPreset_async(sr);
}

// Reads the image, not the hardware. Without a register the result is 0, which a caller cannot
// tell from a cleared bit.
int readBit(ZrcontBoard* board, uint32_t n)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return 0;
    ImageLock lock(zrcont_imageMutex);
    return SRI_getBit(sr, n);
}

// The low count bits of the register from value, one write.
int presetLowBits(ZrcontBoard* board, uint32_t value, uint32_t count)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return kMissing;
    ImageLock lock(zrcont_imageMutex);
    // Only the image changes in this loop, so the outputs switch together in the one write below.
    // With count 9, the value 0x105 sets bits 0, 2 and 8 and clears 1 and 3 to 7; higher bits of
    // value are dropped, and register bits from count upwards keep their level.
    for (uint32_t n = 0; n < count; ++n)
        SRI_presetBitValue(sr, n, int((value >> n) & 1));
    return SRI_applyPreset(sr);
}

int ledBit(ZrcontBoard* board, uint32_t n, int level)
{
    if (!board1E())
        return kMissing;
    return writeBit(board, n, level);
}

int readyLed(ZrcontBoard* board, int level)
{
    if (!board1E())
        return kMissing;
    // With the FS option bit 16 belongs to the first output LED (see kLedsFs), so the ready LED
    // sits on bit 26 there.
    return presetAndApply(board, withFs() ? ZRCONT_BIT_LED_READY_FS : ZRCONT_BIT_LED_READY, level, Apply::Async);
}

int outputLed(ZrcontBoard* board, uint32_t index, int level)
{
    int n = ZRCONT_getOutputLedBit(board, index);
    // The test has to come before the cast: -1 as uint32_t would be a huge bit number.
    if (n < 0)
        return kMissing;
    return writeBit(board, uint32_t(n), level);
}

// ---- output LEDs by source index
using LedRow = std::array<int8_t, 8>;
// In these rows the position is the source index and the value is the register bit, with -1 for no
// LED. In kLedsHi3, for example, source 1 lights bit 21 and source 3 has none.
constexpr LedRow kLedsHi4Channel2 = {16, 21, -1, -1, -1, -1, -1, -1};
constexpr LedRow kLedsHi4Channel = {16, 18, 21, 22, -1, -1, -1, -1};
constexpr LedRow kLedsHi2 = {18, 22, -1, -1, -1, -1, -1, -1};
constexpr LedRow kLedsHi3 = {18, 21, 22, -1, -1, -1, -1, -1};
constexpr LedRow kLedsHi4 = {16, 18, 21, 22, -1, -1, -1, -1};
// Bits 24 and 25 need the fourth register byte, which ZRCONT_init sets up only with the FS option.
constexpr LedRow kLedsFs = {16, 18, 21, 22, 23, 13, 24, 25};
// These are the bits that ZRCONT_BIT_LED_READY and ZRCONT_BIT_LED_ERROR also name, so on such a
// board both sets of calls switch the same outputs.
constexpr LedRow kLeds1E = {16, 18, -1, -1, -1, -1, -1, -1};

// The row the code selects, decided in this order; NULL when the board
// has no output LEDs.
const LedRow* outputLedRow()
{
    // The casing is tested first, so a HI casing keeps its own rows even with the FS option. The
    // 4-channel casing takes the four-LED row for any source count but 2; the other HI casings
    // have no LEDs outside counts 2 to 4.
    if (device_config_usesHICasing()) {
        int sources = device_config_getSourcesCount();
        if (device_config_uses_KELD_HI_CASING_4_CHANNEL())
            return sources == 2 ? &kLedsHi4Channel2 : &kLedsHi4Channel;
        switch (sources) {
        case 2:
            return &kLedsHi2;
        case 3:
            return &kLedsHi3;
        case 4:
            return &kLedsHi4;
        default:
            return nullptr;
        }
    }
    if (withFs())
        return &kLedsFs;
    if (board1E())
        return &kLeds1E;
    return nullptr;
}

// ---- fan
int fanSwitch(ZrcontBoard* board, bool on, Apply apply)
{
    if (!board1F())
        return kMissing;
    // Turns the wish into the bit level for either polarity: on controller 2D and newer "on"
    // writes 0 and "off" writes 1, elsewhere the reverse.
    int level = on ? fanOnLevel() : 1 - fanOnLevel();
    return presetAndApply(board, ZRCONT_BIT_FAN, level, apply);
}

// The wiper works against the drive, so a drive of 0.25 is set as ratio 0.75. The caller passes
// the chip function to use, which is the only difference between the plain and the _imm setter.
// The value's range is not checked here.
int fanDrive(ZrcontBoard* board, double value, int (*setRatio)(Mcp4131Chip*, double))
{
    if (!board1F())
        return kMissing;
    if (!board || !board->fanDac)
        return kMissing;
    ImageLock lock(zrcont_imageMutex);
    return setRatio(board->fanDac, 1.0 - value);
}

// ---- EATT: line bits 0, 1, 2, 3 on register bits 9, 10, 11, 8
constexpr uint32_t kEattLineBit[4] = {ZRCONT_BIT_EATT_0, ZRCONT_BIT_EATT_1, ZRCONT_BIT_EATT_2, ZRCONT_BIT_EATT_3};
// Line patterns indexed by the low two bits of the stage. Entry 1 is 3, that is line bits 0 and 1,
// which end up on register bits 9 and 10.
constexpr uint8_t kEattLinePe3[4] = {15, 3, 12, 0};
constexpr uint8_t kEattLinePe45[4] = {6, 10, 5, 9};

int writeEattLineLocked(ShiftRegisterIn* sr, uint32_t line)
{
    uint64_t image = SRI_getValue(sr) & ~uint64_t(kEattBits);
    for (int k = 0; k < 4; ++k)
        if (line >> k & 1)
            image |= uint64_t(1) << kEattLineBit[k];
    return SRI_setValue(sr, image);
}

uint32_t eattLineOfStage(int32_t stage)
{
    if (device_config_usesPE4() || device_config_usesPE5())
        return kEattLinePe45[stage & 3];
    if (device_config_usesPE3())
        return kEattLinePe3[stage & 3];
    return uint32_t(stage & 15);
}

// ---- pins
int pinLevel(unsigned int request, const char* name)
{
    int level = zrspiReadPinState(request);
    if (level < 0) {
        printd("%s(): reading the pin failed\n", name);
        return 0;
    }
    return level != 0 ? 1 : 0;
}

// The reference lock pins: with the FS option a bit of the FS FPGA's
// register 5, 0 when the register cannot be read.
int refLockLevel(unsigned int request, int fsBit, const char* name)
{
    // Without the FS option the kernel request decides and fsBit is unused; with it, request is
    // unused.
    if (!withFs())
        return pinLevel(request, name);
    uint32_t word = 0;
    if (FS_ZRCONT_readRegister(fs_fpga_ptr, 0, 5, 4, &word) != 0) {
        printd("%s(): reading FS register 5 failed\n", name);
        return 0;
    }
    return int((word >> fsBit) & 1);
}

// ---- kernel requests on the client's descriptor
int ioupdateRequest(int argument)
{
    // The argument travels as the pointer value itself, not as an address. The trigger-output
    // request below passes the address of its mode instead, so the two forms must not be swapped.
    return rt_dev_ioctl(zrkono.load(), ZRKO_IOC_IOUPDATE, reinterpret_cast<void*>(static_cast<intptr_t>(argument)));
}

int triggerOutputRequest(int32_t mode)
{
    return rt_dev_ioctl(zrkono.load(), ZRKO_IOC_TRIGGER_OUTPUT, &mode) < 0 ? -200 : 0;
}
}  // namespace

// ---- start-up and printout

void ZRCONT_init(ZrcontBoard* board, PulsemodState* pulsemodState)
{
    // What a restart keeps: the remote LED, the fan switch and its wiper.
    uint64_t image = 0;
    uint32_t wiper = 0;
    {
        ImageLock lock(zrcont_imageMutex);
        // With a zero reset cause nothing is carried over and the register starts all zero. For
        // the fan that means off, or running on FS ARM controller 2D and newer, where a clear bit
        // 20 is "on".
        if (device_config_reset_cause.load() != 0) {
            if (board1E())
                image |= uint64_t(SRI_getBit(&shiftRegisterIn, ZRCONT_BIT_LED_REMOTE)) << ZRCONT_BIT_LED_REMOTE;
            if (board1F()) {
                image |= uint64_t(SRI_getBit(&shiftRegisterIn, ZRCONT_BIT_FAN)) << ZRCONT_BIT_FAN;
                wiper = MCP4131_getWiper(&fanDac);
            }
        }
    }

    *board = ZrcontBoard{};
    // The record has just been zeroed, so whatever is not set below starts as 0 or NULL. That is
    // how qatt stays NULL without a step attenuator and fsFpga stays NULL without the FS option.
    board->accessEnabled = 1;
    // The code chooses the RF switch at every start.
    if (withFs()) {
        FS_FPGA_init(&fs_fpga_inst);
        ZRCONT_enableRF = ZRCONT_FS_enableRF;
        board->fsFpga = &fs_fpga_inst;
        ZRCONT_disableRF = ZRCONT_FS_disableRF;
    } else {
        ZRCONT_enableRF = STD_ZRCONT_enableRF;
        ZRCONT_disableRF = STD_ZRCONT_disableRF;
    }
    // A caller's state is used in place, and only the two fields below are reset in it; its other
    // contents survive the start.
    board->pulsemod = pulsemodState ? pulsemodState : &board->pulsemodOwn;
    board->pulsemod->modulatorLoaded = 0;
    board->pulsemod->paused = 0;
    board->board = 1;
    board->fanAuto = 1;
    board->shiftRegister = &shiftRegisterIn;
    board->fanDac = &fanDac;
    printd("ZRCONT_init(): board %u at %p\n", board->board, static_cast<void*>(board));

    // If both options were reported, the 12G module would win. The standalone init also writes the
    // module's first image and sets 0 dB.
    if (device_config_usesQatt12GAtCont()) {
        board->qatt = &board->qattOwn;
        QATT_init_standalone_QATT12G(board->qatt, ZRCONT_SLAVE_QATT);
    } else if (device_config_usesQatt40GAtCont()) {
        board->qatt = &board->qattOwn;
        QATT_init_standalone_QATT40G(board->qatt, ZRCONT_SLAVE_QATT);
    }

    // Splits the image lowest byte first, matching the register's numbering: the remote LED, bit
    // 17, lands in bit 1 of bytes[2].
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(image >> (8 * i));
    {
        ImageLock lock(zrcont_imageMutex);
        // The kept bits are part of the very first image, so a warm restart does not blink the
        // remote LED or switch the fan in between.
        SRI_init(board->shiftRegister, ZRCONT_SLAVE_SHIFT_REGISTER, bytes, withFs() ? 4 : 3);
    }

    TC77_init(&board->tc77, ZRCONT_SLAVE_TC77, board->board);
    AD5432_init(&board->ad5432, ZRCONT_SLAVE_AD5432, 0);
    AD5932_init(&board->ad5932, ZRCONT_SLAVE_AD5932, 0);
    AD5932_setRefFreq(&board->ad5932, ZrFrequency{LFG_DDS_REF_FREQ, 0});
    // Both converters use the same slave address, so only the one that belongs to the board
    // generation is initialised.
    if (board1E())
        AD5640_init(&board->ad5640, ZRCONT_SLAVE_USER_DAC_ADC, 0);
    else
        AD7680_init(&board->ad7680, ZRCONT_SLAVE_USER_DAC_ADC);
    if (board1F()) {
        ImageLock lock(zrcont_imageMutex);
        MCP4131_init(board->fanDac, ZRCONT_SLAVE_FAN_DAC);
        // Puts back the wiper read before the init, or 0 on a cold start.
        MCP4131_setWiper(board->fanDac, wiper);
    }

    // This and the next two calls each take the image lock themselves, so it must not be held
    // here.
    ZRCONT_resetEattLine(board);
    ZRCONT_selectUmodamSourceLfg(board);
    ZRCONT_enableDcdc(board);
    zrcont_commons_init();
    // Only a cold start with the FS option pays this half second; a restart with a non-zero reset
    // cause skips it.
    if (withFs() && device_config_reset_cause.load() == 0)
        zrstuff_delay_us_spi(kFsSettleUs);
}

// Needs a valid record; only the register pointer may be NULL.
void ZRCONT_printInfo(ZrcontBoard* board)
{
    printf("ZRCONT: %p\n", static_cast<void*>(board));
    printf("\tboard = %u\n", board->board);
    printf("\tcontains: \n");
    printf("\t\tshift register: %p\n", static_cast<void*>(board->shiftRegister));
    printf("\n");
    if (board->shiftRegister) {
        ImageLock lock(zrcont_imageMutex);
        SRI_printInfo(board->shiftRegister);
    }
}

// ---- RF output

int STD_ZRCONT_enableRF(ZrcontBoard* board)
{
    return writeBit(board, ZRCONT_BIT_RF, 1);
}

int STD_ZRCONT_disableRF(ZrcontBoard* board)
{
    return writeBit(board, ZRCONT_BIT_RF, 0);
}

// Goes to the FPGA, not the shift register, so it neither takes the image lock nor changes
// ZRCONT_BIT_RF. Without an FPGA instance it does nothing and returns 0.
int ZRCONT_FS_enableRF(ZrcontBoard* board)
{
    printd("ZRCONT_FS_enableRF()\n");
    if (!board)
        return kMissing;
    if (!fs_fpga_ptr)
        return 0;
    return FS_ZRCONT_setRegisterBits(board->fsFpga, 1, 5, 3);
}

int ZRCONT_FS_disableRF(ZrcontBoard* board)
{
    printd("ZRCONT_FS_disableRF()\n");
    if (!board)
        return kMissing;
    if (!fs_fpga_ptr)
        return 0;
    return FS_ZRCONT_clearRegisterBits(board->fsFpga, 1, 5, 3);
}

// ---- LEDs

int ZRCONT_enableLedError(ZrcontBoard* board)
{
    return ledBit(board, ZRCONT_BIT_LED_ERROR, 1);
}

int ZRCONT_disableLedError(ZrcontBoard* board)
{
    return ledBit(board, ZRCONT_BIT_LED_ERROR, 0);
}

int ZRCONT_enableLedRemote(ZrcontBoard* board)
{
    return ledBit(board, ZRCONT_BIT_LED_REMOTE, 1);
}

int ZRCONT_disableLedRemote(ZrcontBoard* board)
{
    return ledBit(board, ZRCONT_BIT_LED_REMOTE, 0);
}

int ZRCONT_enableLedReady(ZrcontBoard* board)
{
    return readyLed(board, 1);
}

int ZRCONT_disableLedReady(ZrcontBoard* board)
{
    return readyLed(board, 0);
}

int ZRCONT_getOutputLedBit(ZrcontBoard*, uint32_t index)
{
    // A client's index: out of the table's range before it is indexed.
    if (index >= 8)
        return -1;
    // A board without output LEDs and a -1 entry in the row give the same answer, so callers need
    // just one test for "no LED".
    const LedRow* row = outputLedRow();
    return row ? (*row)[index] : -1;
}

int ZRCONT_enableOutputLed(ZrcontBoard* board, uint32_t index)
{
    return outputLed(board, index, 1);
}

int ZRCONT_disableOutputLed(ZrcontBoard* board, uint32_t index)
{
    return outputLed(board, index, 0);
}

// ---- fan

int ZRCONT_enableFan(ZrcontBoard* board)
{
    return fanSwitch(board, true, Apply::Sync);
}

int ZRCONT_enableFan_imm(ZrcontBoard* board)
{
    return fanSwitch(board, true, Apply::Async);
}

int ZRCONT_disableFan_imm(ZrcontBoard* board)
{
    return fanSwitch(board, false, Apply::Async);
}

int ZRCONT_isFanEnabled(ZrcontBoard* board)
{
    if (!board1F())
        return 0;
    return readBit(board, ZRCONT_BIT_FAN) == fanOnLevel() ? 1 : 0;
}

double ZRCONT_getFanDac(ZrcontBoard* board)
{
    // The -1.0 lies outside the drive range of 0 to 1, so it cannot be mistaken for a setting.
    // Otherwise this undoes the inversion made in fanDrive: ratio 0.75 reads back as 0.25.
    if (!board1F() || !board || !board->fanDac)
        return -1.0;
    ImageLock lock(zrcont_imageMutex);
    return 1.0 - MCP4131_getWiperRatio(board->fanDac);
}

int ZRCONT_setFanDac(ZrcontBoard* board, double value)
{
    return fanDrive(board, value, MCP4131_setWiperRatio);
}

int ZRCONT_setFanDac_imm(ZrcontBoard* board, double value)
{
    return fanDrive(board, value, MCP4131_setWiperRatio_imm);
}

int ZRCONT_enableFanTest(ZrcontBoard* board)
{
    if (!board)
        return kMissing;
    board->fanTest = 1;
    return 0;
}

int ZRCONT_disableFanTest(ZrcontBoard* board)
{
    if (!board)
        return kMissing;
    board->fanTest = 0;
    return 0;
}

int ZRCONT_isFanTestEnabled(ZrcontBoard* board)
{
    // The condition is the whole of board1F() && board. The setters store the flag on any board,
    // but boards older than 1F still report 0 here.
    return board1F() && board ? board->fanTest : 0;
}

int ZRCONT_isFanAuto(ZrcontBoard* board)
{
    return board ? board->fanAuto : 0;
}

// ---- temperature, battery, user DAC and ADC

float ZRCONT_getTemperature(ZrcontBoard* board)
{
    return board ? TC77_getTemperature(&board->tc77) : 0.0f;
}

float ZRCONT_getTemperature_async(ZrcontBoard* board)
{
    return board ? TC77_getTemperature_async(&board->tc77) : 0.0f;
}

float ZRCONT_getBatteryVoltage(void)
{
    if (!device_config_usesBattery())
        return 0.0f;
    float sum = 0.0f;
    // A failed read still counts in the divisor: 19 reads of 8 V and one failure average 7.6 V.
    for (int i = 0; i < kBatteryReads; ++i) {
        // A failed receive writes nothing: the all-ones word counts as 0.
        uint8_t buf[2] = {0xFF, 0xFF};
        zrspiModule0Recv(2, buf);
        uint32_t word = chip_loadWord(buf, 2);  // the first byte received is the high one
        if (word == 0xFFFF)
            word = 0;
        // The 10-bit result sits above three low bits, and 1024 steps span 9.9 V. The word 0x0800
        // gives code 256, which is 2.475 V.
        uint32_t code = (word >> 3) & 0x3FF;
        sum = float(double(sum) + code * 9.9 / 1024);
    }
    return sum / float(kBatteryReads);
}

int ZRCONT_setUserOutputDac(ZrcontBoard* board, uint32_t code)
{
    if (!board)
        return kMissing;
    AD5640_setValue(&board->ad5640, code);
    return 0;
}

uint16_t ZRCONT_getUserInputAdcValue(ZrcontBoard* board)
{
    return board ? AD7680_getValue(&board->ad7680) : 0;
}

// ---- DC-DC converter and UMOD/AM source

int ZRCONT_enableDcdc(ZrcontBoard* board)
{
    return writeBit(board, ZRCONT_BIT_DCDC, 1);
}

int ZRCONT_disableDcdc(ZrcontBoard* board)
{
    return writeBit(board, ZRCONT_BIT_DCDC, 0);
}

int ZRCONT_isDcdcEnabled(ZrcontBoard* board)
{
    return readBit(board, ZRCONT_BIT_DCDC);
}

int ZRCONT_selectUmodamSourceLfg(ZrcontBoard* board)
{
    // The record notes the chosen source whatever the write returned, and the two query functions
    // below answer from the record, not from the register bit.
    int rc = writeBit(board, ZRCONT_BIT_UMODAM_LFG, 1);
    if (board)
        board->umodamSource = 0;
    return rc;
}

int ZRCONT_selectUmodamSourceExternal(ZrcontBoard* board)
{
    int rc = writeBit(board, ZRCONT_BIT_UMODAM_LFG, 0);
    if (board)
        board->umodamSource = 1;
    return rc;
}

int ZRCONT_isUmodamSourceLfg(ZrcontBoard* board)
{
    // Without a board both source queries return 0, so one is not simply the opposite of the
    // other.
    return board && board->umodamSource == 0 ? 1 : 0;
}

int ZRCONT_isUmodamSourceExternal(ZrcontBoard* board)
{
    return board && board->umodamSource == 1 ? 1 : 0;
}

// ---- EATT lines and step attenuator

int ZRCONT_setEattStage(ZrcontBoard* board, int32_t stage)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return kMissing;
    ImageLock lock(zrcont_imageMutex);
    // An unchanged stage costs no register write. The comparison uses the unmasked value while the
    // record keeps 0 to 15, so stage 17 is stored as 1 and is written on every call.
    if (stage == board->eattStage)
        return 0;
    board->eattStage = stage & 15;
    return writeEattLineLocked(sr, eattLineOfStage(stage));
}

int ZRCONT_getEattStage(ZrcontBoard* board)
{
    return board ? board->eattStage : 0;
}

// Sets the lines directly and leaves eattStage alone. A later ZRCONT_setEattStage with the
// recorded stage therefore returns early and this line stays in place.
int ZRCONT_setEattLine(ZrcontBoard* board, uint32_t line)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return kMissing;
    ImageLock lock(zrcont_imageMutex);
    return writeEattLineLocked(sr, line);
}

int ZRCONT_getEattLine(ZrcontBoard* board)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return 0;
    ImageLock lock(zrcont_imageMutex);
    int line = 0;
    for (int k = 0; k < 4; ++k)
        line |= SRI_getBit(sr, kEattLineBit[k]) << k;
    return line;
}

int ZRCONT_resetEattLine(ZrcontBoard* board)
{
    // Two different stages are needed because an unchanged one is not written. The lines go 15
    // then 0 on plain boards, 0 then 15 with PE3, and 9 then 6 with PE4 or PE5. Stage 0 follows
    // even if stage 15 failed, and the lock is free during both waits.
    int rc = ZRCONT_setEattStage(board, 15);
    zrstuff_delay_us(kEattSettleUs);
    rc = chip_firstFailure(rc, ZRCONT_setEattStage(board, 0));
    zrstuff_delay_us(kEattSettleUs);
    return rc;
}

Qatt* ZRCONT_getQatt(ZrcontBoard* board)
{
    return board ? board->qatt : nullptr;
}

// ---- pins

int ZRCONT_getPinStatePHSTATUS(void)
{
    return pinLevel(ZRKO_IOC_READ_PHSTATUS, "ZRCONT_getPinStatePHSTATUS");
}

int ZRCONT_getPinStateRESET(ZrcontBoard* board)
{
    ShiftRegisterIn* sr = registerOf(board);
    if (!sr)
        return 0;
    int level;
    {
        // Bit 19 routes RESET to the PHSTATUS input only while it is set:
        // set, read and clear are one change of the image.
        ImageLock lock(zrcont_imageMutex);
        int set = SRI_setBit(sr, ZRCONT_BIT_RESET_READ);
        // If the bit could not be set, the input would not be carrying RESET, so the read is
        // skipped and counted as failed. The clear below runs in either case, so the image does
        // not keep the routing bit.
        level = set == 0 ? zrspiReadPinState(ZRKO_IOC_READ_PHSTATUS) : -1;
        SRI_clearBit(sr, ZRCONT_BIT_RESET_READ);
    }
    if (level < 0) {
        printd("ZRCONT_getPinStateRESET(): reading the pin failed\n");
        return 0;
    }
    return level != 0 ? 1 : 0;
}

int ZRCONT_getStatus(void)
{
    return zrspiReadPinState(ZRKO_IOC_RECV_STATUS);
}

int ZRCONT_getPinStateREF_LD(void)
{
    return refLockLevel(ZRKO_IOC_READ_REF_LD, 20, "ZRCONT_getPinStateREF_LD");
}

int ZRCONT_getPinStateREF_LD_FILT(void)
{
    return refLockLevel(ZRKO_IOC_READ_REF_LD_FILT, 19, "ZRCONT_getPinStateREF_LD_FILT");
}

int ZRCONT_getPinStateREF_LD_FILT_bus0(void)
{
    return ZRCONT_getPinStateREF_LD_FILT();
}

// ---- IO update and trigger-output pulse

int ZRCONT_ioupdate(void)
{
    // A non-zero answer means the capture took the pulse, so no kernel request follows. The whole
    // call equals ZRCONT_ioupdateTrigger(0).
    if (int taken = zrspi_doCapture(ZRKO_CAPTURE_IOUPDATE, 0, 0, nullptr))
        return taken;
    return ioupdateRequest(0);
}

int ZRCONT_ioupdateTrigger(int withTrigger)
{
    // One record per pulse: with the trigger the pulse is the trigger's
    // record alone.
    uint32_t record = withTrigger ? ZRKO_CAPTURE_IOUPDATE_TRIGGER : ZRKO_CAPTURE_IOUPDATE;
    if (int taken = zrspi_doCapture(record, 0, 0, nullptr))
        return taken;
    return ioupdateRequest(withTrigger);
}

int ZRCONT_enableTriggerOutputPulseAtIoupdate(ZrcontBoard* board, int inverted)
{
    if (withFs() || !board)
        return kMissing;
    // The mode is 1 for a normal and 3 for an inverted pulse; disabling sends 0. The flag changes
    // only after the request succeeded, so the query reports the last accepted state.
    if (triggerOutputRequest(inverted ? 3 : 1) != 0)
        return -200;
    board->triggerOutputPulseAtIoupdate = 1;
    return 0;
}

int ZRCONT_disableTriggerOutputPulseAtIoupdate(ZrcontBoard* board)
{
    if (withFs() || !board)
        return kMissing;
    if (triggerOutputRequest(0) != 0)
        return -200;
    board->triggerOutputPulseAtIoupdate = 0;
    return 0;
}

int ZRCONT_isTriggerOutputPulseAtIoupdateEnabled(ZrcontBoard* board)
{
    if (withFs() || !board)
        return 0;
    return board->triggerOutputPulseAtIoupdate;
}

// ---- control-register bits of the function output and pulse modulation

int ZRCONT_writeControlBit(ZrcontBoard* board, uint32_t n, int level)
{
    // The bit number is handed on unchecked, so callers should pass one of the ZRCONT_BIT_ values.
    return writeBit(board, n, level);
}

int ZRCONT_getControlBit(ZrcontBoard* board, uint32_t n)
{
    return readBit(board, n);
}

// ---- FCPort outputs

int ZRCONT_setFcp8BitOutput(ZrcontBoard* board, uint32_t value)
{
    printd("ZRCONT_setFcp8BitOutput(0x%03X)\n", value);
    // Nine bits, so the word also sets the RF bit (7) and one EATT line (8).
    return presetLowBits(board, value, 9);
}

int ZRCONT_setFcp16BitOutput(ZrcontBoard* board, uint32_t value)
{
    printd("ZRCONT_setFcp16BitOutput(0x%05X)\n", value);
    // Bits 0 to 17 include RF, all EATT lines, the DC-DC converter and the LEDs on 16 and 17, and
    // the word overwrites them all. Neither eattStage nor umodamSource follows this write.
    return presetLowBits(board, value, 18);
}
