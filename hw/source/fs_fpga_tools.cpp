/*
 * Rewrites the configuration flash, times the two SPI paths and runs a console loop that hands
 * typed commands to the helpers. Flash work keeps one order: hold and flash access are set
 * together, the flash is used, access is dropped, and only then is hold released. An upload stops
 * before that last step, so its caller must release hold and pulse restart, as console command 6
 * does. The real-time half of the throughput test reports through two globals, which are read only
 * after its task has been joined. The console test installs its instance as the global interface
 * pointer and leaves it there on return.
 */
#include "hw/source/fs_fpga_tools.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "core/console_input.h"
#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/source/fs_fpga_if.h"
#include "platform/instrument_paths.h"
#include "platform/rt_native.h"

uint64_t tocRtImm = 0;
uint64_t tocRtBuf = 0;

namespace {
// The interface operations give the same value while the interface is not enabled, so the number
// alone does not tell the two cases apart.
constexpr int kFailed = -200;
constexpr uint32_t kThroughputAddress = 0x144800;
constexpr uint32_t kContSipo = 0x400;
constexpr uint32_t kContUserDac = 0x403;
constexpr uint32_t kTc77 = 0x406;
constexpr int kRounds = 1000;
constexpr int kLineBytes = 1024;

ShiftRegisterIn* reg(FsFpgaInstance* instance)
{
    return &instance->shiftRegister;
}

// Sets or clears both bits in one write.
void setBits(FsFpgaInstance* instance, uint32_t a, uint32_t b, bool on)
{
    SRI_presetBitValue(reg(instance), a, on);
    SRI_presetBitValue(reg(instance), b, on);
    SRI_applyPreset(reg(instance));
}

// Raises the restart bit for 10 ms and lowers it again. Both callers have cleared flash access and
// hold by then.
void pulseRestart(FsFpgaInstance* instance)
{
    SRI_setBit(reg(instance), FS_FPGA_SR_CONFIG_RESTART);
    zrstuff_delay_us(10'000);
    SRI_clearBit(reg(instance), FS_FPGA_SR_CONFIG_RESTART);
}

// A write of n bytes of the word (least significant first) on the stream.
int sendWord(uint32_t address, int n, uint32_t word)
{
    // All four bytes are filled whatever n is, so n may be at most 4. For example 0x270000 with n
    // = 3 sends 00 00 27, while n = 2 would drop the 27.
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(word >> (8 * i));
    return FS_FPGA_SPI_send(0, address, n, bytes);
}

// The result is the total for 1000 pairs of a two-byte write and a two-byte read, so one pair
// takes a thousandth of it. Callers pass 1 for the immediate path and 0 for the buffered one. Only
// time is measured; the bytes read back are not compared.
uint64_t timeRounds(int path)
{
    uint8_t data[2] = {0, 0};
    uint8_t received[2] = {0, 0};
    zr_tic();
    for (int i = 0; i < kRounds; ++i) {
        FS_FPGA_longSpiWrite(path, 0, kThroughputAddress, 2, data);
        FS_FPGA_longSpiRead(path, kThroughputAddress, 2, nullptr, received);
    }
    return zr_toc();
}

// Adapts the handler to the task entry signature; the cookie is the instance passed to
// rt_task_start.
void throughputTask(void* cookie)
{
    FS_FPGA_throughputTestHandler(static_cast<FsFpgaInstance*>(cookie));
}

// The low three bits carry no temperature and are masked off; the rest is a signed 16-bit number
// in 1/128 degree. 0x0C80 is 3200 and gives 25.0, 0xF380 is -3200 and gives -25.0. Bits above 15
// are dropped by the cast, so a full 32-bit register value can be passed in.
double tc77Degrees(uint32_t value)
{
    return double(int16_t(uint16_t(value) & 0xFFF8)) / 128;
}

// ---- the console test's commands

void printMenu(void)
{
    // This table is only text: the switch in FS_FPGA_test decides what runs, so a new command
    // needs an entry in both.
    static const char* const menu[][2] = {
        {"0", "Exit test parser"},
        {"1", "Read status and XADC register"},
        {"2", "Test sequence (uses DDR3 SDRAM)"},
        {"3", "Erase config flash :-P (use it only if you know what you do...)"},
        {"4,x", "Send data to CONT USER DAC, x=2 data bytes (hex)"},
        {"5,x", "Send data to CONT SIPO shift register, x=3 data bytes (hex)"},
        {"6", "Bitstream upload (/root/mars_ax3_top.bin)"},
        {"7", "Reset FPGA"},
        {"8,x", "Mark output signal valid (x=1) or invalid (x=0)"},
        {"9,0", "PHS link TX test (data 0xA5, 0xB6, 0xC7, pause, 0xA5, 0xB6, pause 0xA5)"},
        {"9,1", "PHS link RX test"},
        {"9,2", "PHS link RESPHMEM command"},
        {"10", "Read FPGA register 4 (SPI readback data)"},
        {"11", "DMA stream test"},
        {"12", "Throughput test"},
        {"13,x", "Select FPGA clock, x=0 internal, x=1 external"},
        {"14,x", "Select user ADC version, x=0 ADI 3910 ns, x=1 LTC 3910 ns, x=2 LTC 1950 ns, x=3 LTC 880 ns"},
    };
    printf("FS_FPGA_test() - FS_FPGA test parser\n");
    for (const auto& row : menu)
        printf("    %-11s%s\n", row[0], row[1]);
}

void readStatusAndXadc(void)
{
    uint32_t value = 0;
    printf("Read status register\n");
    FS_FPGA_readRegister(0, 5, 4, &value);
    printf("    0x%08X\n", value);
    printf("    TRGI %d, PULI %d, RLD1 %d, RLD0 %d\n", int((value >> 22) & 1), int((value >> 21) & 1),
           int((value >> 20) & 1), int((value >> 19) & 1));
    // The count is the top three bits, so it ranges from 0 to 7.
    printf("    SPR (SPI received data count) %d\n", int(value >> 29));
    // Cleared so that a read which delivers nothing shows zeros and not the status word from
    // above.
    value = 0;
    printf("Read XADC register\n");
    FS_FPGA_readRegister(0, 3, 4, &value);
    printf("    0x%08X\n", value);
    // One word holds two 12-bit readings: the ADC in bits 12 to 23, the temperature in bits 0 to
    // 11.
    printf("    ADC %d\n", int((value >> 12) & 0xFFF));
    // XADC transfer function, kelvin converted to degrees Celsius: code 2423 gives about 298.13 K,
    // printed as about 24.98.
    printf("    temp %f\n", double(value & 0xFFF) * 503.975 / 4096 - 273.15);
}

// One half of the test sequence: the counts of the four words.
void sequenceHalf(const int counts[4])
{
    static const uint32_t words[4] = {0x200000, 0x40000, 0x20000, 0x10000};
    // The words sent between the label and the jump form the looped block, so these calls must
    // stay around the sends. With the counts 64, 16, 4 and 1 the block holds 85 words.
    FS_FPGA_IF_setJumpLabel();
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < counts[w]; ++i)
            sendWord(kContSipo, 3, words[w]);
    FS_FPGA_IF_jumpToLabel();
    zrstuff_delay_us(1'000'000);
    // The loop gets one second before the state is set, and it is put back to 0 so that the next
    // half starts from the same state.
    FS_FPGA_IF_IMM_setCbufState(1);
    FS_FPGA_IF_IMM_setCbufState(0);
}

void testSequence(void)
{
    // The second half mirrors the first, so the four words swap their shares. A round lasts at
    // least two seconds, from the wait in each half, and no console input is read meanwhile.
    static const int down[4] = {64, 16, 4, 1};
    static const int up[4] = {1, 4, 16, 64};
    for (long round = 0; round < 1'000'000'000L; ++round) {
        sequenceHalf(down);
        sequenceHalf(up);
    }
    printf("    done\n");
}

void eraseFlash(FsFpgaInstance* instance)
{
    printd("Erase config flash :-P\n");
    setBits(instance, FS_FPGA_SR_HOLD, FS_FPGA_SR_FLASH_ACCESS, true);
    // Starts at address 0, where an upload also begins writing, so the beginning of a stored
    // bitstream is lost.
    W25Q_eraseRange(&instance->flash, 0, 100'000);
    SRI_clearBit(reg(instance), FS_FPGA_SR_FLASH_ACCESS);
    SRI_clearBit(reg(instance), FS_FPGA_SR_HOLD);
    pulseRestart(instance);
    printf("Erase config flash: done\n");
}

// Values of x other than 0, 1 and 2 do nothing. The transmit case sends one block of 256 bytes
// counting from 0 to 255.
void phaseLink(unsigned x)
{
    if (x == 0) {
        printf("PHS link TX test\n");
        uint8_t bytes[256];
        for (int i = 0; i < 256; ++i)
            bytes[i] = uint8_t(i);
        FS_FPGA_phsLink_sendData(256, bytes);
    } else if (x == 1) {
        printf("PHS link RX test (single)\n");
        // Static, so the 1000 bytes stay off the stack.
        static uint8_t buffer[1000];
        for (int i = 0; i < 10; ++i) {
            printf("    test index %d\n", i);
            int count = 0;
            int rc = FS_FPGA_phsLink_receiveData(1000, buffer, &count);
            // Prints only for an error or received data; a bare index line means that poll found
            // nothing.
            if (rc != 0 || count > 0) {
                printd(" read status %d, %d data bytes:\n", rc, count);
                for (int k = 0; k < count; ++k)
                    printd("  %02X", buffer[k]);
                printd("\n");
            }
        }
    } else if (x == 2) {
        printf("PHS link RESPHMEM command\n");
        FS_FPGA_phsLink_sendCommand(42);
    }
}

void readRegister4(void)
{
    uint8_t bytes[4] = {};
    FS_FPGA_longSpiRead(0, kTc77, 2, nullptr, bytes);
    // The sensor's first byte is the low one: 0x80 then 0x0C gives 0x0C80, which is 25 degC.
    // Register 4 is decoded the same way below, so the two printouts can be compared.
    uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    printf("    Register value: 0x%08X\n", value);
    printf("    TC77 temperature: %f degC\n", tc77Degrees(value));
    uint32_t current = 0;
    FS_FPGA_readRegister(0, 4, 4, &current);
    printf("    Current register value: 0x%08X\n", current);
    printf("    Current TC77 temperature: %f degC\n", tc77Degrees(current));
}

void selectUserAdc(unsigned x)
{
    static const char* const names[4] = {"ADI 3910 ns", "LTC 3910 ns", "LTC 1950 ns", "LTC 880 ns"};
    // Anything above 2 becomes 3, which keeps the index inside the four names. x was parsed as
    // hexadecimal, so "14,a" arrives as 10 and selects the last version.
    uint32_t version = x < 3 ? x : 3;
    printf("Select user ADC version %s\n", names[version]);
    FS_FPGA_writeRegisterBitfield(1, 6, 2, 1, version);
}
}  // namespace

// ---------------------------------------------------------------- flash

int FS_FPGA_uploadBitstream(FsFpgaInstance* instance, const char* path)
{
    setBits(instance, FS_FPGA_SR_HOLD, FS_FPGA_SR_FLASH_ACCESS, true);
    uint8_t manufacturer = 0, device = 0;
    // This status gates everything that follows: if the flash does not answer, nothing is erased
    // or written.
    int status = W25Q_readId(&instance->flash, &manufacturer, &device);
    printf("FS_FPGA_uploadBitstream(): W25Q_readId() status %d\n", status);
    printf("FS_FPGA_uploadBitstream(): W25Q manId 0x%02X, devId 0x%02X\n", manufacturer, device);

    off_t size = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("FS_FPGA_uploadBitstream() error: could not open <%s>\n", path);
        status = kFailed;
    } else {
        // The file is opened here only to learn its size; W25Q_writeBinary gets the path, so the
        // descriptor is closed at once.
        size = lseek(fd, 0, SEEK_END);
        close(fd);
        // An earlier error from the ID read is kept, whereas a file that cannot be opened replaces
        // it with -200.
        if (size < 0 && status == 0)
            status = kFailed;
    }
    printf("FS_FPGA_uploadBitstream(): file open status %d\n", status);
    if (status == 0) {
        // Reached only with a readable ID and a known file size, so a wrong path leaves the stored
        // bitstream untouched. Writing starts only after the erase has succeeded.
        status = W25Q_eraseRange(&instance->flash, 0, uint32_t(size) + 1);
        if (status == 0)
            status = W25Q_writeBinary(&instance->flash, path, 0);
    }
    printf("FS_FPGA_uploadBitstream(): W25Q_eraseRange() status %d\n", status);
    printf("FS_FPGA_uploadBitstream(): W25Q_writeBinary() status %d\n", status);
    // Only flash access is given back. Hold stays set so the FPGA does not run until the caller
    // clears it and pulses restart.
    SRI_clearBit(reg(instance), FS_FPGA_SR_FLASH_ACCESS);
    printf("FS_FPGA_uploadBitstream(): keeping FPGA disabled (and fans enabled)\n");
    return status;
}

int FS_FPGA_compareBitstream(FsFpgaInstance* instance, const char* path)
{
    setBits(instance, FS_FPGA_SR_HOLD, FS_FPGA_SR_FLASH_ACCESS, true);
    int status = W25Q_compareBinary(&instance->flash, path, 0);
    printf("FS_FPGA_compareBitstream(): W25Q_compareBinary() status %d\n", status);
    // Comparing changes nothing in the flash, so hold is released here too and no restart follows.
    SRI_clearBit(reg(instance), FS_FPGA_SR_FLASH_ACCESS);
    SRI_clearBit(reg(instance), FS_FPGA_SR_HOLD);
    return status;
}

int FS_FPGA_initUploadBitstream(FsFpgaInstance* instance)
{
    // A set pointer means an interface is already up, and its records must not be wiped; the
    // instance passed in is then left untouched.
    if (fs_fpga_ptr)
        return 0;
    *instance = FsFpgaInstance{};
    const uint8_t zero = 0;
    // The register starts from a zero byte, so neither hold, flash access nor restart is set.
    // fs_fpga_ptr is not set here.
    SRI_init(&instance->shiftRegister, FS_FPGA_SLAVE_SHIFT_REGISTER, &zero, 1);
    W25Q_init(&instance->flash, FS_FPGA_SLAVE_FLASH, FS_FPGA_SLAVE_FLASH, 1);
    return 0;
}

int FS_FPGA_enableFan(void)
{
    ShiftRegisterIn control{};
    // Least significant byte first, so 0x10 in the third byte is 0x10 << 16. The other bits of the
    // image are zero, and the record is local, so nothing remembers this state afterwards.
    const uint8_t bytes[4] = {0, 0, 0x10, 0};  // bit 20
    SRI_init(&control, 0x144CF0, bytes, 4);
    return 0;
}

// ---------------------------------------------------------------- throughput

int FS_FPGA_throughputTestHandler(FsFpgaInstance*)
{
    // Results go to the globals because the task entry has no return value to carry them.
    tocRtImm = timeRounds(1);
    tocRtBuf = timeRounds(0);
    return 0;
}

int FS_FPGA_throughputTest(FsFpgaInstance* instance)
{
    // Cleared first, so if the task cannot be created or started the last two lines print 0 ns and
    // not the times of an earlier run.
    tocRtImm = 0;
    tocRtBuf = 0;
    printd("FS_FPGA_throughputTest(): Non-RT IMM %llu ns\n", static_cast<unsigned long long>(timeRounds(1)));
    printd("FS_FPGA_throughputTest(): Non-RT BUF %llu ns\n", static_cast<unsigned long long>(timeRounds(0)));
    RT_TASK task;
    if (rt_task_create(&task, "zr_framework FS_FPGA throughput test", 0, 50, 0x400) == 0) {
        // The join is needed before the globals are printed, and because the task record lives on
        // this stack frame.
        if (rt_task_start(&task, throughputTask, instance) == 0)
            rt_task_join(&task);
    }
    printd("FS_FPGA_throughputTest():     RT IMM %llu ns\n", static_cast<unsigned long long>(tocRtImm));
    printd("FS_FPGA_throughputTest():     RT BUF %llu ns\n", static_cast<unsigned long long>(tocRtBuf));
    return 0;
}

// ---------------------------------------------------------------- console test

int FS_FPGA_test(int, FsFpgaInstance* instance)
{
    if (!instance) {
        printf("FS_FPGA_test() error: fs_fpga is NULL\n");
        return kFailed;
    }
    instance->usable = 1;
    instance->channelLockedForThread = 0;
    // Only bit 0 of the throttled flags is cleared; the other bits keep their values.
    for (FsFpgaChannelState& channel : fsBase.perChannel) {
        channel.throttled &= ~1u;
        channel.loopActive = 0;
    }
    fsBase.channel = 0;
    // Set last, once the channel state has been reset. It stays set after the test ends, so
    // FS_FPGA_initUploadBitstream then returns without doing anything.
    fs_fpga_ptr = instance;

    // Lives until the function returns, so the claim covers every line read in the loop.
    ConsoleInputClaim claim;
    char line[kLineBytes];
    for (;;) {
        printMenu();
        if (console_input_readLine(line, sizeof line) < 0)
            return 0;
        // The command with its data word (hexadecimal); the two decimal
        // numbers no command uses yet.
        int command = -1;
        // The defaults matter when a line parses only partly: "8" alone acts as "8,0", and a line
        // without a number leaves command at -1, which just shows the menu again.
        unsigned x = 0, first = 0, second = 0;
        sscanf(line, "%d,%x", &command, &x);
        sscanf(line, "%*d,%u,%u", &first, &second);
        switch (command) {
        case 0:
            printf("Exit test parser\n");
            return 0;
        case 1:
            readStatusAndXadc();
            break;
        case 2:
            testSequence();
            break;
        case 3:
            eraseFlash(instance);
            break;
        case 4:
            printf("Send data to CONT USER DAC\n");
            sendWord(kContUserDac, 2, x);
            DOUBLE_BUFFER_flip(&instance->stream);
            break;
        case 5:
            printf("Send data to CONT SIPO shift register\n");
            for (int i = 0; i < 4; ++i)
                sendWord(kContSipo, 3, x);
            DOUBLE_BUFFER_flip(&instance->stream);
            break;
        case 6:
            printf("Bitstream upload\n");
            FS_FPGA_uploadBitstream(instance, tolv_path(TOLV_PATH_FS_BITSTREAM));
            // The upload leaves the FPGA held. Hold is released and restart pulsed whatever the
            // upload returned, so the console does not stay with a held FPGA.
            SRI_clearBit(reg(instance), FS_FPGA_SR_HOLD);
            pulseRestart(instance);
            break;
        case 7:
            printf("Reset FPGA\n");
            // Unlike pulseRestart, this moves hold and restart together in both directions; the
            // second wait gives the FPGA 10 ms before the next command.
            setBits(instance, FS_FPGA_SR_HOLD, FS_FPGA_SR_CONFIG_RESTART, true);
            zrstuff_delay_us(10'000);
            setBits(instance, FS_FPGA_SR_HOLD, FS_FPGA_SR_CONFIG_RESTART, false);
            zrstuff_delay_us(10'000);
            break;
        case 8:
            printf("Mark output signal valid\n");
            if (x != 0) {
                printf("Mark output signal valid\n");
                FS_FPGA_IF_markOutputValid(0.0);
            } else {
                printf("Mark output signal invalid\n");
                FS_FPGA_IF_markOutputInvalid();
            }
            break;
        case 9:
            phaseLink(x);
            break;
        case 10:
            readRegister4();
            break;
        case 11:
            printf("DMA stream test\n");
            for (int i = 0; i < 100'000; ++i) {
                sendWord(kContSipo, 3, 0x270000);
                sendWord(kContSipo, 3, 0);
            }
            // One flip after all 200,000 words, not one per word.
            DOUBLE_BUFFER_flip(&instance->stream);
            break;
        case 12:
            printf("Throughput test\n");
            FS_FPGA_throughputTest(instance);
            break;
        case 13:
            if (x != 0) {
                printf("Enable external clock driver, switch to external clock\n");
                FS_FPGA_setClkExt(instance);
            } else {
                printf("Switch to internal clock, disable external clock driver\n");
                FS_FPGA_setClkInt(instance);
            }
            break;
        case 14:
            selectUserAdc(x);
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- helpers

int FS_FPGA_findChannel(int a, int b)
{
    // Valid pairs map to 0 to 7, for example (0,1) to 2 and (1,3) to 7, so 127 cannot be mistaken
    // for a channel.
    if (a < 0 || a > 1 || b < 0 || b > 3)
        return 127;
    return 2 * b + a;
}

const char* int8_binstr(int value)
{
    // Each call overwrites the same buffer, so two calls in one printf show the same text. Higher
    // bits are ignored: 0x142 gives "01000010" and -1 gives "11111111".
    static char text[9];
    for (int bit = 7; bit >= 0; --bit)
        text[7 - bit] = (value >> bit) & 1 ? '1' : '0';
    text[8] = 0;
    return text;
}
