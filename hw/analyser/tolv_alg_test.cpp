// Analog board: the console test parser for bring-up. It reads numbered
// commands from the console's input (core/console_input: one reader, the
// console thread's when one runs) and prints through the debug printer.
#include <cstdio>

#include "core/console_input.h"
#include "core/zrdebug.h"
#include "hw/analyser/tolv_alg_revision.h"
#include "hw/chips/chip_record.h"

namespace {

constexpr int LINE_SIZE = 100;  // lines of at most 99 characters

// The numbers of the last line; a number missing from a line keeps its
// value from the line before.
struct TestValues {
    int command = 0, x = 0, y = 0, z = 0;
    // The same line read as floating point. Only command 15 uses these, and only dx and dy.
    double dCommand = 0.0, dx = 0.0, dy = 0.0, dz = 0.0;
};

// Printed before every command, so the current values show what the last one changed. They come
// from the stored state, not from the chips. The ranges are help text: run passes most numbers on
// without checking them.
void printMenu(const AlgRevision& r, const AnalogBoardState& s)
{
    printd("TOLV_ALG_test() - %s test parser\n", r.name);
    printd("    0          Exit test parser\n");
    printd("    1,x        Clear shift register bit x=0...71\n");
    printd("    2,x        Set shift register bit x=0...71\n");
    printd("    3,x        Read shift register bit x=0...71\n");
    printd("    4,x,y      Potentiometer no. x=1...6, set wiper y=0...1023\n");
    printd("    5,x        Set resistance R1 on loop filter x=120...100000\n");
    printd("    6,x        Set resistance R2 on loop filter x=120...100000\n");
    printd("    7,x        Set resistance R3 on loop filter x=120...100000\n");
    printd("   10          Read tune stuff ADC\n");
    printd("   11          Read power detector ADC\n");
    printd("   12,x        Set DUT vtune voltage DAC x=0...65535)\n");
    printd("   13,x        Set pulse threshold voltage DAC x=0...16383 \n");
    printd("   14,x        Set potentiometer R3 mode: x=0 [tristate], x=1 [normal]\n");
    printd("   15,x,y      Set clamp potentiometer voltages: x (pos), y(neg), range -7...21V\n");
    printd("   17          Refresh tune mux configuration\n");
    printd("   18          Read tune stuff ADC\n");
    printd("   19          Is Low IF mode enabled?\n");
    printd("   20          Read tunevoltageinternal\n");
    printd("   21,x        Set attenuator value DAT31 LSB: x=0...63 (current=%d)\n", int(s.attenuationLsbSteps));
    printd("   22,x        Set attenuator value ADRF5720 USB: x=0...63 (current=%d)\n", int(s.attenuationUsbSteps));
    printd("   23,x,y        Enable/disable counter 0,0 = off x=HMC862 y=1,4,16,32\n");
    printd("   24,x        Set limiter amp counter DC offset: x=0 [disable] x=1 [enable]\n");
    printd("   25          Is limiter amp counter DC offset enabled?  %d \n", s.limAmpCntDcOffsetOn);
    printd("   26,x        Set limiter amp counter LOS detection: x=0 [disable] x=1 [enable]\n");
    printd("   27          Is limiter amp counter LOS detection enabled?  %d\n", s.limAmpCntLosDetectionOn);
    printd("   28,x        Set HMC862 prescaler DC offset: x=0 [disable] x=1 [enable]\n");
    printd("   29          Is HMC862 prescaler DC offset enabled?   %d\n", s.uxnDcOffsetOn);
    printd("   30,x,y      Set DUT attenuator value, x=1(LSB) x=2(USB), y=0...63  (current %d/%d)\n",
           int(s.attenuationLsbSteps), int(s.attenuationUsbSteps));
    printd("   31,x        Read DUT attenuator value, x=1(LSB) x=2(USB)\n");
    printd("   32,x,y      Set preamplifier state: x=1(LSB1) x=2(LSB2)   y=0 [disable] y=1[enable]    "
           "(current=%d/%d)\n",
           s.preampLsb1On, s.preampLsb2On);
    printd("   33,x        Read preamplifier state: x=1(LSB1) x=2(LSB2) (USB_L(b4)=%d USB_M (b5)=%d USB_H (b40)=%d)\n",
           int(alg_bit(s, 4)), int(alg_bit(s, 5)), int(alg_bit(s, 40)));
}

// Numbers start at 1 as in the menu. For other numbers the null pointer makes command 4 do nothing
// and print nothing.
Ad5293Chip* potentiometer(AnalogBoardState& s, int number)
{
    Ad5293Chip* pots[] = {&s.ad5293_pot1_lf,  &s.ad5293_pot2_lf,        &s.ad5293_pot3_aq,
                          &s.ad5293_pot4_aq, &s.ad5293_pot5_clamp_pos, &s.ad5293_pot6_clamp_neg};
    return number >= 1 && number <= 6 ? pots[number - 1] : nullptr;
}

// A switch of commands 24, 26, 28: x = 1 on, x = 0 off, else nothing.
void onOff(const char* title, int x, int (*on)(const AlgRevision&, AnalogBoardState&),
           int (*off)(const AlgRevision&, AnalogBoardState&), const AlgRevision& r, AnalogBoardState& s)
{
    printd("%s", title);
    if (x == 1)
        on(r, s);
    else if (x == 0)
        off(r, s);
    else
        printd("unknown condition [0,1]\n");
}

// Bit x of the image's first 64 bits; 0 outside them.
int imageBit(const AnalogBoardState& s, int x)
{
    // The check must come before the shift, since shifting a 64-bit value by a negative count or
    // by 64 and more is undefined. Command 3 with bit 66 therefore prints 0 whatever that bit
    // holds.
    if (x < 0 || x > 63)
        return 0;
    return int(SRI_getValue(&s.sri) >> x & 1);
}

// The format must hold exactly one %d. The reading's result is dropped, so the printout looks the
// same when the transfer failed.
void readAndPrint(Ad7940Chip* adc, const char* format)
{
    uint16_t code = 0;
    alg_readAdc(adc, &code);
    printd(format, int(code));
}

// Runs one command on the board at once. A number the line did not give still has its earlier
// value: after "30,2,1" the line "32,1" finds y = 1 and enables preamplifier 1.
void run(const AlgRevision& r, AnalogBoardState& s, const TestValues& v)
{
    const int x = v.x, y = v.y;
    switch (v.command) {
    case 1:
        printd("Clear shift register bit %d\n", x);
        // The bit number goes on unchecked, and a negative one becomes a very large unsigned
        // number.
        SRI_clearBit(&s.sri, uint32_t(x));
        break;
    case 2:
        printd("Set shift register bit %d\n", x);
        SRI_setBit(&s.sri, uint32_t(x));
        break;
    case 3:
        printd("Read shift register bit %d: %d\n", x, imageBit(s, x));
        break;
    case 4:
        if (Ad5293Chip* pot = potentiometer(s, x)) {
            printd("Potentiometer %d, set wiper %d\n", x, y);
            AD5293_setWiper(pot, uint32_t(y));
        }
        break;
    case 5:
        printd("Set resistance R1 on loop filter x=120...100000[Ohm]\n");
        alg_setLoopFilterR1(r, s, uint32_t(x));
        break;
    case 6:
        printd("Set resistance R2 on loop filter x=120...100000[Ohm]\n");
        alg_setLoopFilterR2(r, s, uint32_t(x));
        break;
    case 7:
        printd("Set resistance R3 on loop filter x=120...100000[Ohm]\n");
        alg_setLoopFilterR3(r, s, uint32_t(x));
        break;
    case 10:
        readAndPrint(&s.ad7940_tune, "Read tune stuff ADC: %d\n");
        break;
    case 11:
        readAndPrint(&s.ad7940_dut_pd, "Read power detector ADC: %d\n");
        break;
    case 12:
        printd("Set DUT Vtune voltage DAC x=%d\n", x);
        AD5760_setValue(&s.ad5760_dut_vtune, uint32_t(x));
        break;
    case 13:
        printd("Set pulse threshold voltage DAC x=%d\n", x);
        // Writes the same DAC channel as alg_setPulseThreshold, so in pulse mode the value holds
        // only until the next full frequency step.
        AD5643_setValue(&s.ad5643_pulse_th_amp_control, uint32_t(x), 1);
        break;
    case 14:
        printd("Set Potentiometer R3 Mode: x=0 [Tristate], x=1 [Normal]\n");
        if (x == 1)
            alg_setAcquisitionNormalMode(r, s);
        else if (x == 0)
            alg_setAcquisitionShutdownMode(r, s);
        else
            printd("unknown condition [0,1]\n");
        break;
    case 15:
        printd("Set clamp potentiometer voltages: %fV (pos), %fV (neg)\n", v.dx, v.dy);
        // Takes the floating-point values because the voltages may have fractions. For
        // "15,12.5,-3" the integer pass stops at the point with x = 12 and leaves y as it was,
        // while the second pass gives 12.5 and -3.
        alg_setClampPair(r, s, v.dx, v.dy);
        break;
    case 17:
        alg_applyTuneMux(r, s);
        break;
    case 18:
        // Unlike command 10, which prints one raw code, this reads all eight multiplexer inputs.
        alg_readAllTuneAdc(s);
        break;
    case 19:
        printd("%d\n", s.lowIfModeOn);
        break;
    case 20:
        // Prints stored values; it starts no conversion.
        printd("vout=%f, vlimpos=%f, vlimneg=%f\n", s.calTuneVoltage, s.loopVddLimitInt, s.loopVssLimitInt);
        break;
    case 21:
        printd("Set attenator value DAT31 LSB:\n");
        // Goes through the stored steps and the full path instead of writing the chip directly, so
        // the value survives later path changes. Numbers above 63, and negative ones after the
        // cast, end at 63.
        alg_setDUTAttenuationIndex(r, s, 1, uint32_t(x));
        break;
    case 22:
        printd("Set attenator value ADRF5720 USB:\n");
        alg_setDUTAttenuationIndex(r, s, 2, uint32_t(x));
        break;
    case 23:
        // Zero or a negative x switches the counter off. Otherwise the counter is enabled at the
        // current DUT frequency, then set to y, and the HMC862 is programmed last, so that the
        // ratio typed as x is the one left in the chip.
        if (x <= 0) {
            alg_disableFrequencyCounter(r, s);
        } else {
            alg_enableFrequencyCounter(r, s, double(s.dutFrequency.integer));
            alg_setCounter(r, s, uint32_t(y));
            alg_programHmc862(s, x);
        }
        break;
    case 24:
        onOff("Set limiter amp counter DC offset: x=0[disabled] x=1 [enabled]\n", x, alg_enableLimAmpCntDcOffset,
              alg_disableLimAmpCntDcOffset, r, s);
        break;
    case 25:
        printd("%d\n", s.limAmpCntDcOffsetOn);
        break;
    case 26:
        onOff("Set limiter amp counter LOS detection: x=0[disabled] x=1 [enabled]\n", x,
              alg_enableLimAmpCntLosDetection, alg_disableLimAmpCntLosDetection, r, s);
        break;
    case 27:
        printd("%d\n", s.limAmpCntLosDetectionOn);
        break;
    case 28:
        onOff("Set HMC862 prescaler DC offset: x=0[disabled] x=1 [enabled]\n", x, alg_enableUxnDcOffset,
              alg_disableUxnDcOffset, r, s);
        break;
    case 29:
        printd("%d\n", s.uxnDcOffsetOn);
        break;
    case 30:
        printd("Set DUT attenuator value\n");
        // Here x is the attenuator and y the steps. An x other than 1 or 2 changes nothing, and
        // its error code is not printed.
        alg_setDUTAttenuationIndex(r, s, x, uint32_t(y));
        break;
    case 31:
        // Prints -224 for an x other than 1 or 2.
        printd("%d\n", alg_getDUTAttenuationIndex(r, s, x));
        break;
    case 32:
        // A y other than 0 or 1 is ignored without a message, unlike in commands 24, 26 and 28.
        if (y == 0) {
            printd("Disable preamplifier %d\n", x);
            alg_disablePreamplifierIndex(r, s, x);
        } else if (y == 1) {
            printd("Enable preamplifier %d\n", x);
            alg_enablePreamplifierIndex(r, s, x);
        }
        break;
    case 33:
        printd("%d\n", alg_isPreamplifierIndexEnabled(r, s, x));
        break;
    default:
        break;  // a command it does not know prints only the blank lines
    }
}

}  // namespace

int alg_test(const AlgRevision& r, AnalogBoardState& s)
{
    // Held until the function returns, so the console input stays claimed for the whole session
    // and not just for one line.
    ConsoleInputClaim claim;
    // Lives outside the loop, which is what carries numbers from line to line. A line without a
    // leading number repeats the last command with its old values; as the very first line it finds
    // command 0 and leaves the parser.
    TestValues v;
    char line[LINE_SIZE];
    for (;;) {
        printMenu(r, s);
        // A negative result ends the parser with the same return value as command 0.
        if (console_input_readLine(line, LINE_SIZE) < 0)
            return 0;
        // sscanf stores numbers up to the first mismatch and leaves the other variables alone. The
        // line is read twice because %d stops at a decimal point: the first pass serves the
        // integer commands, the second the voltages.
        sscanf(line, "%d,%d,%d,%d", &v.command, &v.x, &v.y, &v.z);
        sscanf(line, "%lf,%lf,%lf,%lf", &v.dCommand, &v.dx, &v.dy, &v.dz);
        if (v.command == 0) {
            printd("Leaving TOLV_ALG test parser\n");
            printd("\n");
            return 0;
        }
        run(r, s, v);
        printd("\n\n");
    }
}
