// The analyser's device record: creation, initialisation, defaults, the
// small accessors and the binding of every file's table.
#include "device/device.h"

#include <cstring>

#include "core/zrdebug.h"
#include "device/calibration_tolv.h"
#include "device/device_config.h"
#include "device/device_ident.h"
#include "device/device_ioupdate.h"
#include "device/device_model.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/source/funcout.h"
#include "hw/source/zrcont.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "remote/scpi/statusregister.h"

// Owns the static records for the analyser and brings it up. Device_create clears the device
// record and links it to its controller and digitiser records, then Device_init uses those links
// to start the boards, bind the operations, set defaults, load calibration and run the self-test,
// so creation must come first. The small accessors are reached through the binding tables and read
// or return parts of the record they are given. Board selection is shared state held in three
// fields, the board number, the current analog board and the current synthesiser, which select
// changes together.
DeviceRecord device;
ZrcontBoard zrcont_instance;
DigitizerBoard tolv_adfpga_instance;
char options[256];

namespace {

// What Device_ioupdate reaches from the chips and boards below the device.
constexpr DeviceIoupdateOps controllerIoupdate = {ZRCONT_ioupdate, ZRCONT_ioupdateTrigger};

constexpr int64_t FREQUENCY_MAX_DEFAULT = 7'100'000'000;
constexpr int64_t FREQUENCY_DEFAULT = 5'000'000'000;
constexpr double LO_FREQUENCY_MIN = 1'000'000.0;
constexpr double LO_FREQUENCY_MAX = 20'000'000'000.0;

// The analog-board revision the code names, the first that holds: 4A 0,
// 4B 1, 4C 2, 4D 3; -1 for none.
int algVersion()
{
    if (device_config_usesTOLV_ALG_4A())
        return 0;
    if (device_config_usesTOLV_ALG_4B())
        return 1;
    if (device_config_usesTOLV_ALG_4C())
        return 2;
    if (device_config_usesTOLV_ALG_4D())
        return 3;
    // A negative result makes initAnalogBoards leave both analog boards uninitialised and
    // algInitialised at 0.
    return -1;
}

// Both boards get the same version and differ only in their index, so a 4C system initialises A as
// (0, 2) and B as (1, 2). The power lookup and the current-board pointer are set even when the
// version is unknown, so currentAlg is not null afterwards.
void initAnalogBoards(DeviceRecord* d)
{
    printd("TOLV_ALG_init()\n");
    TOLV_ALG_setPowerCalLookup(calibration_tolv_readPowerCalDAC);
    d->currentAlg = &d->algA;
    int version = algVersion();
    d->algInitialised = version >= 0;
    if (version < 0)
        return;
    TOLV_ALG_init(&d->algA, 0, uint32_t(version));
    TOLV_ALG_init(&d->algB, 1, uint32_t(version));
}

void initSynthesisers(DeviceRecord* d)
{
    const bool gen3 = device_config_usesTOLV_IS_3x();
    if (!gen3 && !device_config_usesTOLV_IS_4x()) {
        // With neither synthesiser generation present, all three pointers are null, and users of
        // them must test for that, as setFRACFrequency does before tuning a channel.
        d->currentSynth = d->synthA = d->synthB = nullptr;
        return;
    }
    d->currentSynth = d->synthA = &d->synthBoardA;
    d->synthB = &d->synthBoardB;
    uint32_t version = 0;
    const char* revision = nullptr;
    if (gen3 && device_config_usesTOLV_IS_3B())
        version = 7, revision = "3B";
    else if (gen3 && device_config_usesTOLV_IS_3C())
        version = 8, revision = "3C";
    else if (!gen3 && device_config_usesTOLV_IS_4A())
        version = 9, revision = "4A";
    if (!revision)
        return;
    printd("Device_init() (TOLV): TOLV_IS_init_%s(): board A+B\n", revision);
    TOLV_IS_init(d->synthA, 0, version);
    TOLV_IS_init(d->synthB, 1, version);
}

void initDigitiser(DeviceRecord* d)
{
    printd("TOLV_ADFPGA_init()\n");
    // The digitiser gets its status register functions as pointers before TOLV_ADFPGA_init hands
    // it the operation register they work on.
    TOLV_ADFPGA_setStatusRegisterOps(statusregister_set, statusregister_clear, statusregister_getCondition);
    if (device_config_usesTOLV_ADFPGA_2A())
        TOLV_ADFPGA_init(d->digitizer, &d->statusRegisters.registers[STATUS_OPERATION], 3);
    if (device_config_usesTOLV_ADFPGA_1C_FVST())
        TOLV_ADFPGA_enableFvst(d->digitizer);
}

// Keeps the number and both pointers in step. Pass only 0 or 1: another value would pick the B
// pointers, yet isAlgBoardBSelected would answer no because it compares with 1. currentSynth
// becomes null when no synthesiser is fitted.
void select(DeviceRecord* d, int board)
{
    d->selectedAlg = board;
    d->currentAlg = board == 0 ? &d->algA : &d->algB;
    d->currentSynth = board == 0 ? d->synthA : d->synthB;
}

// ---- the accessors of the record
const char* getName(DeviceRecord*)
{
    // This is the same buffer Device_setName writes, so a caller holding the pointer sees a later
    // change of name.
    return name;
}

DeviceStatusRegisters* getStatusRegisters(DeviceRecord* d)
{
    return &d->statusRegisters;
}

// The function output lives inside the controller-board record.
ZrcontBoard* getZrcontPtr(DeviceRecord* d)
{
    return d->zrcont;
}

int clear(DeviceRecord*)
{
    return 0;
}

int isRelaysLow(DeviceRecord* d)
{
    return d->relaysLow;
}

int getRFOutputState(DeviceRecord* d)
{
    return d->rfOn;
}

// Returns a pointer into the record, not a copy: the value changes under the caller whenever the
// device is retuned, and writing through it alters the device state. The two limit accessors below
// work the same way.
ZrFrequency* getFrequency(DeviceRecord* d)
{
    return &d->frequency;
}

ZrFrequency* getFrequencyMin(DeviceRecord* d)
{
    return &d->frequencyMin;
}

ZrFrequency* getFrequencyMax(DeviceRecord* d)
{
    return &d->frequencyMax;
}

int isAlgBoardASelected(DeviceRecord* d)
{
    return d->selectedAlg == 0;
}

int isAlgBoardBSelected(DeviceRecord* d)
{
    return d->selectedAlg == 1;
}

int printPathInfo(DeviceRecord* d)
{
    Device_printAnalogPathInfo(d);
    Device_printISConfiguration(d);
    return 0;
}

// The stored flag counts only while neither direct path is on. With referenceInternal 1 and
// directIF 1 the answer is 0, although the flag itself stays set.
int getReferenceSourceInternal(DeviceRecord* d)
{
    return d->referenceInternal && !d->directIF && !d->directCNT;
}

int getDirectIF(DeviceRecord* d)
{
    return d->directIF;
}

int getDirectCNT(DeviceRecord* d)
{
    return d->directCNT;
}

// Numbers the mixers from 1: the low-band mixer is 1 and the other is 2.
int getMixerToCalibrate(DeviceRecord* d)
{
    return Device_usingLowbandMixer(d) ? 1 : 2;
}

int getPnLoopMode(DeviceRecord* d)
{
    return d->pnLoopMode;
}

int isAPNmode(DeviceRecord* d)
{
    return d->pathType == 10;
}

double getLOFrequencyMin(DeviceRecord*)
{
    return LO_FREQUENCY_MIN;
}

double getLOFrequencyMax(DeviceRecord*)
{
    return LO_FREQUENCY_MAX;
}

// Gives null whatever the device state, so a caller must test the result before reading a power
// from it.
ZrPower* getREFPower(DeviceRecord*)
{
    return nullptr;
}

// Amplitude and frequency noise need the generation-2 digitiser.
int isNoiseModeSupported(DeviceRecord* d)
{
    return d->digitizer->version > 2;
}

// The conversion wraps to 4,294,967,295, the largest 32-bit value, so no 32-bit frequency lies
// above this threshold.
uint32_t getDivThresFreq(DeviceRecord*)
{
    return uint32_t(-1);
}

// Some operations share one function: the fixed frequency is the plain frequency, and both LOs
// report the same limits. A change to a shared function therefore changes each operation bound to
// it.
constexpr OpBinding bindings[] = {
    OP_BIND(Device_getName, getName),
    OP_BIND(Device_getStatusRegisters, getStatusRegisters),
    OP_BIND(Device_getZrcontPtr, getZrcontPtr),
    OP_BIND(Device_getFuncoutBoardPtr, getZrcontPtr),
    OP_BIND(Device_clear, clear),
    OP_BIND(Device_isRelaysLow, isRelaysLow),
    OP_BIND(Device_isRfEnabled, getRFOutputState),
    OP_BIND(Device_getFrequency, getFrequency),
    OP_BIND(Device_getFrequencyFixed, getFrequency),
    OP_BIND(Device_getFrequencyMin, getFrequencyMin),
    OP_BIND(Device_getFrequencyMax, getFrequencyMax),
    OP_BIND(Device_selectPhaseNoiseAlgBoardA, selectAlgBoardA),
    OP_BIND(Device_selectPhaseNoiseAlgBoardB, selectAlgBoardB),
    OP_BIND(Device_isPhaseNoiseAlgBoardASelected, isAlgBoardASelected),
    OP_BIND(Device_isPhaseNoiseAlgBoardBSelected, isAlgBoardBSelected),
    OP_BIND(Device_printPathInfo, printPathInfo),
    OP_BIND(Device_isReferenceSourceInternal, getReferenceSourceInternal),
    OP_BIND(Device_isDirectIF, getDirectIF),
    OP_BIND(Device_isDirectCNT, getDirectCNT),
    OP_BIND(Device_getMixerToCalibrate, getMixerToCalibrate),
    OP_BIND(Device_getPnLoopMode, getPnLoopMode),
    OP_BIND(Device_isAPNmode, isAPNmode),
    OP_BIND(Device_getTOLVLO1FrequencyMin, getLOFrequencyMin),
    OP_BIND(Device_getTOLVLO2FrequencyMin, getLOFrequencyMin),
    OP_BIND(Device_getTOLVLO1FrequencyMax, getLOFrequencyMax),
    OP_BIND(Device_getTOLVLO2FrequencyMax, getLOFrequencyMax),
    OP_BIND(Device_getREFPower, getREFPower),
    OP_BIND(Device_isAMNoiseModeSupported, isNoiseModeSupported),
    OP_BIND(Device_isFMNoiseModeSupported, isNoiseModeSupported),
    OP_BIND(Device_getDivThresFrequency, getDivThresFreq),
};

}  // namespace

// The array is private to this source, so other code reaches it through this span. The span holds
// no copy, and the array's static storage keeps it valid for the whole run.
const std::span<const OpBinding> device_recordBindings{bindings};

int selectAlgBoardA(DeviceRecord* d)
{
    select(d, 0);
    return 0;
}

int selectAlgBoardB(DeviceRecord* d)
{
    select(d, 1);
    return 0;
}

DeviceRecord* Device_create(void)
{
    // Member by member: the status block and the VCO calibration hold
    // mutexes, which keep their construction (the block is initialised at
    // start-up).
    DeviceRecord& d = device;
    // Bytes: the block is 760 KB, no temporary of it on the stack.
    memset(static_cast<void*>(&d.calibration), 0, sizeof d.calibration);
    // Device_init passes this pointer and the digitiser one straight to the board initialisers, so
    // both must be set here.
    d.zrcont = &zrcont_instance;
    d.currentAlg = &d.algA;
    d.algA = AnalogBoard{};
    d.algB = AnalogBoard{};
    d.synth6G = nullptr;
    d.synth6GPart = 0;
    d.currentSynth = d.synthA = d.synthB = nullptr;
    d.pathType = 0;
    d.synthBoardA = SynthBoard{};
    d.synthBoardB = SynthBoard{};
    d.digitizer = &tolv_adfpga_instance;
    d.selectedAlg = 0;
    d.dutSupply = DutSupply{};
    for (StatusRegister& r : d.statusRegisters.registers)
        r = StatusRegister{};
    d.statusRegisters.sre = 0;
    d.frequency = d.frequencyMax = d.frequencyMin = d.measuredFrequency = ZrFrequency{};
    d.counterPrescaler = 0;
    d.dutPower = d.dutPowerRaw = 0.0f;
    d.vcoCalibration.running = d.vcoCalibration.stopRequested = d.vcoCalibration.successful = 0;
    d.vcoCalibration.completion = 0.0;
    d.pnLoopMode = 0;
    d.rfOn = d.referenceInternal = d.referenceExternal = d.directIF = d.directCNT = d.relaysLow = 0;
    d.selftestResult = 0;
    // Stays 0 until initAnalogBoards has found a known revision.
    d.algInitialised = 0;
    return &device;
}

void registerDeviceFunctions(void)
{
    for (std::span<const OpBinding> table :
         {device_recordBindings, device_pathBindings, device_forwarderBindings, device_frequencyBindings,
          device_acquisitionBindings, device_calibrationBindings})
        op_bindAll(table);
}

// The first matching model wins, and without a match the name is left untouched. The buffer needs
// at least 11 bytes, ten characters and the NUL.
void Device_setName(void)
{
    const char* model = nullptr;
    if (device_config_isTOLV3540())
        model = "MODEL 4470";
    else if (device_config_isTOLV20G())
        model = "MODEL 4500";
    else if (device_config_isTOLV40G())
        model = "MODEL 4540";
    if (model)
        strcpy(name, model);
}

// An unrecognised model gets the 7.1 GHz limit. The lower limit is read from the current analog
// board, so the boards must be initialised first; without them it keeps its earlier value, zero
// after Device_create.
void Device_setDefaults(DeviceRecord* d)
{
    Device_setName();
    int64_t maximum = FREQUENCY_MAX_DEFAULT;
    if (device_config_isTOLV3540())
        maximum = 7'100'000'000;
    else if (device_config_isTOLV20G())
        maximum = 26'500'000'000;
    else if (device_config_isTOLV40G())
        maximum = 43'500'000'000;
    d->frequencyMax = ZrFrequency{maximum, 0};
    if (algReady(d))
        d->frequencyMin = TOLV_ALG_getFrequencyMin(d->currentAlg);
    d->frequency = ZrFrequency{FREQUENCY_DEFAULT, 0};
    d->referenceInternal = 1;
    d->selectedAlg = 0;
    d->rfOn = 0;
}

int16_t Device_init(DeviceRecord* d)
{
    configPNPtr = &configPN;
    // Terminates the buffer up front, so the text has an end as long as the call below leaves the
    // last byte alone.
    options[sizeof options - 1] = '\0';
    device_config_getOptionsString(options);

    Device_setIoupdateOps(&controllerIoupdate);
    printd("ZRCONT_init()\n");
    ZRCONT_init(d->zrcont, nullptr);
    ZRCONT_enableRF(d->zrcont);

    initAnalogBoards(d);
    initSynthesisers(d);
    initDigitiser(d);

    printd("TOLV_DUT_SUPPLY_init()\n");
    // The supply receives the calibration mutex before its calibration data, the same mutex the
    // file reader holds while it resets and refills the block.
    TOLV_DUT_SUPPLY_setCalibrationMutex(&calibration_tolv_mutex());
    TOLV_DUT_SUPPLY_init(&d->dutSupply, calibration_tolv_getSupplyCalibration(d));
    TOLV_DUT_SUPPLY_setDutRelayHigh(&d->dutSupply);

    // Binding precedes the defaults, the calibration load and the first tuning, so operations from
    // the tables are in place before later steps may call them.
    registerDeviceFunctions();
    Device_setDefaults(d);

    printd("Device_loadCalibrationData()\n");
    // A failed load is reported but does not stop the start-up.
    if (Device_loadCalibrationData(d) != 0)
        printd("Device_init(): calibration file not usable, running on the built-in calibration\n");
    printd("deviceStatusRegistersInit()\n");
    deviceStatusRegistersInit(&d->statusRegisters);
    printd("Funcout_init()\n");
    Funcout_init(d);
    printd("measure_init()\n");
    measure_init(d);

    // Tunes to the 5 GHz that Device_setDefaults stored, after the calibration load so that the
    // file's values are already in place.
    Device_setFrequencyFixed(d, &d->frequency);
    Device_setLnaGain(d, 0);

    d->relaysLow = 1;
    ZRCONT_ioupdate();
    if (algReady(d))
        TOLV_ALG_setDUTAttenuation(d->currentAlg, 0);
    // Brings the three selection fields back to board A before the self-test, whatever the steps
    // above left selected.
    select(d, 0);

    Device_printInfo(d);
    return initialSelftest(d);
}

// Changes only the selection fields, and the order matters: board A is selected last and stays
// current.
int setVGAs(DeviceRecord* d)
{
    selectAlgBoardB(d);
    selectAlgBoardA(d);
    return 0;
}

int isAnalyzer(DeviceRecord*)
{
    return 1;
}
