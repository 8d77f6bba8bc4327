// Board-3 synthesiser console test parser: a menu on standard output,
// numeric commands read through the console-input seam, and the command
// table that also serves the remote test commands.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/console_input.h"
#include "device/device_config.h"
#include "hw/analyser/tolv_is3.h"
#include "hw/analyser/tolv_is_shared.h"

namespace {
// Turns typed lines into synthesiser commands: the console loop reads a line into a buffer of this
// size, splits it into up to four numbers and hands them to one switch that acts on the board
// state. Other callers reach the same switch through the variant that can also return a value.
// Arguments are checked inside the switch cases, so both routes meet the same limits.
constexpr int LINE_BYTES = 1024;
constexpr uint32_t LAST_REGISTER_BIT = 127;

void separator(const char* end = "\n")
{
    printf(" ");
    for (int i = 0; i < 112; ++i)
        putchar('-');
    printf("%s", end);
}

void printMenu(void)
{
    // Groups with fewer than eight lines are padded with null pointers by the initialiser, and the
    // print loop skips those. The second group has four strings, so slots 4 to 7 stay null; a
    // ninth line in a group would not compile.
    static const char* const GROUPS[][8] = {
        {"TOLV_IS_3_test() - TOLV_IS test parser", "    0          Exit test parser",
         "    1,x        Set board output frequency   x = Hz (10MHz...20.4GHz)",
         "    2,x        Clear shift register bit     x = 0...55", "    3,x        Set shift register bit       x = 0...55"},
        {"    4,x        Set reference mode           x = 0 for Standard, x = 1 for LN, x = 2 for EXT_10MHz",
         "    5          Get reference lock state (10MHz)",
         "    6,x        Set reference output state   x = 0 for OFF, x = 1 for ON", "    7          Get reference output state"},
        {"    8\t       Get ADC_REF_PLL value", "    9,x,y      Set DAC_REF_PLL value        x = channel [0,1], y = value [0...16384]",
         "   10          Get DAC_REF_PLL value        x = channel [0,1]",
         "   11,x,y      Set DAC_REF_PLL mode         x = channel [0,1], y = 0 for normal, y = 1 for tristate"},
        {"   12,x        Set DDS state                x = 0 for power down, x = 1 for active",
         "   13,x        Set DDS output frequency     x = Hz [10MHz...1400MHz]",
         "   14,x        Set PFD RF PLL divider       x = divider [1..127]",
         "   15,x        Set PFD REF PLL divider      x = divider [1..127]",
         "   16,x        Set RF VCO divider           x = divider [1..127]", "   17          Get ADC_VCO value",
         "   18,x        Set loop filter POT R1 value x = 0...1000Ohm", "   19          Get loop filter POT R1 value"},
        {"   20,x        Set RF state                 x = 0 for OFF, x = 1 for ON",
         "   21,x        Set power state              x = 0 for DOWN, x = 1 for UP",
         "   22,x        Set integer mode             x = 0 for OFF, x = 1 for ON",
         "   23,x        Set modulus 95bit mode       x = 0 for OFF, x = 1 for ON"},
        {"   24,x        Set VCO divider mode         x = 0[decimal] x = 1[base2]", "   25          Get VCO divider mode",
         "   26          Print LUT"},
    };
    bool first = true;
    for (const auto& group : GROUPS) {
        if (!first)
            separator();
        first = false;
        for (const char* line : group)
            if (line)
                printf("%s\n", line);
    }
    separator("\n\n\n");
}

void line(const char* text)
{
    printf("%s\n", text);
}

// Channels of the reference DAC: 0 and 1 only.
bool dacChannel(int64_t x)
{
    if (x == 0 || x == 1)
        return true;
    line("invalid input");
    return false;
}

bool registerBit(int64_t x)
{
    // Tests the full 64-bit number before callers narrow it to 32 bits. 4294967296 would narrow to
    // bit 0 but is refused here, as is any negative number.
    return x >= 0 && uint64_t(x) <= LAST_REGISTER_BIT;
}

}  // namespace

// Runs one command and returns 0 in each case, even for an unknown command or a refused argument.
// Only the query commands pass out to is_readBack; the others leave it alone, so a caller that
// reads it must give it a start value. The fourth argument is unnamed because no command uses it.
int TOLV_IS_3_test_execute_get(SynthBoard3State* s, int64_t cmd, int64_t x, int64_t y, int64_t, int64_t* out)
{
    switch (cmd) {
    case 1: {
        line("Set board output frequency TOLV_IS_setFRACFrequency()");
        const int band = is_dutBandOf(double(x));
        s->dutBand = band;
        const ZrFrequency f = is3_freq(x);
        TOLV_IS_3_setFRACFrequency(s, &f, band);
        break;
    }
    case 2:
        printf("Clear shift register bit %d\n", int(x));
        // The echo above appears for refused bits too; the register and the preset are touched
        // only once the check passes.
        if (registerBit(x)) {
            is3_clear(s, uint32_t(x));
            TOLV_IS_3_applyPreset(s);
        }
        break;
    case 3:
        printf("Set shift register bit %d\n", int(x));
        if (registerBit(x)) {
            is3_set(s, uint32_t(x));
            TOLV_IS_3_applyPreset(s);
        }
        break;
    case 4:
        line("Set reference mode");
        // Modes other than 0, 1 and 2 match no branch and leave the reference as it was.
        if (x == 1)
            TOLV_IS_3_2A_setInternalReference100MhzPllX10(s);
        else if (x == 2)
            TOLV_IS_3_2C_setInternalReferenceEXT10Mhz(s);
        else if (x == 0)
            TOLV_IS_3_2A_setInternalReference100MhzX10(s);
        break;
    case 5:
        // Has to run before the field is read, because the printed and returned state is whatever
        // this check leaves in referenceLocked.
        TOLV_IS_3_2C_checkInternalReferencePhaseLock(s);
        printf("Get reference lock state: %d\n", int(s->referenceLocked));
        is_readBack(s->referenceLocked, out);
        break;
    case 6:
        printf("Set reference output state");
        is_onOff(x, [&] { TOLV_IS_3_enableRefOut(s); }, [&] { TOLV_IS_3_disableRefOut(s); });
        break;
    case 7: {
        // Needs a board type above 4, so type 4 reports 0 here although it does report its R1
        // value and divider mode below.
        const int v = s->boardType > 4 ? s->refOutEnabled : 0;
        printf("Get reference output state: %d\n", v);
        is_readBack(v, out);
        break;
    }
    case 8: {
        const int v = is3_read(&s->refAdc);
        printf("Get ADC_REF_PLL value: %d\n", v);
        is_readBack(v, out);
        break;
    }
    case 9:
        line("Set DAC_REF_PLL value");
        // The channel test comes first and prints its own message; an unaddressed DAC is then
        // skipped silently. The driver takes the value before the channel, the reverse of the
        // typed order: 9,1,500 passes 500, then 1.
        if (dacChannel(x) && is3_addressed(s->refDac.slave))
            AD5643_setValue(&s->refDac, uint32_t(y), uint32_t(x));
        break;
    case 10:
        // A refused channel skips the read-back, so out is left unwritten rather than set to zero.
        if (dacChannel(x)) {
            const long long v = AD5643_getValue(&s->refDac, uint32_t(x));
            printf("Get DAC_REF_PLL value: %lld\n", v);
            is_readBack(v, out);
        }
        break;
    case 11:
        line("Set DAC_REF_PLL mode");
        if (dacChannel(x) && is3_addressed(s->refDac.slave))
            AD5643_setOperatingMode(&s->refDac, uint32_t(y), uint32_t(x));
        break;
    case 12:
        line("Set DDS state");
        is_onOff(x, [&] { is3_ncoPowerUp(s); }, [&] { is3_ncoPowerDown(s); });
        break;
    case 13: {
        line("Set DDS output frequency");
        const ZrFrequency clock = is3_freq(3'000'000'000), f = is3_freq(x);
        is3_ncoOutput(s, &clock, &f);
        break;
    }
    case 14:
        line("Set PFD RF PLL divider");
        TOLV_IS_3_2C_setPfdFeedbackDivider(s, uint32_t(x));
        break;
    case 15:
        line("Set PFD REF PLL divider");
        TOLV_IS_3_2C_setPfdDdsDivider(s, uint32_t(x));
        break;
    case 16:
        line("RF VCO divider  ");
        TOLV_IS_3_2C_setRfVcoDivider(s, uint32_t(x));
        break;
    case 17: {
        const int v = is3_read(&s->vcoAdc);
        printf("Get ADC_VCO value: %d\n", v);
        is_readBack(v, out);
        break;
    }
    case 18:
        line("Set loop filter POT R1 value");
        TOLV_IS_3_2D_setResistancePllPotentiometer(s, uint32_t(x));
        break;
    case 19: {
        const int v = s->boardType >= 4 ? s->loopResistorR1 : 0;
        printf("Get loop filter POT R1 value: %d Ohm\n", v);
        is_readBack(v, out);
        break;
    }
    case 20:
        line("Set RF state");
        is_onOff(x, [&] { TOLV_IS_3_2A_enableRf(s); }, [&] { TOLV_IS_3_2A_disableRf(s); });
        break;
    case 21:
        line("Set Power state");
        is_onOff(x, [&] { TOLV_IS_3_powerUp(s); }, [&] { TOLV_IS_3_fullPowerDown(s); });
        break;
    case 22:
        line(" Set Integer mode");
        is_onOff(x, [&] { TOLV_IS_3_enableIntegerMode(s); }, [&] { TOLV_IS_3_disableIntegerMode(s); });
        break;
    case 23:
        line("Set modulus 95bit mode");
        if (is3_addressed(s->nco.slave))
            is_onOff(x, [&] { AD9164_setMode95Bits(&s->nco); }, [&] { AD9164_setModeNormal(&s->nco); });
        break;
    case 24:
        line("Set VCO divider mode");
        if (s->boardType >= 4)
            is_onOff(x, [&] { s->vcoDividerBase2 = 1; }, [&] { s->vcoDividerBase2 = 0; });
        break;
    case 25: {
        // Boards below type 4 report base 2 whatever the field holds, in line with command 24,
        // which leaves the field unchanged on them.
        const int v = s->boardType >= 4 ? s->vcoDividerBase2 : 1;
        printf("Get VCO divider mode: %d\n", v);
        is_readBack(v, out);
        break;
    }
    case 26:
        TOLV_IS_3_2C_printLUT(s);
        break;
    default:
        break;
    }
    return 0;
}

int TOLV_IS_3_test_execute(SynthBoard3State* s, int64_t cmd, int64_t x, int64_t y, int64_t z)
{
    // With a null destination, query results are meant for the printout only.
    TOLV_IS_3_test_execute_get(s, cmd, x, y, z, nullptr);
    return 0;
}

int TOLV_IS_3_test(SynthBoard3State* s)
{
    if (!device_config_usesTOLV_IS_3x())
        return 0;
    // Taken after the device test and alive until the function returns, so it spans each read in
    // the loop.
    ConsoleInputClaim claim;
    long long cmd = 0, x = 0, y = 0, z = 0;
    char text[LINE_BYTES];
    for (;;) {
        printMenu();
        // Pushes the menu out before the read waits for input, since redirected output may sit in
        // the stdio buffer.
        fflush(stdout);
        // The end of the input (or a read error) ends the parser.
        if (console_input_readLine(text, sizeof text) < 0)
            return 0;
        sscanf(text, "%lld,%lld,%lld,%lld", &cmd, &x, &y, &z);
        if (cmd == 0)
            return 0;
        TOLV_IS_3_test_execute(s, cmd, x, y, z);
    }
}
