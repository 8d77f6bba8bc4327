// The digitiser's console test parsers (both generations): numbered keys
// from the console input seam drive the chips, the shift registers, the
// soft core's command channel, the configuration flash, the counters, the
// FPGA reset and the self test.
//
// Lines give at most 1023 characters; the rest of a longer line is read and
// dropped, never parsed as a command of its own. The parser ends with 0 at
// key 0, at the end of its input or on a read error. It refuses (-221) while
// a task of the board runs, and a record without sample memory (-241): its
// chips were never set up.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "core/console_input.h"
#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "platform/clock.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/chips/ad9512.h"
#include "platform/instrument_paths.h"

namespace {

constexpr int BUSY = -221;
constexpr int NOT_ON_BOARD = -241;
constexpr int LINE_SIZE = 1024;  // 1023 characters and the NUL
// Key 10 cuts a larger count to this. The buffers of receive() hold one byte more, so the text
// shown always ends with a NUL.
constexpr int RECEIVE_MAX = 1000;
constexpr int SPI_TEST_BYTES = 10;
constexpr uint32_t SPI_TEST_WAIT_US = 100000;
constexpr uint32_t SYNC_PULSE_US = 2000;
constexpr uint32_t RESET_PULSE_US = 100000;
constexpr uint32_t FLASH_DEBUG_BYTES = 1024;
// Slave addresses given to the chip drivers' init calls. Both AD9467 share one address, so
// ADFPGA_2_select_ADC decides which of the two an operation reaches.
constexpr SpiSlaveAddress LTC6950_SLAVE = 249;
constexpr SpiSlaveAddress AD9467_SLAVE = 250;
constexpr SpiSlaveAddress FLASH_TX_SLAVE = 252;
constexpr SpiSlaveAddress FLASH_RX_SLAVE = 253;

// One parsed line. The defaults stand when a line does not begin with a number: key -1 matches no
// case, so such a line does nothing and the menu is shown again. text points into the line buffer
// of run() and holds only until the next line is read.
struct Command {
    int key = -1;
    int x = 0;
    int y = 0;
    const char* text = "";  // the line after the first comma
};

// A menu line: the key field and its text, on standard output or the
// debug print.
struct MenuLine {
    const char* field;
    const char* text;
    // True sends the line to printf, false to printd, so one menu can be split between the two
    // outputs.
    bool toStdout;
};

// The menu tables are help text only. What a key does is decided by the switches in key1(), key2()
// and commonKey(), so a new key needs both a line here and a case there.
constexpr MenuLine MENU_1_CLOCKS[] = {
    {"0", "Exit test parser", false},
    {"1,x", "Set AD9512 -> ADC clock divider x=1...32", false},
    {"2,x", "Set AD9512 -> ADC clock level x=0...3", false},
    {"3,x", "Set AD9512 -> FPGA clock divider x=1...32", false},
    {"4,x", "Set AD9512 -> FPGA clock level x=0...3", false},
    {"5,x", "Set AD9512 clock source, x=1 for CLK1 (int), x=2 for CLK2 (ext)", false},
    {"6,x", "Set AD9268 test mode, x=0...7 (refer to datasheet)", false},
};
constexpr MenuLine MENU_2_CLOCKS[] = {
    {"0", "Exit test parser", true},
    {"1", "LTC6950 sync pulse", false},
    {"2", "LTC6950 init registers", false},
    {"3,x", "LTC6950 force CP current x=0->sink, x=1->source", false},
    {"4", "AD9467_A,B soft reset", false},
    {"5,x", "Set AD9467_A,B out mode x=0->2's complement, x=1->offset bin", false},
    {"", "x=2->invert output x=3->disable output", false},
    {"6,x,y", "Set AD9467_x test mode, x=0->A, x=1->B; y=0..7 (see datasheet)", false},
};
constexpr MenuLine MENU_REGISTER[] = {
    {"7,x,y", "Set SIPO shift register bit x=0...23 value y=0...1", false},
};
constexpr MenuLine MENU_2_REFERENCE[] = {
    {"", "7,16,1: CLK ref EXT", false},
    {"", "7,16,0: CLK ref INT", false},
};
// Keys 8 to 19, alike in both.
constexpr MenuLine MENU_COMMON[] = {
    {"8", "Get PISO shift register value", false},
    {"9,x", "Send command to FPGA, x=string", false},
    {"10,x", "Receive data from FPGA, x=1...1000 bytes", false},
    {"11", "Erase FPGA config flash", false},
    {"12,x", "Write FPGA config flash addr x (/velmora/temp/fpga_write)", false},
    {"13,x,y", "Read FPGA config flash addr x, y bytes (/velmora/temp/fpga_read)", false},
    {"14", "Read FPGA config flash manufacturer and device ID", false},
    {"15,x", "Select active flash, x=0 for A, x=1 for B (Board 1C or newer)", false},
    {"16", "Update FPGA configuration (/velmora/fpga/...)", false},
    {"17", "Frequency counter test", false},
    {"18", "Reset FPGA", false},
    {"19,x", "SPI test", false},
};
constexpr MenuLine MENU_1_COUNTER[] = {
    {"20", "ADC frequency counter test", true},
};
constexpr MenuLine MENU_2_TAIL[] = {
    {"20", "ADC frequency counter test", false},
    {"21", "Read Flash sector architecture", false},
    {"22,x", "Run Selftest (x times, default = 1)", false},
    {"23,x", "AD9467_A,B ext Vref x=0->disable(default), x=1->enable", false},
    {"24", "AD9467_A,B init()", false},
    {"25", "get FPGA temperature string (xadc command)", true},
    {"26,x", "AD9467_A,B int. VCM x=0->disable(default), x=1->enable", true},
    {"27", "get mean Amplitudes of DSP streams", true},
    {"28", "LTC6950 init debug", true},
    {"29", "Flash debug", true},
    {"30,x", "LTC6950 set R div", true},
    {"31", "Flash init", true},
};

using MenuPart = std::span<const MenuLine>;
// The order of the parts is the order on the screen. The tables are joined by reference through
// spans, so a change to MENU_COMMON shows in both generations.
constexpr MenuPart MENU_1[] = {MENU_1_CLOCKS, MENU_REGISTER, MENU_COMMON, MENU_1_COUNTER};
constexpr MenuPart MENU_2[] = {MENU_2_CLOCKS, MENU_REGISTER, MENU_2_REFERENCE, MENU_COMMON, MENU_2_TAIL};

bool generation2(const DigitizerBoard* board)
{
    return board->version >= TOLV_ADFPGA_GENERATION_2;
}

// The key field is padded to 11 columns. An entry with an empty field therefore lines up as a
// continuation of the text above it.
void printMenu(std::span<const MenuPart> menu)
{
    for (const MenuPart& part : menu) {
        for (const MenuLine& m : part) {
            if (m.toStdout)
                printf("    %-11s%s\n", m.field, m.text);
            else
                printd("    %-11s%s\n", m.field, m.text);
        }
    }
}

// One line of at most 1023 characters; the rest of a longer line is read
// and dropped. False at the end of the input or on a read error.
bool readCommandLine(char* line)
{
    int n = console_input_readLine(line, LINE_SIZE);
    if (n < 0)
        return false;
    // A full buffer without a newline means that the line goes on. For a line of 1500 characters
    // the first read leaves 1023 in line, and the loop reads the other 477 into rest and drops
    // them, so they cannot turn up as the next command.
    bool whole = n > 0 && line[n - 1] == '\n';
    char rest[LINE_SIZE];
    while (!whole) {
        const int more = console_input_readLine(rest, LINE_SIZE);
        if (more < 0)
            break;  // the last line, without its newline
        whole = more > 0 && rest[more - 1] == '\n';
    }
    // Also true when the input ended during the dropping loop: the line already read is still run,
    // and the next call reports the end.
    return true;
}

// Splits a line into its numbers and its text. "13,4096,256" gives key 13, x 4096, y 256; "9,ping"
// gives key 9 and text "ping" with its newline, while x stays 0 because "ping" is no number.
// Numbers left out count as 0, so for keys that accept 0 a bare key means x = 0.
Command parse(const char* line)
{
    Command c;
    int key = -1, x = 0, y = 0, z = 0;
    // sscanf returns 0 when the line starts with something else and EOF when it is empty; both
    // leave the default key -1, which is not the exit key 0.
    if (sscanf(line, "%d,%d,%d,%d", &key, &x, &y, &z) >= 1) {
        c.key = key;
        c.x = x;
        c.y = y;
    }
    // Only the first comma splits, so a text for key 9 may hold commas of its own.
    const char* comma = strchr(line, ',');
    c.text = comma ? comma + 1 : "";
    return c;
}

// Sets the control bit, blocks the caller for us microseconds, then clears it. The bit ends
// cleared whatever it was before; the other bits are not touched, which lets bootFpga() pulse the
// sync while it holds the reset.
void pulse(DigitizerBoard* board, uint32_t bit, uint32_t us)
{
    SRI_setBit(&board->sri, bit);
    zrstuff_delay_us(us);
    SRI_clearBit(&board->sri, bit);
}

// An LTC6950 operation with the control register's write bit cleared
// around it.
template <typename Op>
void ltc6950Write(DigitizerBoard* board, Op op)
{
    // The bit is set again after op whatever its state was before. op is run in place, before this
    // function returns, so callers may pass lambdas that capture their locals by reference.
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_LTC6950_WRITE);
    op();
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_LTC6950_WRITE);
}

// An operation on each AD9467, selected in turn, then neither.
template <typename Op>
void bothAdcs(DigitizerBoard* board, Op op)
{
    // A comes before B, and the chip is selected before op talks to it. The final deselect keeps
    // later transfers from reaching a converter.
    ADFPGA_2_select_ADC(board, &board->ad9467A);
    op(&board->ad9467A);
    ADFPGA_2_select_ADC(board, &board->ad9467B);
    op(&board->ad9467B);
    ADFPGA_2_deselect_ADCs(board);
}

// ---- keys of both generations

void sendText(DigitizerBoard* board, const char* text)
{
    // parse() leaves the newline in the text, so "9," arrives as a lone newline and a bare "9" as
    // an empty string. Neither is sent.
    if (text[0] == '\0' || strcmp(text, "\n") == 0)
        return;
    // The text's own items pass the channel's limits (103 characters each).
    TOLV_ADFPGA_fpgaCommandsImmediate(board, text);
}

// Key 10: reads x bytes from the FPGA and shows them. Generation 1 prints them as text only,
// generation 2 as hex and then as text.
void receive(DigitizerBoard* board, int x)
{
    if (x < 1)
        return;
    const int n = x > RECEIVE_MAX ? RECEIVE_MAX : x;
    uint8_t bytes[RECEIVE_MAX + 1] = {};
    TOLV_ADFPGA_receiveFpga(board, bytes, n, 0);
    char shown[RECEIVE_MAX + 1] = {};
    // Bytes outside printable ASCII become '~', so they cannot disturb the console: 0x41 is shown
    // as A, 0x0A as ~. A zero byte is replaced too, so it does not cut the text short.
    for (int i = 0; i < n; i++)
        shown[i] = bytes[i] >= 32 && bytes[i] <= 126 ? char(bytes[i]) : '~';
    if (!generation2(board)) {
        printd("Receive data from FPGA: len %d <%s>\n", n, shown);
        return;
    }
    printd("Receive data from FPGA: len %d, hex data:\n", n);
    for (int i = 0; i < n; i++)
        printd("%02X ", bytes[i]);
    printd("\n");
    printd("Receive data from FPGA ascii: <%s>\n", shown);
}

// One round: sends ping, gives the soft core 100 ms to answer, reads ten bytes and pauses another
// 100 ms. A round thus takes at least 200 ms. Nothing is compared; the answer is only printed.
void spiTestOnce(DigitizerBoard* board)
{
    printd("SPI test\n");
    TOLV_ADFPGA_sendFpga(board, "ping");
    zrstuff_delay_us(SPI_TEST_WAIT_US);
    // The eleventh byte stays 0 and ends the string printed with %s below, even when ten non-zero
    // bytes arrive.
    uint8_t bytes[SPI_TEST_BYTES + 1] = {};
    TOLV_ADFPGA_receiveFpga(board, bytes, SPI_TEST_BYTES, 0);
    for (int i = 0; i < SPI_TEST_BYTES; i++)
        printd("%02X ", bytes[i]);
    printd("\n");
    printd("Sent <ping>, received <%s>\n", reinterpret_cast<const char*>(bytes));
    zrstuff_delay_us(SPI_TEST_WAIT_US);
}

// x times; without a count until a line is waiting (taken, not run) or the
// input ends.
void spiTest(DigitizerBoard* board, int x)
{
    if (x >= 1) {
        for (int i = 0; i < x; i++)
            spiTestOnce(board);
        return;
    }
    // The input is looked at between rounds only, so a line typed during a round stops the test
    // after that round. The line is then read here because it would otherwise be run as the next
    // command.
    while (!console_input_lineWaiting())
        spiTestOnce(board);
    char line[LINE_SIZE];
    readCommandLine(line);
}

// Like the other flash keys, this brackets the chip access with the link's enable and disable,
// with no return between them. The generation picks the driver: S25FL for 2, W25Q for 1.
void flashErase(DigitizerBoard* board)
{
    printd("Erase FPGA config flash\n");
    TOLV_ADFPGA_enableFlashLink(board);
    if (generation2(board))
        S25FL_eraseChip(&board->s25fl);
    else
        W25Q_eraseChip(&board->w25q);
    TOLV_ADFPGA_disableFlashLink(board);
}

void flashWrite(DigitizerBoard* board, int address)
{
    printd("Write file to FPGA config flash address %d\n", address);
    const char* path = tolv_path(TOLV_PATH_FPGA_FLASH_WRITE);
    TOLV_ADFPGA_enableFlashLink(board);
    if (generation2(board))
        S25FL_writeBinary(&board->s25fl, path, uint32_t(address));
    else
        W25Q_writeBinary(&board->w25q, path, uint32_t(address));
    TOLV_ADFPGA_disableFlashLink(board);
}

void flashRead(DigitizerBoard* board, int address, int n)
{
    printd("Read FPGA config flash address %d, %d bytes\n", address, n);
    // Returns before the link is enabled. It also guards the cast below, where a count of -1 would
    // become 4294967295 bytes.
    if (n <= 0)
        return;
    const char* path = tolv_path(TOLV_PATH_FPGA_FLASH_READ);
    TOLV_ADFPGA_enableFlashLink(board);
    if (generation2(board))
        S25FL_readBinary(&board->s25fl, path, uint32_t(address), uint32_t(n));
    else
        W25Q_readBinary(&board->w25q, path, uint32_t(address), uint32_t(n));
    TOLV_ADFPGA_disableFlashLink(board);
}

void flashId(DigitizerBoard* board)
{
    printd("Read FPGA config flash manufacturer and device ID\n");
    uint8_t manufacturer = 0, device = 0;
    TOLV_ADFPGA_enableFlashLink(board);
    if (generation2(board)) {
        S25FL_readId(&board->s25fl, &manufacturer, &device);
        printd("Manufacturer ID: 0x%02X, device ID: 0x%02X\n", manufacturer, device);
        // Reference values for two flash types, printed for the operator to compare by eye; the
        // code does not check the ID read against them.
        printd("S25FL256S: 0x01 0x02\n");
        printd("S25FL256L: 0x01 0x60\n");
    } else {
        W25Q_readId(&board->w25q, &manufacturer, &device);
        printd("Manufacturer ID 0x%02X, device ID 0x%02X\n", manufacturer, device);
    }
    TOLV_ADFPGA_disableFlashLink(board);
}

// Reached through the default case of key1() and key2(), so a key handled there never gets here.
// Key 0 does not arrive either, since run() ends on it.
void commonKey(DigitizerBoard* board, const Command& c)
{
    switch (c.key) {
    case 7:
        printd("Set shift register bit %d value %d\n", c.x, c.y);
        // A negative bit number is ignored, as the cast to uint32_t would turn it into a huge one.
        // A y other than 0 sets the bit.
        if (c.x >= 0) {
            if (c.y)
                SRI_setBit(&board->sri, uint32_t(c.x));
            else
                SRI_clearBit(&board->sri, uint32_t(c.x));
        }
        break;
    case 8: {
        printd("Get PISO shift register value\n");
        SRO_getValue64(&board->sro);
        // The register is read twice and only the second value is shown.
        const uint64_t v = SRO_getValue64(&board->sro);
        // Prints the low eight bits, highest first: 0xA5 appears as 10100101. Higher bits of the
        // 64-bit value are not shown.
        printd("MSB...LSB: %d%d%d%d%d%d%d%d\n", int(v >> 7 & 1), int(v >> 6 & 1), int(v >> 5 & 1), int(v >> 4 & 1),
               int(v >> 3 & 1), int(v >> 2 & 1), int(v >> 1 & 1), int(v & 1));
        break;
    }
    case 9:
        sendText(board, c.text);
        break;
    case 10:
        receive(board, c.x);
        break;
    case 11:
        flashErase(board);
        break;
    case 12:
        flashWrite(board, c.x);
        break;
    case 13:
        flashRead(board, c.x, c.y);
        break;
    case 14:
        flashId(board);
        break;
    case 15:
        printd("Select active flash %s\n", c.x ? "B" : "A");
        // An x other than 0 selects B. A bare "15" parses as x = 0 and so selects A.
        board->flashSelectB = c.x ? 1 : 0;
        TOLV_ADFPGA_disableFlashLink(board);
        break;
    case 16:
        printd("Update FPGA configuration (/velmora/fpga/...)\n");
        TOLV_ADFPGA_updateFpgaConfig(board, tolv_path(TOLV_PATH_FPGA_CONFIG_IMAGE),
                                     tolv_path(TOLV_PATH_FPGA_SOFTCORE_IMAGE));
        break;
    case 17:
        printd("Frequency counter test\n");
        TOLV_ADFPGA_countFrequency(board, nullptr);
        break;
    case 18:
        printd("Reset FPGA\n");
        pulse(board, TOLV_ADFPGA_SRI_FPGA_RESET, RESET_PULSE_US);
        break;
    case 19:
        spiTest(board, c.x);
        break;
    case 20: {
        ZrFrequency a{}, b{};
        TOLV_ADFPGA_countFrequencyAdc(board, &a, &b);
        break;
    }
    // Unknown numbers and the -1 of a line without a number end here without effect.
    default:
        break;
    }
}

// ---- generation 1

void key1(DigitizerBoard* board, const Command& c)
{
    Ad9512Chip* clock = &board->ad9512;
    switch (c.key) {
    case 1:
        printd("Set AD9512 -> ADC clock divider %d\n", c.x);
        AD9512_setDivideRatio(clock, 1, uint32_t(c.x));
        AD9512_update(clock);
        break;
    case 2:
        printd("Set AD9512 -> ADC clock level %d\n", c.x);
        AD9512_setLevel(clock, 1, uint32_t(c.x));
        AD9512_update(clock);
        break;
    case 3:
        printd("Set AD9512 -> FPGA clock divider %d\n", c.x);
        AD9512_setDivideRatio(clock, 2, uint32_t(c.x));
        AD9512_update(clock);
        break;
    case 4:
        printd("Set AD9512 -> FPGA clock level %d\n", c.x);
        AD9512_setLevel(clock, 2, uint32_t(c.x));
        AD9512_update(clock);
        break;
    case 5:
        printd("Set AD9512 clock source %d\n", c.x);
        AD9512_setClockInput(clock, uint32_t(c.x));
        AD9512_update(clock);
        break;
    case 6:
        printd("Set AD9268 test mode %d\n", c.x);
        AD9268_setTestMode(&board->ad9268, uint32_t(c.x));
        break;
    default:
        commonKey(board, c);
        break;
    }
}

// ---- generation 2

void outputMode(DigitizerBoard* board, int x)
{
    switch (x) {
    case 0:
        printd("Set AD9467_A and B output mode 2's complement\n");
        bothAdcs(board, [](Ad9467Chip* adc) { AD9467_setOutputMode2Complement(adc); });
        break;
    case 1:
        printd("Set AD9467_A and B output mode offset binary\n");
        bothAdcs(board, [](Ad9467Chip* adc) { AD9467_setOutputModeOffsetBinary(adc); });
        break;
    case 2:
        printd("Set AD9467_A and B output invert\n");
        bothAdcs(board, [](Ad9467Chip* adc) { AD9467_setOutputModeInvert(adc); });
        break;
    case 3:
        printd("Set AD9467_A and B output disable\n");
        bothAdcs(board, [](Ad9467Chip* adc) { AD9467_setOutputModeDisable(adc); });
        break;
    default:
        break;
    }
}

void selftests(DigitizerBoard* board, int x)
{
    // A bare "22" parses as x = 0 and runs the test once.
    const int times = x < 1 ? 1 : x;
    printd("Running Selftest %d times\n", times);
    for (int i = 0; i < times; i++) {
        const int r = TOLV_ADFPGA_2_selftest(board);
        printd("test %04d ret: %d\n", i, r);
        // The first failure ends the series after its return code was printed, so the line below
        // appears only when each run returned 0. With x = 3 and a failure in the second run, the
        // output stops after test 0001.
        if (r != 0)
            return;
    }
    printd("Selftest passed %d times! :)\n", times);
}

void flashDebug(DigitizerBoard* board)
{
    printd("Read and print Flash\n");
    uint8_t bytes[FLASH_DEBUG_BYTES] = {};
    TOLV_ADFPGA_enableFlashLink(board);
    S25FL_readData(&board->s25fl, 0, bytes, FLASH_DEBUG_BYTES);
    // The link is closed before the printing, so it is not held during the slow output of 256
    // lines.
    TOLV_ADFPGA_disableFlashLink(board);
    // Four bytes to a line. FLASH_DEBUG_BYTES must stay a multiple of 4, or the last line would
    // read past the buffer.
    for (uint32_t i = 0; i < FLASH_DEBUG_BYTES; i += 4)
        printd("%02X%02X%02X%02X\n", bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]);
}

// Generation 2 keys: 1 to 6 and 21 to 31 are handled here, and the rest goes on to commonKey().
// LTC6950 register work goes through ltc6950Write() and settings common to both converters through
// bothAdcs(), which keeps the write bit and the selection paired.
void key2(DigitizerBoard* board, const Command& c)
{
    Ltc6950Chip* pll = &board->ltc6950;
    switch (c.key) {
    case 1:
        printd("Synchronizing LT6950 outputs\n");
        pulse(board, TOLV_ADFPGA_SRI_LTC6950_SYNC, SYNC_PULSE_US);
        break;
    case 2:
        ltc6950Write(board, [&] { LTC6950_init(pll, LTC6950_SLAVE, 0); });
        break;
    case 3:
        // The choice is made inside the bracket, so an x other than 0 or 1 still moves the write
        // bit but sends nothing to the chip.
        ltc6950Write(board, [&] {
            if (c.x == 0) {
                printd("LTC6950 force CP sink current\n");
                LTC6950_CP_sink(pll);
            } else if (c.x == 1) {
                printd("LTC6950 force CP source current\n");
                LTC6950_CP_source(pll);
            }
        });
        break;
    case 4:
        printd("AD9467_A and B soft reset\n");
        bothAdcs(board, [](Ad9467Chip* adc) { AD9467_softReset(adc); });
        break;
    case 5:
        outputMode(board, c.x);
        break;
    case 6:
        // Checked before a chip is selected, since x picks the converter: 0 for A, 1 for B.
        // "6,1,3" sets test mode 3 on B only.
        if (c.x != 0 && c.x != 1)
            break;
        printd(c.x == 0 ? "Set AD9467_A test mode %d\n" : "Set AD9467_B test mode %d\n", c.y);
        ADFPGA_2_select_ADC(board, c.x == 0 ? &board->ad9467A : &board->ad9467B);
        AD9467_setTestMode(c.x == 0 ? &board->ad9467A : &board->ad9467B, uint32_t(c.y));
        ADFPGA_2_deselect_ADCs(board);
        break;
    case 21:
        printd("Read FPGA config flash Sector architecture\n");
        TOLV_ADFPGA_enableFlashLink(board);
        S25FL_readSectorArchitecture(&board->s25fl);
        TOLV_ADFPGA_disableFlashLink(board);
        break;
    case 22:
        selftests(board, c.x);
        break;
    case 23:
        // 1 enables, 0 disables and other values do nothing. A bare "23" therefore disables, which
        // is the menu's default state.
        if (c.x == 1) {
            printd("Enable ext Vref ADC_A,B \n");
            bothAdcs(board, [](Ad9467Chip* adc) { AD9467_enableExtVoltageRef(adc); });
        } else if (c.x == 0) {
            printd("Disable ext Vref ADC_A,B\n");
            bothAdcs(board, [](Ad9467Chip* adc) { AD9467_disableExtVoltageRef(adc); });
        }
        break;
    case 24:
        printd("Initializing ADC A\n");
        // Both init calls use the same slave address, so each must follow the selection of its own
        // converter.
        ADFPGA_2_select_ADC(board, &board->ad9467A);
        AD9467_init(&board->ad9467A, AD9467_SLAVE);
        printd("Initializing ADC B\n");
        ADFPGA_2_select_ADC(board, &board->ad9467B);
        AD9467_init(&board->ad9467B, AD9467_SLAVE);
        ADFPGA_2_deselect_ADCs(board);
        break;
    case 25: {
        // Cleared first, so an empty string is printed if nothing is written to it. The callee
        // gets no size: its text must fit 64 bytes with the NUL.
        char text[64] = {};
        TOLV_ADFPGA_2_getFPGATempString(board, text);
        printf("xadc_string: %s\n", text);
        break;
    }
    case 26:
        if (c.x == 1) {
            printd("Enable ADC_A,B internal VCM\n");
            bothAdcs(board, [](Ad9467Chip* adc) { AD9467_enableIntVCM(adc); });
        } else if (c.x == 0) {
            printd("Disable ADC_A,B internal VCM\n");
            bothAdcs(board, [](Ad9467Chip* adc) { AD9467_disableIntVCM(adc); });
        }
        break;
    case 27: {
        // Start at 0 because both values are printed whatever err says.
        float a = 0, b = 0;
        const int err = TOLV_ADFPGA_2_getMeanAmplitude(board, &a, &b);
        printd("meanA = %f, meanB = %f, err = %d\n", double(a), double(b), err);
        break;
    }
    case 28:
        printd("LTC6950 init debug\n");
        ltc6950Write(board, [&] { LTC6950_init_debug(pll, LTC6950_SLAVE, 0); });
        break;
    case 29:
        flashDebug(board);
        break;
    case 30:
        printd("LTC6950 set R div: %d\n", c.x);
        ltc6950Write(board, [&] { LTC6950_set_R_div(pll, uint32_t(c.x)); });
        break;
    case 31:
        printd("S25FL_init\n");
        TOLV_ADFPGA_enableFlashLink(board);
        S25FL_init(&board->s25fl, FLASH_TX_SLAVE, FLASH_RX_SLAVE);
        TOLV_ADFPGA_disableFlashLink(board);
        break;
    default:
        commonKey(board, c);
        break;
    }
}

// Returns 0 when the parser may run. The sample buffers are checked before the task guard, so a
// record lacking either one gets -241 whether or not a task runs.
int refusal(DigitizerBoard* board)
{
    if (!board->tdBufA || !board->tdBufB)
        return NOT_ON_BOARD;
    return TOLV_ADFPGA_guardTask(board) != 0 ? BUSY : 0;
}

// The loop shared by both generations, which hand in their menu, title and key handler. Title and
// menu are printed again before each command, and commands run one at a time in the calling
// thread.
int run(DigitizerBoard* board, std::span<const MenuPart> menu, void (*title)(), void (*key)(DigitizerBoard*, const Command&))
{
    if (int r = refusal(board))
        return r;
    // Made only after the refusal check, so a refused call does not claim the console input. It
    // lives until the function returns and so spans each line read, including those taken by
    // spiTest().
    ConsoleInputClaim claim;
    char line[LINE_SIZE];
    for (;;) {
        title();
        printMenu(menu);
        if (!readCommandLine(line))
            return 0;
        const Command c = parse(line);
        // The line must start with the number 0: "0" and "0,5" both leave, while an empty line or
        // a word gives -1 and stays in the loop.
        if (c.key == 0) {
            printd("Exit test parser\n");
            return 0;
        }
        key(board, c);
    }
}

// ---- the production test (generation 2), all on standard output

constexpr uint32_t LOCK_SETTLE_US = 100000;
constexpr uint32_t LOCK_POLL_US = 1000;
constexpr int LOCK_POLLS = 100;
constexpr uint32_t BOOT_WAIT_US = 2000000;
constexpr uint32_t ADC_SAMPLES = 1024;
// Millivolts at full scale: a sample of 0x8000 is 0 mV and 0x0000 is -1250 mV, so one count is
// about 0.038 mV.
constexpr double ADC_MV = 1250.0;
constexpr double MEAN_LIMIT_MV = 6.0;
// The noise has a lower limit too, so a channel that delivers a constant value fails. In counts
// the band runs from about 2.6 to 5.8.
constexpr double STD_MIN_MV = 0.1;
constexpr double STD_MAX_MV = 0.22;
constexpr uint32_t TRIGGER_SAMPLES = 1000;
constexpr uint32_t TRIGGER_OFFSET = 100;
constexpr uint32_t TRIGGER_POLL_US = 10000;
// Long enough for at least three edges of a 1 Hz signal, where two are needed to measure a period.
constexpr double TRIGGER_SECONDS = 3.6;
constexpr double PERIOD_MIN_S = 0.6;
constexpr double PERIOD_MAX_S = 1.5;
constexpr uint32_t SLEEP_STEP_US = 1000000;

// Atomic because it is meant to be set while the production test sits in its closing wait. The
// test never resets it: once true, later tests do not wait until false is passed again.
std::atomic<bool> productionStop{false};

double seconds()
{
    return double(platform_clock_ns()) * 1e-9;
}

void hashLine()
{
    printf("%s\n", std::string(80, '#').c_str());
}

void dashLine()
{
    printf("%s\n", std::string(80, '-').c_str());
}

// Hands its argument back, so a caller can print the result and add it to the total in one
// expression.
bool verdict(bool passed)
{
    printf("%s\n", passed ? "PASSED" : "FAILED");
    return passed;
}

// Polls for the LTC6950 lock after a change of reference. The fixed 100 ms come first, then up to
// 100 looks 1 ms apart, so a missing lock is reported after about 200 ms.
bool lockWithin(DigitizerBoard* board)
{
    zrstuff_delay_us(LOCK_SETTLE_US);
    for (int i = 0; i < LOCK_POLLS; i++) {
        if (TOLV_ADFPGA_2_isRefLocked(board))
            return verdict(true);
        zrstuff_delay_us(LOCK_POLL_US);
    }
    printf("ERROR LTC6950 locking timed out\n");
    return verdict(false);
}

void bootFpga(DigitizerBoard* board)
{
    printf("Booting FPGA\n");
    // The FPGA is held in reset while the clock outputs are synchronised and both converters
    // initialised, and released only then, so it starts with its clock and data sources already
    // set up.
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    pulse(board, TOLV_ADFPGA_SRI_LTC6950_SYNC, SYNC_PULSE_US);
    zrstuff_delay_us(SYNC_PULSE_US);
    ADFPGA_2_select_ADC(board, &board->ad9467A);
    AD9467_init(&board->ad9467A, AD9467_SLAVE);
    ADFPGA_2_select_ADC(board, &board->ad9467B);
    AD9467_init(&board->ad9467B, AD9467_SLAVE);
    ADFPGA_2_deselect_ADCs(board);
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    printf("Waiting for FPGA configuration and boot\n");
    zrstuff_delay_us(BOOT_WAIT_US);
    // Nothing is measured in this step: PASSED marks the end of the two-second wait. The self test
    // that follows is the one that exercises the FPGA.
    verdict(true);
}

struct AdcStatistics {
    double mean, min, max, std;
};

// Mean, extremes and standard deviation in millivolts, found in one pass. Samples are offset
// binary, scaled to -1 up to just below 1: 0x8001 gives 1/32768, or about 0.038 mV. With n = 0 the
// four values are 0, which checkChannel() then fails for too low a deviation.
AdcStatistics statistics(const uint16_t* samples, uint32_t n)
{
    // lo and hi start far outside the scaled range, so the first sample replaces both.
    double sum = 0, squares = 0, lo = 1e9, hi = -1e9;
    for (uint32_t i = 0; i < n; i++) {
        const double v = (double(samples[i]) - 0x8000) / 32768.0;
        sum += v;
        squares += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double mean = n ? sum / n : 0.0;
    const double variance = n ? squares / n - mean * mean : 0.0;
    return {mean * ADC_MV, (n ? lo : 0.0) * ADC_MV, (n ? hi : 0.0) * ADC_MV,
            std::sqrt(std::max(0.0, variance)) * ADC_MV};
}

// Both limits are tested even if the first fails, so the operator sees each error of the channel.
// Values exactly on a limit pass.
bool checkChannel(const AdcStatistics& s, char channel)
{
    printf("mean_%c = %+3.2f, min_%c = %+3.2f, max_%c = %+3.2f, std_%c = %3.2f mV\n", channel, s.mean, channel, s.min,
           channel, s.max, channel, s.std);
    bool ok = true;
    if (std::fabs(s.mean) > MEAN_LIMIT_MV) {
        printf("ERROR: mean_%c out of range (> 6.0)\n", channel);
        ok = false;
    }
    if (s.std > STD_MAX_MV || s.std < STD_MIN_MV) {
        printf("ERROR: std_%c out of range (> 0.22 || < 0.1)\n", channel);
        ok = false;
    }
    return ok;
}

bool adcInputs(DigitizerBoard* board)
{
    printf("Testing ADC inputs\n");
    TOLV_ADFPGA_setTdSamplesCount(board, ADC_SAMPLES);
    for (int k = 0; k < 2; k++) {
        if (TOLV_ADFPGA_captureTdSamples(board) != 0)
            printf("ERROR in TOLV_ADFPGA_captureTdSamples()\n");
    }
    // At most the number asked for is evaluated, even if the board reports more received.
    const uint32_t nA = std::min(board->tdReceivedA, ADC_SAMPLES), nB = std::min(board->tdReceivedB, ADC_SAMPLES);
    // Both results are worked out before they are combined; a && directly between the calls would
    // skip channel b's report when a fails.
    const bool a = checkChannel(statistics(board->tdBufA, nA), 'a');
    const bool b = checkChannel(statistics(board->tdBufB, nB), 'b');
    return verdict(a && b);
}

// The status task has cleared its bits and ends: joined before the next arming.
void armTrigger(DigitizerBoard* board)
{
    TOLV_ADFPGA_waitComplete(board);
    if (TOLV_ADFPGA_captureFvstSamples(board) != 0)
        printf("error in TOLV_ADFPGA_captureFvstSamples\n");
}

// Sets both FVST channels alike, with an external trigger on the negative edge, then arms, polls
// and rearms for 3.6 s and checks the time between successive triggers. It ends by aborting the
// capture still armed.
bool triggerInput(DigitizerBoard* board)
{
    printf("Testing Trigger input (expecting 1Hz trigger input)\n");
    TOLV_ADFPGA_enableFvst(board);
    TOLV_ADFPGA_setFvstASamplesCount(board, TRIGGER_SAMPLES);
    TOLV_ADFPGA_setFvstBSamplesCount(board, TRIGGER_SAMPLES);
    TOLV_ADFPGA_setFvstADivider(board, 1);
    TOLV_ADFPGA_setFvstBDivider(board, 1);
    TOLV_ADFPGA_setTriggerModeNegative(board);
    TOLV_ADFPGA_setTriggerOffsetA(board, TRIGGER_OFFSET);
    TOLV_ADFPGA_setTriggerOffsetB(board, TRIGGER_OFFSET);
    TOLV_ADFPGA_setTriggerSourceExternal(board);
    TOLV_ADFPGA_disableContinousCapture(board);
    const double start = seconds();
    armTrigger(board);
    int events = 0;
    double last = 0;
    while (seconds() - start < TRIGGER_SECONDS) {
        zrstuff_delay_us(TRIGGER_POLL_US);
        // The bit stays set while the armed capture waits, so a cleared bit counts as a trigger.
        // Event times are thus taken up to a polling step of 10 ms or a little more late, which is
        // small against the 0.6 to 1.5 s window.
        if (TOLV_ADFPGA_statusCondition(board) & TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG)
            continue;
        const double now = seconds();
        printf("triggered! ");
        events++;
        // The first event has no predecessor and only sets last. Triggers at 0.4, 1.4 and 2.4 s
        // give two periods of 1.0 s, which pass.
        if (events >= 2) {
            const double period = now - last;
            printf("period: %.4fs", period);
            if (period < PERIOD_MIN_S || period > PERIOD_MAX_S) {
                printf("\nError: trigger period out of range (< 0.6 || > 1.5s)\n");
                printf("t_passed_sec: %.1f, number of trigger events: %d\n", now - start, events);
                // A period out of range ends the test at once, so the board is stopped here as
                // well as on the normal way out.
                TOLV_ADFPGA_abort(board);
                return false;
            }
        }
        printf("\n");
        last = now;
        // Each arming catches one trigger, so without this the next edge would go unseen.
        armTrigger(board);
    }
    printf("t_passed_sec: %.1f, number of trigger events: %d\n", seconds() - start, events);
    TOLV_ADFPGA_abort(board);
    // A missing signal shows up here, since the range check above needs two events to run at all.
    if (events < 2) {
        printf("Error: too few trigger events.\n");
        return false;
    }
    return true;
}

}  // namespace

void TOLV_ADFPGA_2_stopProductionTest(bool stop)
{
    productionStop = stop;
}

// Runs each step even after a failure and collects the results in failed, so one pass reports each
// fault. The calls stand to the right of |=, which does not short-circuit. The outcome is printed,
// not returned.
void TOLV_ADFPGA_2_production_test(DigitizerBoard* board)
{
    bool failed = false;
    printf("\n\n\n\n");
    hashLine();
    printf("ADFPGA_2 Production Test Start\n");
    hashLine();

    printf("Programming Flash (Takes ca. 170 sec REV03 S25FL256S, 215 sec REV04 S25FL256L)\n");
    const double start = seconds();
    // Comes first so that the later boot and the tests after it use the newly written image.
    if (TOLV_ADFPGA_updateFpgaConfig(board, tolv_path(TOLV_PATH_FPGA_CONFIG_IMAGE),
                                     tolv_path(TOLV_PATH_FPGA_SOFTCORE_IMAGE)) != 0)
        failed = true;
    printf("t_passed_sec: %.1f\n", seconds() - start);
    dashLine();

    printf("Testing locking to external reference (Expecting 10MHz, -10dBm)\n");
    TOLV_ADFPGA_2_setRefExternal10M(board);
    failed |= !lockWithin(board);
    dashLine();

    printf("Testing locking to internal reference\n");
    // Going from external to internal leaves the board on its own reference for the boot and the
    // remaining steps.
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_REF_EXTERNAL);
    failed |= !lockWithin(board);
    dashLine();

    bootFpga(board);
    dashLine();

    printf("Selftest (SPI communication, ADC-FPGA communication)\n");
    failed |= !verdict(TOLV_ADFPGA_2_selftest(board) == 0);
    dashLine();

    failed |= !adcInputs(board);
    dashLine();

    failed |= !verdict(triggerInput(board));
    printf("\n");
    hashLine();
    printf(failed ? "ADFPGA_2 Production Test FAILED :(\n" : "ADFPGA_2 Production Test PASSED :)\n");
    hashLine();
    printf("\n");
    // stdout may be buffered, and the wait below can last indefinitely; without the flush the
    // result could stay unseen.
    fflush(stdout);
    // Keeps the function from returning until a stop is given, which is noticed within about a
    // second.
    while (!productionStop)
        zrstuff_delay_us(SLEEP_STEP_US);
}

int TOLV_ADFPGA_1_test(DigitizerBoard* board)
{
    // The title lambda captures nothing, so it converts to the plain function pointer that run()
    // takes.
    return run(board, MENU_1, [] { printd("TOLV_ADFPGA_test() - TOLV_ADFPGA test parser\n"); }, key1);
}

int TOLV_ADFPGA_2_test(DigitizerBoard* board)
{
    return run(board, MENU_2, [] { printf("TOLV_ADFPGA_2_test() - TOLV_ADFPGA test parser\n"); }, key2);
}

int TOLV_ADFPGA_test(DigitizerBoard* board)
{
    // Picks the parser by the board's version; the result is that of run(): 0, or the refusal
    // code.
    return generation2(board) ? TOLV_ADFPGA_2_test(board) : TOLV_ADFPGA_1_test(board);
}
