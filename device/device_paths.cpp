// Signal paths, IF filter, LO outputs, references and the reference loop of
// the analyser: the operations that configure both channels or decide
// something themselves before they reach the boards.
#include <cstdint>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_model.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_is6g.h"

namespace {

constexpr double LO_BAND_EDGE = 1'500'000'000.0;
constexpr double LIMIT_1GHZ_REFERENCE = 5.0;
constexpr double LOOP_SUPPLY_STANDARD = 15.0;
constexpr uint32_t SELECTION_1GHZ = 2;

// ---- both analog boards, A and B in turn (nothing without them)
void onBothAlgs(DeviceRecord* d, int (*op)(AnalogBoard*))
{
    if (!algReady(d))
        return;
    op(&d->algA);
    op(&d->algB);
}

void operationMode(DeviceRecord* d, int mode)
{
    if (!algReady(d))
        return;
    TOLV_ALG_setOperationMode(&d->algA, mode);
    TOLV_ALG_setOperationMode(&d->algB, mode);
}

void counterOff(DeviceRecord* d)
{
    if (algReady(d))
        TOLV_ALG_disableFrequencyCounter(&d->algA);
}

// The fraction of a hertz is dropped before the value reaches the frequency counter.
double wholeHertz(const ZrFrequency& f)
{
    return double(f.integer);
}

// Runs any synthesiser operation on A and then B, not just the integer mode: the low-noise
// reference switches use it too. With one synthesiser missing neither is touched, and the
// operations' results are dropped.
void integerMode(DeviceRecord* d, int (*op)(SynthBoard*))
{
    if (!bothSynths(d))
        return;
    op(d->synthA);
    op(d->synthB);
}

// ---- paths and IF
int setPath(DeviceRecord* d, int type)
{
    printd("Device_setPath(): %d\n", type);
    // Each path starts from the same base: attenuation 0 at index 1 and 20 at index 2 on both
    // channels, preamplifiers off, LNA gain 0, integer mode off. The cases below then change what
    // their path needs, so a setting made before this point does not carry over from the previous
    // path.
    Device_setAttenuationIndexChannelAB(d, 1, 0, 0);
    Device_setAttenuationIndexChannelAB(d, 2, 20, 20);
    Device_disablePreamplifierIndex(d, 1);
    Device_disablePreamplifierIndex(d, 2);
    Device_setLnaGain(d, 0);
    integerMode(d, TOLV_IS_disableIntegerMode);
    // This looks at the path being left, so it has to run before pathType is overwritten. Coming
    // from type 2 with board version 0, the IF multiplexers go back to DC.
    if (d->pathType == 2 && d->algA.version == 0)
        onBothAlgs(d, TOLV_ALG_setIFMuxDC);
    d->pathType = type;
    switch (type) {
    case 2:
        counterOff(d);
        onBothAlgs(d, TOLV_ALG_setIFMuxBBIn);
        operationMode(d, 4);
        break;
    case 3:
        counterOff(d);
        operationMode(d, 0);
        onBothAlgs(d, TOLV_ALG_disableTransientACCoupling);
        // Integer mode only with both synthesisers, as for INTN.
        integerMode(d, TOLV_IS_enableIntegerMode);
        break;
    // Type 5 overrides part of the base: index 2 goes from 20 down to 6 and both preamplifiers
    // come on. The counter runs on board A, started with the recorded frequency, while the AC
    // coupling is switched on for board B.
    case 5:
        operationMode(d, 7);
        Device_setAttenuationIndexChannelAB(d, 1, 0, 0);
        Device_setAttenuationIndexChannelAB(d, 2, 6, 6);
        Device_enablePreamplifierIndex(d, 1);
        Device_enablePreamplifierIndex(d, 2);
        if (algReady(d)) {
            TOLV_ALG_enableFrequencyCounter(&d->algA, wholeHertz(d->frequency));
            TOLV_ALG_setIFGain(&d->algA, 30);
            TOLV_ALG_setIFGain(&d->algB, 30);
            TOLV_ALG_enableTransientACCoupling(&d->algB);
        }
        break;
    // These two types differ in the operation mode alone: 2 for type 6, 3 for type 7.
    case 6:
    case 7:
        operationMode(d, type == 6 ? 2 : 3);
        counterOff(d);
        onBothAlgs(d, TOLV_ALG_enableTransientACCoupling);
        break;
    // Reaches the same settings as type 3, but enables the integer mode before the operation mode
    // is set. Type 10 is the same again without the integer mode.
    case 8:
        counterOff(d);
        integerMode(d, TOLV_IS_enableIntegerMode);
        operationMode(d, 0);
        onBothAlgs(d, TOLV_ALG_disableTransientACCoupling);
        break;
    case 9:
        counterOff(d);
        operationMode(d, 5);
        onBothAlgs(d, TOLV_ALG_enableTransientACCoupling);
        break;
    case 10:
        counterOff(d);
        operationMode(d, 0);
        onBothAlgs(d, TOLV_ALG_disableTransientACCoupling);
        break;
    // The base settings and the recorded type are already in place when an unknown type gets here.
    default:
        printd("TOLV_ALG: invalid measurement selected (BB/PN/TRAN/AN/FN/SPEC)\n");
        return DEVICE_ILLEGAL_VALUE;
    }
    return 0;
}

// The type is checked before the hardware, so a bad type gives -224 even without analog boards.
// Types 1 and 3 are accepted without a board call. Type 2 acts on the current board whatever
// channel says, while type 5 picks the board by channel: 1 is A, 2 is B, and another number does
// nothing and still returns 0.
int setPathOneChannel(DeviceRecord* d, int channel, int type)
{
    if (type != 1 && type != 2 && type != 3 && type != 5) {
        printd("TOLV_ALG: invalid measurement selected (BB/PN/TRAN)\n");
        return DEVICE_ILLEGAL_VALUE;
    }
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    if (type == 2)
        TOLV_ALG_setIFMuxBBIn(d->currentAlg);
    else if (type == 5 && (channel == 1 || channel == 2))
        TOLV_ALG_enableFrequencyCounter(channel == 1 ? &d->algA : &d->algB, wholeHertz(d->frequency));
    return 0;
}

struct IfPath {
    int (*op)(AnalogBoard*);
    const char* line;  // NULL: none
};
// The order is the numbering of setIFPath, which reads entry path - 1: path 3 takes the third
// entry and so calls TOLV_ALG_setIFMuxBPxM. Inserting or moving an entry renumbers the paths for
// callers.
constexpr IfPath IF_PATHS[] = {
    {TOLV_ALG_setIFMuxDC, nullptr},
    {TOLV_ALG_setIFMuxBP5M, "setIFPath: set path BP5M\n"},
    {TOLV_ALG_setIFMuxBPxM, "setIFPath: set path BP20M\n"},
    {TOLV_ALG_setIFMuxBP50M, "setIFPath: set path BP50M\n"},
    {TOLV_ALG_setIFMuxBP100M, "setIFPath: set path BP100M\n"},
};

int setIFPath(DeviceRecord* d, int path)
{
    if (path < 1 || path > 5) {
        printd("setIFPath: invalid IF path selected (DC, BP5M, BP20M, BP50M, BP100M)\n");
        return DEVICE_ILLEGAL_VALUE;
    }
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    const IfPath& p = IF_PATHS[path - 1];
    if (p.line)
        printd("%s", p.line);
    p.op(d->currentAlg);
    return 0;
}

// The 0 given without analog boards lies outside the 1 to 5 that setIFPath accepts.
int getIFPath(DeviceRecord* d)
{
    return algReady(d) ? TOLV_ALG_getIFMuxPath(d->currentAlg) : 0;
}

// The channel is handed on as the multiplexer path of the current board; it does not choose
// between boards A and B, and it is not range-checked here.
int selectHP(DeviceRecord* d, int channel)
{
    return algReady(d) ? TOLV_ALG_setIFMuxPath(d->currentAlg, channel) : DEVICE_HARDWARE_MISSING;
}

int usingLowbandMixer(DeviceRecord* d)
{
    if (!d->currentSynth)
        return 0;
    if (device_config_usesTOLV_IS_2x())
        return 1;
    return device_config_usesTOLV_IS_3x();
}

// The IF of the older synthesiser generations.
bool ifOfSynthesiser(DeviceRecord* d)
{
    return d->currentSynth && (device_config_usesTOLV_IS_2x() || device_config_usesTOLV_IS_3x());
}

// A current synthesiser is enough for reading, and -1.0 stands for no IF to report. setIF needs
// both synthesisers, because it keeps A and B on the same value.
double getIF(DeviceRecord* d)
{
    return ifOfSynthesiser(d) ? TOLV_IS_getIF(d->currentSynth) : -1.0;
}

// Returns 0 also when nothing was set, so the result does not tell whether the IF changed.
int setIF(DeviceRecord* d, double hz)
{
    if (ifOfSynthesiser(d) && bothSynths(d)) {
        TOLV_IS_setIF(d->synthA, hz);
        TOLV_IS_setIF(d->synthB, hz);
    }
    return 0;
}

// ---- LO outputs: synthesiser A gives LO1, B LO2
int programLO(DeviceRecord* d, int lo, double hz)
{
    // Asked before anything else, so a refusal leaves the board selection and the references as
    // they were.
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    printd("program IS%d to standard references\n", lo);
    // The other board first, then the LO's own; selection writes the record.
    const int own = lo == 1 ? 0 : 1;
    own == 0 ? selectAlgBoardB(d) : selectAlgBoardA(d);
    Device_setInternalReferenceSelection(d, 1);
    // The LO's own board is selected last because the frequency goes to currentSynth below. The
    // reference selection restores the board it found, so it does not disturb this. For LO2 the
    // order is A, then B, and B's synthesiser is programmed.
    own == 0 ? selectAlgBoardA(d) : selectAlgBoardB(d);
    Device_setInternalReferenceSelection(d, 1);
    printd("program IS%d LO freq to %.0f MHz\n", lo, hz / 1'000'000.0);
    // The edge itself belongs to the upper band: 1.4 GHz gives 0, while exactly 1.5 GHz gives 4.
    const int band = hz < LO_BAND_EDGE ? 0 : 4;
    ZrFrequency f;
    double2zrfreq(&hz, &f);
    int result = d->currentSynth ? TOLV_IS_setFrequencyOptionLO(d->currentSynth, &f, band) : DEVICE_UNDEFINED_HEADER;
    // Board A is current afterwards for either LO, also when programming the frequency failed.
    selectAlgBoardA(d);
    return result;
}

int setTOLVLO1Frequency(DeviceRecord* d, double hz)
{
    return programLO(d, 1, hz);
}

int setTOLVLO2Frequency(DeviceRecord* d, double hz)
{
    return programLO(d, 2, hz);
}

// Both getters below report the device's one recorded frequency and ask no synthesiser, so they
// give the same value. getLO1Frequency is the one that reads the current synthesiser.
double recordFrequency(DeviceRecord* d)
{
    double hz = 0;
    zrfreq2double(Device_getFrequency(d), &hz);
    return hz;
}

double getTOLVLO1Frequency(DeviceRecord* d)
{
    printd("get IS1 LO Frequency\n");
    return recordFrequency(d);
}

double getTOLVLO2Frequency(DeviceRecord* d)
{
    printd("get IS2 LO Frequency\n");
    return recordFrequency(d);
}

double getLO1Frequency(DeviceRecord* d)
{
    return d->currentSynth ? TOLV_IS_getLO1Frequency(d->currentSynth) : -1.0;
}

// ---- internal reference selection
int (*const SELECTION_OPS[])(SynthBoard*) = {
    TOLV_IS_2A_setInternalReference10MhzX100,
    TOLV_IS_2A_setInternalReference100MhzX10,
    TOLV_IS_2A_setInternalReference1Ghz,
    TOLV_IS_2A_setInternalReference100MhzPllX10,
    TOLV_IS_2C_setInternalReferenceEXT10Mhz,
};

// A on the synthesisers: A, then B when A succeeded.
int onSynthsInTurn(DeviceRecord* d, int (*op)(SynthBoard*))
{
    // A failure on A is returned unchanged and leaves B with its earlier setting.
    int result = op(d->synthA);
    return result == 0 ? op(d->synthB) : result;
}

// The voltage operation acts on the current board, so each board is selected first. Board A stays
// selected at the end, and a caller that had B must select it again. The voltage also passes the 1
// GHz limit, which reads the selection in force at that moment.
void positiveLoopSupplies(DeviceRecord* d, double volts)
{
    Device_selectPhaseNoiseAlgBoardB(d);
    Device_setVoutIntPosVoltage(d, volts);
    Device_selectPhaseNoiseAlgBoardA(d);
    Device_setVoutIntPosVoltage(d, volts);
}

int setInternalReferenceSelection(DeviceRecord* d, uint32_t selection)
{
    // Without the option, selection 3 becomes 1, and the caller gets the result of selection 1.
    if (selection == 3 && !device_config_usesOption_TOLV_LN()) {
        printd("WARNING: setInternalReferenceSelection: No LN Mode available --> standard\n");
        selection = 1;
    }
    if (!bothSynths(d))
        return DEVICE_UNDEFINED_HEADER;
    // Remembered here because setting the supplies below always ends on board A.
    const bool wasB = d->selectedAlg == 1;
    // A selection above 4 matches no branch and keeps this result, but still passes through the
    // standard supply step below.
    int result = DEVICE_ILLEGAL_VALUE;
    if (selection == 0 || selection == 1 || selection == 3) {
        result = onSynthsInTurn(d, SELECTION_OPS[selection]);
    } else if (selection == 4) {
        // This return comes before any board call, so the reference, the supplies and the selected
        // board stay unchanged.
        if (!device_config_usesTOLV_IS_3B() && !device_config_usesTOLV_IS_3C())
            return DEVICE_ILLEGAL_VALUE;
        result = onSynthsInTurn(d, SELECTION_OPS[4]);
    }
    // The order protects the 5 V limit. Going to the 1 GHz reference, the supplies drop to 5 V
    // before the reference switches. Leaving it, the reference has already switched above before
    // 15 V is asked for; the other way round, limitFor1GHz would still see selection 2 and cut the
    // 15 V to 5 V.
    if (selection == SELECTION_1GHZ) {
        positiveLoopSupplies(d, LIMIT_1GHZ_REFERENCE);
        result = onSynthsInTurn(d, SELECTION_OPS[SELECTION_1GHZ]);
    } else {
        positiveLoopSupplies(d, LOOP_SUPPLY_STANDARD);
    }
    if (wasB)
        Device_selectPhaseNoiseAlgBoardB(d);
    return result;
}

// The answer is read back from the current synthesiser, not from a stored request. A type outside
// 0 to 4 and a missing synthesiser both give the largest uint32_t, which selectionNow turns into
// -1.
uint32_t getInternalReferenceSelection(DeviceRecord* d)
{
    if (!bothSynths(d))
        return uint32_t(-1);
    int type = TOLV_IS_getOCXOType(d->currentSynth);
    return type >= 0 && type <= 4 ? uint32_t(type) : uint32_t(-1);
}

// The selection as the reference logic reads it (-1 for none).
int selectionNow(DeviceRecord* d)
{
    return int(Device_getInternalReferenceSelection(d));
}

// Everything but 4 counts as internal, including the -1 for no selection.
int isInternalReferenceSourceINT(DeviceRecord* d)
{
    return selectionNow(d) != 4;
}

int isInternalReferenceSourceEXT(DeviceRecord* d)
{
    return selectionNow(d) == 4;
}

int setInternalReferenceSourceINT(DeviceRecord* d)
{
    Device_setInternalReferenceSelection(d, 1);
    return 0;
}

// Returns 0 whatever the selection answered; isInternalReferenceSourceEXT shows whether 4 is in
// force.
int setInternalReferenceSourceEXT(DeviceRecord* d)
{
    Device_setInternalReferenceSelection(d, 4);
    return 0;
}

int enableReferenceLownoise(DeviceRecord* d)
{
    integerMode(d, TOLV_IS_setInternalReference10x10MHz);
    return 0;
}

int disableReferenceLownoise(DeviceRecord* d)
{
    integerMode(d, TOLV_IS_setInternalReference100x1MHz);
    return 0;
}

int isReferenceLownoiseEnabled(DeviceRecord* d)
{
    return d->currentSynth ? TOLV_IS_isInternalReference10x10MHz(d->currentSynth) : 0;
}

// No synthesiser counts as ready, so a caller waiting for the reference is not held up. The lock
// query below answers 0 in the same case.
int isInternalReferenceReady(DeviceRecord* d)
{
    return d->currentSynth ? TOLV_IS_isInternalReferenceReady(d->currentSynth) : 1;
}

int isInternalReferenceSourceEXTLocked(DeviceRecord* d)
{
    return d->currentSynth ? TOLV_IS_2C_isInternalReferencePhaseLocked(d->currentSynth) : 0;
}

// ---- the digitiser's reference follows the synthesisers' 100 MHz output
void adcReferenceUpdate(DeviceRecord* d)
{
    // Kept in a local because switching the OCXO off further down changes the current board.
    SynthBoard* synth = d->currentSynth;
    if (!synth)
        return;
    DigitizerBoard* adc = d->digitizer;
    const bool boardB = d->selectedAlg == 1;
    // Without the 100 MHz output the digitiser stays at 10 MHz, on whichever side, external or
    // internal, it reports now.
    if (!TOLV_IS_isRefOut100MegAvailable(synth)) {
        if (TOLV_ADFPGA_isRefExternalEnabled(adc))
            TOLV_ADFPGA_setRefExternal10M(adc);
        else
            TOLV_ADFPGA_setRefInternal10M(adc);
        return;
    }
    // On the internal reference the digitiser moves to 100 MHz when board B is current; with board
    // A current nothing changes. The synthesiser's output is enabled first, so the signal is there
    // before the digitiser switches to it.
    if (d->referenceInternal) {
        if (boardB) {
            TOLV_IS_enableRefOut(synth);
            TOLV_ADFPGA_setRefExternal100M(adc);
        }
    } else if (TOLV_ADFPGA_isRefExternalEnabled(adc)) {
        // This branch depends on the digitiser's own setting, not on referenceExternal. The
        // synthesiser is also put on its external 10 MHz reference before the digitiser takes the
        // 100 MHz output.
        if (boardB) {
            TOLV_IS_enableRefOut(synth);
            TOLV_IS_2C_setInternalReferenceEXT10Mhz(synth);
            TOLV_ADFPGA_setRefExternal100M(adc);
        }
    } else {
        // The output and the OCXO go off when board B is current, but the digitiser returns to its
        // internal 10 MHz with either board.
        if (boardB) {
            TOLV_IS_disableRefOut(synth);
            // This steps through both boards and leaves board A selected.
            Device_disableOCXO(d);
        }
        TOLV_ADFPGA_setRefInternal10M(adc);
    }
}

// ---- the reference bytes and the current analog board's reference path
struct ReferenceChoice {
    // The bytes are what the queries later read. All four zero is a valid choice too: it is how
    // isReferenceSourceExternalAmpAtt recognises the attenuator and amplifier path.
    uint8_t internal, external, directIF, directCNT;
    int (*path)(AnalogBoard*);
    int (*load)(AnalogBoard*);  // NULL: none
    bool updateAdc;
};

// The bytes are written even without analog boards, so the queries still report the choice. Path
// and load go to the current board alone; the other board keeps its reference path.
int setReference(DeviceRecord* d, const ReferenceChoice& c)
{
    d->referenceInternal = c.internal;
    d->referenceExternal = c.external;
    d->directIF = c.directIF;
    d->directCNT = c.directCNT;
    if (algReady(d)) {
        c.path(d->currentAlg);
        if (c.load)
            c.load(d->currentAlg);
    }
    // Has to come last: it reads referenceInternal set above, and it can leave board A selected,
    // which would send the path and load calls to the wrong board.
    if (c.updateAdc)
        adcReferenceUpdate(d);
    return 0;
}

int setReferenceSourceInternal(DeviceRecord* d)
{
    return setReference(d, {1, 0, 0, 0, TOLV_ALG_setRefInternal, TOLV_ALG_setRefTuneLoadInt, true});
}

int setReferenceSourceExternal(DeviceRecord* d)
{
    return setReference(d, {0, 1, 0, 0, TOLV_ALG_setRefExternalDirect, TOLV_ALG_setRefTuneLoadExt, true});
}

int setReferenceSourceExternalHC(DeviceRecord* d)
{
    setReference(d, {0, 1, 0, 0, TOLV_ALG_setRefExternalDirect, TOLV_ALG_setRefTuneLoadExtHC, true});
    // Must follow setReference, whose digitiser update may have chosen another source; here the
    // digitiser ends on its internal 10 MHz in every case.
    TOLV_ADFPGA_setRefInternal10M(d->digitizer);
    return 0;
}

int setReferenceSourceExternalAmpAtt(DeviceRecord* d)
{
    return setReference(d, {0, 0, 0, 0, TOLV_ALG_setRefExternalAttAMP, TOLV_ALG_setRefTuneLoadExt, false});
}

// The internal byte stays 1 next to directIF, so setVoutIntNegVoltage holds back negative voltages
// here as well. The same goes for setDirectCNT.
int setDirectIF(DeviceRecord* d)
{
    return setReference(d, {1, 0, 1, 0, TOLV_ALG_setDirectIF, nullptr, false});
}

int setDirectCNT(DeviceRecord* d)
{
    return setReference(d, {1, 0, 0, 1, TOLV_ALG_setDirectCNT, nullptr, false});
}

// The two reference predicates, so the source query reports what was set.
int isReferenceSourceExternal(DeviceRecord* d)
{
    return d->referenceExternal;
}

int isReferenceSourceExternalAmpAtt(DeviceRecord* d)
{
    return !d->referenceInternal && !d->referenceExternal && !d->directIF && !d->directCNT;
}

int setAdcReferenceSource10MInternal(DeviceRecord* d)
{
    // Set first because the update reads the digitiser's setting back. The update can then replace
    // it: with the 100 MHz output available, the internal reference chosen and board B current,
    // the digitiser ends on external 100 MHz.
    TOLV_ADFPGA_setRefInternal10M(d->digitizer);
    adcReferenceUpdate(d);
    return 0;
}

int setAdcReferenceSource10MExternal(DeviceRecord* d)
{
    TOLV_ADFPGA_setRefExternal10M(d->digitizer);
    adcReferenceUpdate(d);
    return 0;
}

int isAdcReferenceSourceInternal(DeviceRecord* d)
{
    return TOLV_ADFPGA_isRefExternalEnabled(d->digitizer) == 0;
}

// OCXO on or off: board B, then board A.
int switchOCXO(DeviceRecord* d, int (*synthOp)(SynthBoard*), int (*op6G)(Synth6GBoard*, int))
{
    // The order leaves board A selected. The synthesiser pointers are read after each selection,
    // since they belong to the board just selected, and a missing one is skipped.
    for (int (*select)(DeviceRecord*) : {Device_selectPhaseNoiseAlgBoardB, Device_selectPhaseNoiseAlgBoardA}) {
        select(d);
        if (d->currentSynth)
            synthOp(d->currentSynth);
        if (d->synth6G)
            op6G(d->synth6G, d->synth6GPart);
    }
    return 0;
}

int enableOCXO(DeviceRecord* d)
{
    return switchOCXO(d, TOLV_IS_powerUp, TOLV_IS6G_enableOCXO);
}

// Off is a full power-down of each synthesiser found, not just of its oscillator.
int disableOCXO(DeviceRecord* d)
{
    return switchOCXO(d, TOLV_IS_fullPowerDown, TOLV_IS6G_disableOCXO);
}

// ---- the reference loop of the current channel
int selectPnLoopMode(DeviceRecord* d, int mode)
{
    if (mode != 1 && mode != 3 && mode != 4 && mode != 5) {
        printd("TOLV_ALG: invalid locking mode selected\n");
        return DEVICE_ILLEGAL_VALUE;
    }
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    AnalogBoard* alg = d->currentAlg;
    // The loop is opened before its tuning source and acquisition mode change. Modes 1 and 5 take
    // the calibration source, 3 and 4 the loop; mode 4 alone uses normal acquisition. Modes 1 and
    // 5 therefore set the board alike and differ in the recorded mode.
    TOLV_ALG_setOpenMode(alg);
    if (mode == 1 || mode == 5)
        TOLV_ALG_setRefTuneSourceCalibration(alg);
    else
        TOLV_ALG_setRefTuneSourceLoop(alg);
    if (mode == 4)
        TOLV_ALG_setAcquisitionNormalMode(alg);
    else
        TOLV_ALG_setAcquisitionShutdownMode(alg);
    // Recorded after the checks, so a refused mode, such as 2, leaves the previous one in the
    // record.
    d->pnLoopMode = mode;
    return 0;
}

// which counts from 1, so 2 sets R2 through entry 1. The board's own result is dropped, and 0
// means that the call was made.
int setResistance(DeviceRecord* d, int which, uint32_t ohms)
{
    static int (*const RESISTORS[])(AnalogBoard*, uint32_t) = {TOLV_ALG_setLoopFilterR1, TOLV_ALG_setLoopFilterR2,
                                                               TOLV_ALG_setLoopFilterR3};
    if (which < 1 || which > 3)
        return DEVICE_ILLEGAL_VALUE;
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    RESISTORS[which - 1](d->currentAlg, ohms);
    return 0;
}

// The low eight bits reach the board: 257 would select the same capacitors as 1.
int selectLoopC(DeviceRecord* d, uint32_t capacitor)
{
    return algReady(d) ? TOLV_ALG_setLoopFilterCapArray(d->currentAlg, uint8_t(capacitor)) : DEVICE_HARDWARE_MISSING;
}

// No size is passed along, so text must have room for the board's whole list.
int getLoopCListStr(DeviceRecord* d, char* text)
{
    return algReady(d) ? TOLV_ALG_getLoopCListStr(d->currentAlg, text) : DEVICE_HARDWARE_MISSING;
}

// The unnamed argument is ignored; the voltage goes to the current board.
int setLockhelperVoltage(DeviceRecord* d, int, float volts)
{
    return algReady(d) ? TOLV_ALG_setAcquisitionDriverVout(d->currentAlg, double(volts)) : DEVICE_HARDWARE_MISSING;
}

// Under the 1 GHz reference the loop runs from 5 V at most.
double limitFor1GHz(DeviceRecord* d, double volts)
{
    // With selection 2, 12 V becomes 5 V, while 3 V and negative values pass unchanged. Any other
    // selection, -1 included, applies no limit. The selection comes from the current synthesiser,
    // so the board has to be selected before the voltage is set.
    return selectionNow(d) == int(SELECTION_1GHZ) && volts > LIMIT_1GHZ_REFERENCE ? LIMIT_1GHZ_REFERENCE : volts;
}

int setVoutIntPosVoltage(DeviceRecord* d, double volts)
{
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    return TOLV_ALG_setLoopSupplyVoltage(d->currentAlg, limitFor1GHz(d, volts));
}

// Shares the 1 GHz limit with the positive supply, so the tuning voltage cannot be asked above 5 V
// there either.
int setTuneOutputVoltage(DeviceRecord* d, double volts)
{
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    return TOLV_ALG_setCalTuneVoltage(d->currentAlg, limitFor1GHz(d, volts));
}

int setVoutIntNegVoltage(DeviceRecord* d, double volts)
{
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    // With the internal reference, -5 V becomes 0 V and positive values pass; otherwise the
    // voltage goes to the board as given.
    if (d->referenceInternal && volts < 0.0)
        volts = 0.0;
    return TOLV_ALG_setLoopSupplyNegVoltage(d->currentAlg, volts);
}

// Ties the public operations to the functions above, sometimes under another name: the
// TransientRoscillator operations are served by the InternalReference functions. Code in this file
// also calls Device_ operations, for example in setPath and programLO, so the tables must be
// applied before these functions run.
constexpr OpBinding bindings[] = {
    OP_BIND(Device_setPath, setPath),
    OP_BIND(Device_setPathOneChannel, setPathOneChannel),
    OP_BIND(Device_setIFPath, setIFPath),
    OP_BIND(Device_getIFPath, getIFPath),
    OP_BIND(Device_selectHP, selectHP),
    OP_BIND(Device_usingLowbandMixer, usingLowbandMixer),
    OP_BIND(Device_getIF, getIF),
    OP_BIND(Device_setIF, setIF),
    OP_BIND(Device_setTOLVLO1Frequency, setTOLVLO1Frequency),
    OP_BIND(Device_setTOLVLO2Frequency, setTOLVLO2Frequency),
    OP_BIND(Device_getTOLVLO1Frequency, getTOLVLO1Frequency),
    OP_BIND(Device_getTOLVLO2Frequency, getTOLVLO2Frequency),
    OP_BIND(Device_getLO1Frequency, getLO1Frequency),
    OP_BIND(Device_setInternalReferenceSelection, setInternalReferenceSelection),
    OP_BIND(Device_getInternalReferenceSelection, getInternalReferenceSelection),
    OP_BIND(Device_isTransientRoscillatorSourceINT, isInternalReferenceSourceINT),
    OP_BIND(Device_isTransientRoscillatorSourceEXT, isInternalReferenceSourceEXT),
    OP_BIND(Device_setTransientRoscillatorSourceINT, setInternalReferenceSourceINT),
    OP_BIND(Device_setTransientRoscillatorSourceEXT, setInternalReferenceSourceEXT),
    OP_BIND(Device_enableReferenceLownoise, enableReferenceLownoise),
    OP_BIND(Device_disableReferenceLownoise, disableReferenceLownoise),
    OP_BIND(Device_isReferenceLownoiseEnabled, isReferenceLownoiseEnabled),
    OP_BIND(Device_isInternalReferenceReady, isInternalReferenceReady),
    OP_BIND(Device_isTransientRoscillatorSourceEXTLocked, isInternalReferenceSourceEXTLocked),
    OP_BIND(Device_setReferenceSourceInternal, setReferenceSourceInternal),
    OP_BIND(Device_setReferenceSourceExternal, setReferenceSourceExternal),
    OP_BIND(Device_setReferenceSourceExternalHC, setReferenceSourceExternalHC),
    OP_BIND(Device_setReferenceSourceExternalAmpAtt, setReferenceSourceExternalAmpAtt),
    OP_BIND(Device_setDirectIF, setDirectIF),
    OP_BIND(Device_setDirectCNT, setDirectCNT),
    OP_BIND(Device_isReferenceSourceExternal, isReferenceSourceExternal),
    OP_BIND(Device_isReferenceSourceExternalAmpAtt, isReferenceSourceExternalAmpAtt),
    OP_BIND(Device_setAdcReferenceSource10MInternal, setAdcReferenceSource10MInternal),
    OP_BIND(Device_setAdcReferenceSource10MExternal, setAdcReferenceSource10MExternal),
    OP_BIND(Device_isAdcReferenceSourceInternal, isAdcReferenceSourceInternal),
    OP_BIND(Device_enableOCXO, enableOCXO),
    OP_BIND(Device_disableOCXO, disableOCXO),
    OP_BIND(Device_selectPnLoopMode, selectPnLoopMode),
    OP_BIND(Device_setResistance, setResistance),
    OP_BIND(Device_selectLoopC, selectLoopC),
    OP_BIND(Device_getLoopCListStr, getLoopCListStr),
    OP_BIND(Device_setLockhelperVoltage, setLockhelperVoltage),
    OP_BIND(Device_setVoutIntPosVoltage, setVoutIntPosVoltage),
    OP_BIND(Device_setTuneOutputVoltage, setTuneOutputVoltage),
    OP_BIND(Device_setVoutIntNegVoltage, setVoutIntNegVoltage),
};

}  // namespace

// The span does not own the table, which lives as long as the program. The extern declaration in
// device_model.h gives this constant external linkage; without it, a const at namespace scope
// would be private to this file.
const std::span<const OpBinding> device_pathBindings{bindings};
