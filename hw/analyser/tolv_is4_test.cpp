// Board-4 synthesiser console test parser: a menu through the debug
// printer, numeric commands read through the console-input seam, and the
// command table that also serves the remote test commands.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "core/console_input.h"
#include "core/zrdebug.h"
#include "hw/analyser/tolv_is4.h"
#include "hw/analyser/tolv_is_shared.h"

namespace {
constexpr int LINE_BYTES = 1024;
// registerBit enforces this limit; the 0...55 in the menu is text only.
constexpr int64_t LAST_REGISTER_BIT = 127;

// The menu: each group ends with a separator line.
const char* const MENU[] = {
    "TOLV_IS_4_test() - TOLV_IS_4 test parser\n",
    "    0          Exit test parser\n",
    "    1,x        Set board output frequency   x = Hz (10MHz...22GHz)\n",
    "    2,x        Clear shift register bit     x = 0...55\n",
    "    3,x        Set shift register bit       x = 0...55\n",
    nullptr,
    "    4,x        Set reference mode           x = 0 for Standard, x = 1 for LN, x = 2 for EXT_10MHz\n",
    "    5          Get reference lock state (10MHz)\n",
    "    6,x        Set reference output state   x = 0 for OFF, x = 1 for ON\n",
    "    7          Get reference output state\n",
    nullptr,
    "    8\t       Get ADC_REF_PLL value\n",
    "    9,x,y      Set DAC_REF_PLL value        x = channel [0,1], y = value [0...16384]\n",
    "   10          Get DAC_REF_PLL value        x = channel [0,1]\n",
    "   11,x,y      Set DAC_REF_PLL mode         x = channel [0,1], y = 0 for normal, y = 1 for tristate\n",
    nullptr,
    "   12,x        Set DDS state                x = 0 for power down, x = 1 for active\n",
    "   13,x        Set DDS output frequency     x = Hz [10MHz...1400MHz]\n",
    "   14,x        Set PFD RF PLL divider       x = divider [1..127]\n",
    "   15,x        Set PFD REF PLL divider      x = divider [1..127]\n",
    "   16,x        Set LMX divider              x = divider [1..127]\n",
    "   17,x        Enable LMX Tune Source       x = 0 for PFD, x = 1 for CP (auto calibration)\n",
    "   18          Get LMX locking state\n",
    "   19          Get ADC_VCO value\n",
    "   20,x        Set loop filter POT R1 value x = 0...1000Ohm\n",
    "   21          Get loop filter POT R1 value\n",
    nullptr,
    "   22,x        Set RF state                 x = 0 for OFF, x = 1 for ON\n",
    "   23,x        Set power state              x = 0 for DOWN, x = 1 for UP\n",
    "   24,x        Set integer mode             x = 0 for OFF, x = 1 for ON\n",
    "   25,x        Set modulus 95bit mode       x = 0 for OFF, x = 1 for ON\n",
    nullptr,
    "   26,x        Set LF output attenuator     x = attenuation [0..63] (0.5dB steps)\n",
    "   27          Get LF output attenuator\n",
    "   28,x        Set HF output attenuator     x = attenuation [0..63] (0.5dB steps)\n",
    "   29          Get HF output attenuator\n",
    nullptr,
    "   30          Print LUT\n",
    nullptr,
    "   31          Select HF Filter             x = 1 for LOW, x = 2 for MLOW, x = 3 for MHIGH, x = 4 for HIGH\n",
    "   32          Select LMX PFD Source        x = 1 for REF, x = 2 for DDS\n",
    "   33          Select LF Output             x = 1 for VCO, x = 2 for DDS\n",
    "   34          Select HF Output\n",
    nullptr,
    "   35          Select Ref Source            x = 1 for Standard, x = 2 for LN, x = 3 for EXT\n",
    "   36          Set 100MHz Enable            x = 0 for OFF, x = 1 for ON\n",
    "   37          Set LN 10MHz Enable          x = 0 for OFF, x = 1 for ON\n",
    nullptr,
    "   38          Read Temperature Sensor\n",
    "   45          [temp] test algorithm\n",
    "   46          [temp] set R1 for loop       x = ohm for R1\n",
    nullptr,
};

// One separator string serves each nullptr entry of MENU: a space, 112 dashes at indices 1 to 112,
// a newline at 113 and the terminator at 114. Changing the dash count means moving the last two
// indices and checking the array size.
void printMenu(void)
{
    char separator[116];
    separator[0] = ' ';
    for (int i = 1; i <= 112; ++i)
        separator[i] = '-';
    separator[113] = '\n';
    separator[114] = '\0';
    for (const char* line : MENU)
        printd("%s", line ? line : separator);
    printd("\n\n");
}

// A parsed field as a whole number; what no 64-bit number holds is 0.
int64_t whole(double v)
{
    // Converting a double outside the 64-bit range is undefined in C++, so the bound of 9.2e18
    // sits just below 2^63. The fraction is cut toward zero: 12.9 gives 12 and -0.5 gives 0. NaN
    // and infinity give 0 as well, which as a command number ends the parser.
    return std::isfinite(v) && std::fabs(v) < 9.2e18 ? int64_t(v) : 0;
}

// Channels of the reference DAC: 0 and 1 only.
bool dacChannel(int64_t x)
{
    if (x == 0 || x == 1)
        return true;
    printd("invalid input\n");
    return false;
}

void registerBit(SynthBoard4State* s, int64_t x, bool set)
{
    // The message comes before the range test, so a rejected bit number is printed too.
    printd(set ? "Set shift register bit %d\n" : "Clear shift register bit %d\n", int(x));
    // The test is made on the signed 64-bit value, before the cast: -1 would otherwise become
    // 4294967295. Nothing is changed and no preset is applied for a bit out of range.
    if (x < 0 || x > LAST_REGISTER_BIT)
        return;
    set ? is4_set(s, uint32_t(x)) : is4_clear(s, uint32_t(x));
    TOLV_IS_4_applyPreset(s);
}

// Pairs the text to print with the function to run, for pick and enable below. The action is a
// plain function pointer, so a lambda that captures cannot be used here.
struct Choice {
    const char* name;
    int (*action)(SynthBoard4State*);
};

// x = 1 .. n picks the choice; any other x prints the last choice's name
// and runs its action only when x is n.
void pick(SynthBoard4State* s, const char* format, int64_t x, std::initializer_list<Choice> choices)
{
    // The list must not be empty, since its last entry is taken before x is looked at. With the
    // four HF filters, x = 2 takes index 1 and runs MLOW, while x = 7 prints HIGH and runs
    // nothing. The format must hold exactly one %s, for the name.
    const Choice* last = choices.end() - 1;
    const int64_t n = int64_t(choices.size());
    const Choice& c = x >= 1 && x <= n ? choices.begin()[x - 1] : *last;
    printd(format, c.name);
    if (x >= 1 && x <= n)
        c.action(s);
}

// x non-zero prints "on", and x = 1 runs it; x = 0 prints and runs "off".
void enable(SynthBoard4State* s, const char* format, int64_t x, Choice on, Choice off)
{
    // The printed name follows "non-zero" but the action follows "exactly 1": x = 2 prints the
    // "on" name and leaves the hardware alone.
    printd(format, x != 0 ? on.name : off.name);
    if (x == 1)
        on.action(s);
    else if (x == 0)
        off.action(s);
}
}  // namespace

// Results leave through out, and only commands 5, 7, 8, 10, 19, 21 and 38 hand one over; the
// others just print or act, so a caller should preset the value. The return is 0 in every case,
// unknown commands included, and the fourth argument is not used.
int TOLV_IS_4_test_execute_get(SynthBoard4State* s, int64_t cmd, int64_t x, int64_t y, int64_t, int64_t* out)
{
    switch (cmd) {
    case 1: {
        printd("Set board output frequency TOLV_IS_4_setFRACFrequency()\n");
        // The band is derived from the requested frequency and kept in the state, because powerUp
        // later passes dutBand to setFrequency.
        const int band = is_dutBandOf(double(x));
        s->dutBand = band;
        const ZrFrequency f = is4_freq(x);
        TOLV_IS_4_setFRACFrequency(s, &f, band);
        break;
    }
    case 2:
    case 3:
        registerBit(s, x, cmd == 3);
        break;
    case 4:
        printd("Set reference mode\n");
        // These numbers are not those of referenceMode: x = 0 leads to mode 1, x = 1 to mode 3 and
        // x = 2 to mode 4. The last two run unforced, so asking for the mode already recorded
        // changes nothing. Any other x only prints the heading.
        if (x == 1)
            TOLV_IS_4_2A_setInternalReference100MhzPllX10(s);
        else if (x == 2)
            TOLV_IS_4_2C_setInternalReferenceEXT10Mhz(s);
        else if (x == 0)
            TOLV_IS_4_2A_setInternalReference100MhzX10(s);
        break;
    case 5:
        // The check runs first so that referenceLocked is fresh when it is printed and handed
        // back. It runs in any reference mode, unlike isInternalReferencePhaseLocked, which
        // measures only in modes 3 and 4.
        TOLV_IS_4_2C_checkInternalReferencePhaseLock(s);
        printd("Get reference lock state: %d\n", int(s->referenceLocked));
        is_readBack(int64_t(uint64_t(s->referenceLocked)), out);
        break;
    case 6:
        printd("Set reference output state");
        is_onOff(x, [&] { TOLV_IS_4_enableRefOut(s); }, [&] { TOLV_IS_4_disableRefOut(s); });
        break;
    case 7:
        printd("Get reference output state: %d\n", int(s->refOutEnabled));
        is_readBack(int64_t(int8_t(s->refOutEnabled)), out);
        break;
    case 8: {
        // One reading serves both the print and the result, so the two agree.
        const int v = is4_read(&s->refAdc);
        printd("Get ADC_REF_PLL value: %d\n", v);
        is_readBack(v, out);
        break;
    }
    case 9:
        printd("Set DAC_REF_PLL value\n");
        // The command gives channel then value, the driver takes value then channel, hence the
        // swapped y and x. The channel is tested first, so a wrong one is reported even when the
        // DAC has no bus address.
        if (dacChannel(x) && is4_addressed(s->refDac.slave))
            AD5643_setValue(&s->refDac, uint32_t(y), uint32_t(x));
        break;
    case 10:
        // Here the channel is tested before the heading, so a wrong one prints only "invalid
        // input" and out is left untouched.
        if (!dacChannel(x))
            break;
        printd("Get DAC_REF_PLL value: %lld\n", (long long)AD5643_getValue(&s->refDac, uint32_t(x)));
        is_readBack(int64_t(uint64_t(AD5643_getValue(&s->refDac, uint32_t(x)))), out);
        break;
    case 11:
        printd("Set DAC_REF_PLL mode\n");
        if (dacChannel(x) && is4_addressed(s->refDac.slave))
            AD5643_setOperatingMode(&s->refDac, uint32_t(y), uint32_t(x));
        break;
    case 12:
        printd("Set DDS state\n");
        // The heading appears either way; without a bus address the NCO is not touched.
        if (is4_addressed(s->nco.slave))
            is_onOff(x, [&] { AD9164_powerUpNco(&s->nco); }, [&] { AD9164_powerDown(&s->nco); });
        break;
    case 13: {
        // The division is for the print alone; the frequency itself is built from the whole number
        // of Hz.
        printd("Set DDS output frequency (%.6fMHz)\n", double(x) / 1e6);
        const ZrFrequency f = is4_freq(x);
        is4_ncoOutput(s, &f);
        break;
    }
    case 14:
        printd("Set PFD RF PLL divider\n");
        // The setter receives the low 32 bits of x, here and in commands 15, 16 and 20. The ranges
        // in the menu are text only, so any limit has to come from the setters.
        TOLV_IS_4_2C_setPfdFeedbackDivider(s, uint32_t(x));
        break;
    case 15:
        printd("Set PFD REF PLL divider\n");
        TOLV_IS_4_2C_setPfdDdsDivider(s, uint32_t(x));
        break;
    case 16:
        printd("LMX divider\n");
        TOLV_IS_4_2C_setRfVcoDivider(s, uint32_t(x));
        break;
    case 17:
        // x = 1 selects CP and x = 0 selects PFD; enable treats CP as the "on" choice.
        enable(s, "LMX tune source: %s\n", x, {"CP", TOLV_IS_4_selectVCOTune_CP}, {"PFD", TOLV_IS_4_selectVCOTune_PFD});
        break;
    case 18:
        // Printed only; a remote caller gets no value back from this command, nor from 27 and 29.
        printd("Get LMX locking state: %d\n", LMX2820_getLockDetect(&s->synth));
        break;
    case 19: {
        const int v = is4_read(&s->vcoAdc);
        printd("Get ADC_VCO value: %d\n", v);
        is_readBack(v, out);
        break;
    }
    case 20:
        printd("Set loop filter POT R1 value\n");
        TOLV_IS_4_setResistancePllPotentiometer(s, uint32_t(x));
        break;
    case 21:
        // The value comes from the state, not from a reading of the potentiometer.
        printd("Get loop filter POT R1 value: %d Ohm\n", int(s->loopResistorR1));
        is_readBack(s->loopResistorR1, out);
        break;
    case 22:
        printd("Set RF state\n");
        is_onOff(x, [&] { TOLV_IS_4_2A_enableRf(s); }, [&] { TOLV_IS_4_2A_disableRf(s); });
        break;
    case 23:
        printd("Set Power state\n");
        // x = 0 is the full power-down, which sets referencesOff. The next x = 1 therefore forces
        // the reference sequence, with its waits, before the stored frequency is set again.
        is_onOff(x, [&] { TOLV_IS_4_powerUp(s); }, [&] { TOLV_IS_4_fullPowerDown(s); });
        break;
    case 24:
        printd(" Set Integer mode\n");
        is_onOff(x, [&] { TOLV_IS_4_enableIntegerMode(s); }, [&] { TOLV_IS_4_disableIntegerMode(s); });
        break;
    case 25:
        printd("Set modulus 95bit mode\n");
        if (is4_addressed(s->nco.slave))
            is_onOff(x, [&] { AD9164_setMode95Bits(&s->nco); }, [&] { AD9164_setModeNormal(&s->nco); });
        break;
    case 26:
        // x counts half-dB steps, so 5 means 2.5 dB and 63 means 31.5 dB. The print shows what was
        // asked for, before the setter has run.
        printd("LF output attenuator set to %.1fdB\n", double(x) * 0.5);
        TOLV_IS_4_setLFDatt(s, double(x) * 0.5);
        break;
    case 27:
        printd("LF output attenuator: %.1fdB\n", TOLV_IS_4_getLFDatt(s));
        break;
    case 28:
        printd("HF output attenuator set to %.1fdB\n", double(x) * 0.5);
        TOLV_IS_4_setHFDatt(s, double(x) * 0.5);
        break;
    case 29:
        printd("HF output attenuator: %.1fdB\n", TOLV_IS_4_getHFDatt(s));
        break;
    case 30:
        TOLV_IS_4_printLUT(s);
        break;
    case 31:
        pick(s, "HF filter: %s\n", x,
             {{"LOW", TOLV_IS_4_selectHFFilter_low}, {"MLOW", TOLV_IS_4_selectHFFilter_midlow},
              {"MHIGH", TOLV_IS_4_selectHFFilter_midhigh}, {"HIGH", TOLV_IS_4_selectHFFilter_high}});
        break;
    case 32:
        pick(s, "LMX PFD Source: %s\n", x, {{"REF", TOLV_IS_4_selectPFD_REF}, {"DDS", TOLV_IS_4_selectPFD_DDS}});
        break;
    case 33:
        pick(s, "LF Output Source: %s\n", x, {{"VCO", TOLV_IS_4_selectVCO_LF}, {"DDS", TOLV_IS_4_selectDDS_LF}});
        break;
    case 34:
        // There is a single source to choose, so x is ignored.
        printd("HF Output Source: VCO\n");
        TOLV_IS_4_selectVCO_HF(s);
        break;
    case 35:
        // Only the source is selected, without the oscillator steps and waits of command 4. The
        // numbering differs as well: LN is x = 2 here but x = 1 there.
        pick(s, "Reference Source: %s\n", x,
             {{"Standard", TOLV_IS_4_selectReference_Standard}, {"LN", TOLV_IS_4_selectReference_LN},
              {"External", TOLV_IS_4_selectReference_External}});
        break;
    case 36:
        enable(s, "%s 100M OCXO\n", x, {"Enable", TOLV_IS_4_enableOCXO100M}, {"Disable", TOLV_IS_4_disableOCXO100M});
        break;
    case 37:
        enable(s, "%s 10M OCXO (LN)\n", x, {"Enable", TOLV_IS_4_enableOCXO10M}, {"Disable", TOLV_IS_4_disableOCXO10M});
        break;
    case 38: {
        const float t = TC77_getTemperature(&s->tempSensor);
        printd("Temperature: %.1f degC\n", double(t));
        // The result is cut toward zero to whole degrees: 36.9 is printed with its decimal but
        // handed back as 36, and -0.5 becomes 0.
        is_readBack(int64_t(std::trunc(t)), out);
        break;
    }
    case 45:
        printd("testDualIFAlgorithm\n");
        testDualIFAlgorithm(s);
        break;
    case 46:
        // The low 32 bits of x are kept, read as signed. The variable is not part of the
        // synthesiser state, so the value does not belong to one board and stays until it is set
        // again.
        temporaryTestR1ForLoop = int32_t(uint32_t(uint64_t(x)));
        printd("temporary test R1: %d ohm\n", int(temporaryTestR1ForLoop));
        break;
    default:
        break;
    }
    return 0;
}

int TOLV_IS_4_test_execute(SynthBoard4State* s, int64_t cmd, int64_t x, int64_t y, int64_t z)
{
    // Gives the command table a place for its result, which is then dropped; console users see the
    // printed text only.
    int64_t result = 0;
    TOLV_IS_4_test_execute_get(s, cmd, x, y, z, &result);
    return 0;
}

int TOLV_IS_4_test(SynthBoard4State* s)
{
    // Held for the whole session and released by its destructor on each return path, so a new exit
    // from the loop needs no extra step.
    ConsoleInputClaim claim;
    // Declared outside the loop, so a field missing from the input keeps its last value. After
    // "26,10", a plain "28" sets the HF attenuator with x = 10 too, and an empty line repeats the
    // previous command. Before any command has been entered, an empty line leaves cmd at 0 and
    // ends the parser.
    double cmd = 0, x = 0, y = 0, z = 0;
    char text[LINE_BYTES];
    for (;;) {
        printMenu();
        // The end of the input (or a read error) ends the parser.
        if (console_input_readLine(text, sizeof text) < 0)
            return 0;
        // Reading as floating point allows entries such as "1,100e6", which whole turns into
        // 100000000. Parsing stops at the first field that does not match, and the fields after it
        // stay unchanged.
        sscanf(text, "%lf,%lf,%lf,%lf", &cmd, &x, &y, &z);
        const int64_t command = whole(cmd);
        // The test is on the converted number, so an entry such as 0.4 exits just as 0 does.
        if (command == 0)
            return 0;
        TOLV_IS_4_test_execute(s, command, whole(x), whole(y), whole(z));
    }
}
