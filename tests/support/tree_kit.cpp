/*
 * Drives SCPI text through the real parser with generated fakes in the device and measurement
 * slots, and turns what happened into short strings that a test can compare. SetUp brings the
 * global state to a known start, bind chooses which slots have a fake behind them, message or
 * buffers sends the text, and the reading methods report error codes, calls, panel pushes, status
 * bytes and the journal. Most of these readers empty the record they read, so a second reading
 * shows what came after the first. TearDown puts the process-wide hooks back. The tables and
 * records are globals, so one kit can be in use at a time.
 */
#include "tests/support/tree_kit.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "device/device_config.h"
#include "device/device_firmware.h"
#include "device/device_table.h"
#include "platform/netif.h"
#include "measure/automeasure_table.h"
#include "platform/instrument_paths.h"
#include "platform/shell.h"
#include "remote/panel/zrhc.h"
#include "remote/panel/zrhcupdate.h"
#include "core/zrdebug.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/anritsu.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/state_reporter.h"
#include "remote/scpi/scpi_units.h"
#include "scpi_tree/scpi_tree.h"
#include "scpi_tree/tree_diagnostic.h"
#include "tests/support/avionics_slots.h"
#include "tests/support/panel_port.h"
#include "tests/support/source_diag_slots.h"
#include "tests/support/source_pdw_slots.h"
#include "tests/support/source_slots.h"

namespace {

// The profiles as rows over the generated fakes. The status block is read
// by the tests directly, so its calls stay out of the log.
constexpr FakeRow analyserRows[] = {
    {&Device_getStatusRegisters, {}, false},
    // The device slots of the control and phase-noise rows that the
    // analyser's device model and engine bind (every measurement slot but
    // the never-bound ones comes from bindMeasurementTable).
    {&Device_initImmediate},
    {&Device_abort},
    {&Device_isRfEnabled},
    {&Device_enableRf},
    {&Device_disableRf},
    {&Device_isPreamplifierEnabled},
    {&Device_enablePreamplifier},
    {&Device_disablePreamplifier},
    {&Device_setTriggerSourceImmediate},
    {&Device_isTriggerSourceImmediate},
    {&Device_setTriggerSourceExternal},
    {&Device_isTriggerSourceExternal},
    // ... of the configuration shortcuts, the direct measurements and the
    // other modes' settings: the digitiser's sampling and captures, the
    // analog boards' gain and selection, the DUT supply, the paths and
    // the references
    {&Device_getPhaseNoiseChannels},
    {&Device_setPhaseNoiseChannels},
    {&Device_getPhaseNoiseDivider},
    {&Device_setPhaseNoiseDivider},
    {&Device_getPhaseNoiseSamples},
    {&Device_setPhaseNoiseSamples},
    {&Device_getBaseSampleFrequency},
    {&Device_getLnaGain},
    {&Device_setLnaGain},
    {&Device_getLnaGainList},
    {&Device_selectPhaseNoiseAlgBoardA},
    {&Device_selectPhaseNoiseAlgBoardB},
    {&Device_isPhaseNoiseAlgBoardASelected},
    {&Device_isPhaseNoiseAlgBoardBSelected},
    {&Device_phaseNoiseSampling_startHMode},
    {&Device_phaseNoiseSampling_getHBytes},
    {&Device_phaseNoiseSampling_handler},
    {&Device_phaseNoiseSampling_endHMode},
    {&Device_getFilteredSamples},
    {&Device_capturePhaseNoiseFdSamples},
    {&Device_getPhaseNoiseValidSamplesCount},
    {&Device_measureSupplyOutputCurrent},
    {&Device_setPath},
    {&Device_setTransientRoscillatorSourceEXT},
    {&Device_setTransientRoscillatorSourceINT},
    {&Device_isTransientRoscillatorSourceEXT},
    {&Device_isTransientRoscillatorSourceINT},
    {&Device_isTransientRoscillatorSourceEXTLocked},
    // ... of the diagnostic self tests, system and calibration rows
    {&Device_test},
    {&Device_testTOLV_ADFPGA},
    {&Device_testIS},
    {&Device_testIS_execute},
    {&Device_testIS_execute_get},
    {&Device_printPathInfo},
    {&Device_resetFull},
    {&Device_getDeviceStatus},
    {&Device_loadCalibrationData},
    {&Device_getCalibrationDate},
    {&Device_setCalibrationDate},
    {&Device_setAdcReferenceSource10MInternal},
    {&Device_setAdcReferenceSource10MExternal},
    {&Device_isAdcReferenceSourceInternal},
    {&Device_getInternalReferenceSelection},
    {&Device_setInternalReferenceSelection},
    {&Device_isReferenceLownoiseEnabled},
    {&Device_enableReferenceLownoise},
    {&Device_disableReferenceLownoise},
    // ... of the diagnostic rows: the boards, the phase-noise path and the
    // hardware the analyser's device model binds
    {&Device_captureFvstSamples},
    {&Device_cntrBlockDataHandler},
    {&Device_cntrDisableDDC},
    {&Device_cntrDisableInputFilter},
    {&Device_cntrEnableDDC},
    {&Device_cntrEnableInputFilter},
    {&Device_cntrStartContinuousCounting},
    {&Device_cntrStopContinuousCounting},
    {&Device_createVcoCalibration},
    {&Device_diagAlgAdc1},
    {&Device_disableContinousCapture},
    {&Device_disableDemodMono},
    {&Device_disableFMDiscriminator},
    {&Device_disablePreamplifierIndex},
    {&Device_disableTOLVDownconversionMode},
    {&Device_disableTransientACCoupling},
    {&Device_enableContinousCapture},
    {&Device_enableDemodMonoB},
    {&Device_enableFMDiscriminator},
    {&Device_enablePreamplifierIndex},
    {&Device_enableTOLVDownconversionMode},
    {&Device_enableTransientACCoupling},
    {&Device_fpgaCommandsImmediate},
    {&Device_fvstAGetHBytes},
    {&Device_fvstAHandler},
    {&Device_fvstBGetHBytes},
    {&Device_fvstBHandler},
    {&Device_getAttenuationIndex},
    {&Device_getCntrAvailableBytes},
    {&Device_getCntrDDCPhaseIncrement},
    {&Device_getCntrGateTime},
    {&Device_getContTemperature},
    {&Device_getDivThresFrequency},
    {&Device_getFdCorrelations},
    {&Device_getFdSamplesCount},
    {&Device_getFdStages},
    {&Device_getFdStagesMax},
    {&Device_getFdStagesMin},
    {&Device_getFvstADivider},
    {&Device_getFvstASamplesCount},
    {&Device_getFvstBDivider},
    {&Device_getFvstBSamplesCount},
    {&Device_getIF},
    {&Device_getIFPath},
    {&Device_getIsTuneVoltage},
    {&Device_getLoopCListStr},
    {&Device_getMixerToCalibrate},
    {&Device_getPdFrequency},
    {&Device_getPnLoopMode},
    {&Device_getResetCount},
    {&Device_getSupplyOutputCurrentAdc},
    {&Device_getTOLVDownconversionFrequency},
    {&Device_getTOLVDownconversionMeasurementFrequency},
    {&Device_getTOLVFPGATemp},
    {&Device_getTOLVISATemp},
    {&Device_getTOLVISBTemp},
    {&Device_getTotalStepAttenuation},
    {&Device_getTriggerHysteresis},
    {&Device_getTriggerLevel},
    {&Device_getTriggerLevelHigh},
    {&Device_getTriggerLevelLow},
    {&Device_getTriggerOffsetA},
    {&Device_getTriggerOffsetB},
    {&Device_getVco1000MSensitivity},
    {&Device_getVco100MSensitivity},
    {&Device_getVco10MSensitivity},
    {&Device_getVcoCalibrationCompletion},
    {&Device_getVcoSensitivity},
    {&Device_isContinousCaptureEnabled},
    {&Device_isDemodAAM},
    {&Device_isDemodAFM},
    {&Device_isDemodBAM},
    {&Device_isDemodBFM},
    {&Device_isDemodMonoEnabled},
    {&Device_isFMDiscriminatorEnabled},
    {&Device_isFdChannelAOnly},
    {&Device_isFdChannelBOnly},
    {&Device_isFdChannelCrosscorrelation},
    {&Device_isPreamplifierIndexEnabled},
    {&Device_isTOLVDownconversionMode},
    {&Device_isTriggerModeIn},
    {&Device_isTriggerModeNegative},
    {&Device_isTriggerModeOut},
    {&Device_isTriggerModePositive},
    {&Device_isTriggerSourceA},
    {&Device_isTriggerSourceB},
    {&Device_isVcoCalibrationRunning},
    {&Device_isVcoCalibrationSuccessful},
    {&Device_resetFpga},
    {&Device_selectCNTDirectPath},
    {&Device_selectIFDirectPath},
    {&Device_selectLoopC},
    {&Device_selectPnLoopMode},
    {&Device_setAttenuationIndex},
    {&Device_setCntrDDCPhaseIncrement},
    {&Device_setCntrGateTime},
    {&Device_setDebugOffset},
    {&Device_setDemodAAM},
    {&Device_setDemodAFM},
    {&Device_setDemodBAM},
    {&Device_setDemodBFM},
    {&Device_setDivThresFrequency},
    {&Device_setFdChannelAOnly},
    {&Device_setFdChannelBOnly},
    {&Device_setFdChannelCrosscorrelation},
    {&Device_setFdCorrelations},
    {&Device_setFdSamplesCount},
    {&Device_setFdStages},
    {&Device_setFpgaBytes},
    {&Device_setFvstADivider},
    {&Device_setFvstASamplesCount},
    {&Device_setFvstBDivider},
    {&Device_setFvstBSamplesCount},
    {&Device_setIF},
    {&Device_setIFPath},
    {&Device_setISFrequency},
    {&Device_setISFrequencyOffset},
    {&Device_setLockhelperVoltage},
    {&Device_setMuxDivider},
    {&Device_setResistance},
    {&Device_setSupplyOutputVoltageDac},
    {&Device_setTOLVDownconversionFrequency},
    {&Device_setTotalStepAttenuation},
    {&Device_setTriggerHysteresis},
    {&Device_setTriggerLevel},
    {&Device_setTriggerLevelHigh},
    {&Device_setTriggerLevelLow},
    {&Device_setTriggerModeIn},
    {&Device_setTriggerModeNegative},
    {&Device_setTriggerModeOut},
    {&Device_setTriggerModePositive},
    {&Device_setTriggerOffsetA},
    {&Device_setTriggerOffsetB},
    {&Device_setTriggerSourceA},
    {&Device_setTriggerSourceB},
    {&Device_setVco1000MSensitivity},
    {&Device_setVco100MSensitivity},
    {&Device_setVco10MSensitivity},
    {&Device_setVcoSensitivity},
    {&Device_setVoutIntNegVoltage},
    {&Device_setVoutIntPosVoltage},
    {&Device_stopVcoCalibration},
};
// Bound on top of analyserRows under Profile::All, so a slot that already has a row there needs
// none here. The maximum temperature is the one row here with a result of its own, 0.5; the others
// keep the default result.
constexpr FakeRow allRows[] = {
    // The diagnostic calibration, file, self-test and old-style rows
    {&Device_isCalibrationModeEnabled},
    {&Device_enableCalibrationMode},
    {&Device_disableCalibrationMode},
    {&Device_correctAlc},
    {&Device_correctAttenuation},
    {&Device_findMinAttenuation},
    {&Device_getPELimit},
    {&Device_getCalibrationFilename},
    {&Device_getReadbackCalibrationFilename},
    {&Device_loadIlsVorCalibrationData},
    {&Device_getGalbetIdentity},
    {&Device_setGalbetIdentity},
    {&Device_readCalibrationData},
    {&Device_storeCalibrationData},
    {&Device_ddsLutOverride},
    {&Device_getSynthesizerLutFilename},
    {&Device_loadSynthesizerLut},
    {&Device_enableMaintenanceMode},
    {&Device_disableLedReady},
    {&Device_disableLedRemote},
    {&Device_testParser},
    {&Device_checkRam},
    {&Device_getAlcAdc},
    {&Device_setAlcSetpoint},
    {&Device_setAlcDac},
    {&Device_setAlcDac16},
    {&Device_getAlcDac},
    {&Device_setEattStage},
    {&Device_getEattStage},
    {&Device_enableAutoAttenuation},
    {&Device_disableAutoAttenuation},
    {&Device_opc},
    {&Device_reset},
    {&Device_fullSelftest},
    {&Device_selftest},
    {&Device_triggerImmediate},
    {&Device_getStatus},
    {&Device_enableStatus},
    {&Device_disableStatus},
    {&Device_isSyncSuccessful},
    {&Device_setSyncInputModeOff},
    {&Device_setSyncInputModeInitialize},
    {&Device_setSyncInputModeAlign},
    {&Device_setSyncInputModeRun},
    {&Device_isSyncInputModeOff},
    {&Device_isSyncInputModeInitialize},
    {&Device_isSyncInputModeAlign},
    {&Device_isSyncInputModeRun},
    {&Device_setSyncOutputModeOff},
    {&Device_setSyncOutputModeInitialize},
    {&Device_setSyncOutputModeAlign},
    {&Device_setSyncOutputModeRun},
    {&Device_isSyncOutputModeOff},
    {&Device_isSyncOutputModeInitialize},
    {&Device_isSyncOutputModeAlign},
    {&Device_isSyncOutputModeRun},
    {&Device_getTemperatureMax, {.real = 0.5}},
    // The control and phase-noise rows (beside the analyser's own)
    {&Device_disableInitiateContinuous},
    {&Device_disableOutputBlanking},
    {&Device_disableOutputProtection},
    {&Device_enableInitiateContinuous},
    {&Device_enableOutputBlanking},
    {&Device_enableOutputProtection},
    {&Device_fastSelftest},
    {&Device_getPreparePnMeasStatus},
    {&Device_getTriggerDelay},
    {&Device_getTriggerDelayMax},
    {&Device_getTriggerDelayMin},
    {&Device_getTriggerEventCount},
    {&Device_getTriggerOutputSource},
    {&Device_getTriggerOutputSourceMax},
    {&Device_getTriggerOutputSourceMin},
    {&Device_getTriggerSynchronousSourceChannel},
    {&Device_getTriggerSynchronousSourceChannelMax},
    {&Device_getTriggerSynchronousSourceChannelMin},
    {&Device_isInitiateContinuousEnabled},
    {&Device_isOutputBlankingEnabled},
    {&Device_isOutputOffModeFull},
    {&Device_isOutputOffModeQuick},
    {&Device_isOutputProtectionEnabled},
    {&Device_isTriggerOutputModeGate},
    {&Device_isTriggerOutputModeNormal},
    {&Device_isTriggerOutputModePoint},
    {&Device_isTriggerOutputModeSysref},
    {&Device_isTriggerOutputModeValid},
    {&Device_isTriggerOutputPolarityInverted},
    {&Device_isTriggerOutputPolarityNormal},
    {&Device_isTriggerSlopeNegative},
    {&Device_isTriggerSlopeNegativePositive},
    {&Device_isTriggerSlopePositive},
    {&Device_isTriggerSlopePositiveNegative},
    {&Device_isTriggerSourceBus},
    {&Device_isTriggerSourceKey},
    {&Device_isTriggerSynchronousExternalSourcePortMf1},
    {&Device_isTriggerSynchronousExternalSourcePortMf2},
    {&Device_isTriggerSynchronousSlopeNegative},
    {&Device_isTriggerSynchronousSlopePositive},
    {&Device_isTriggerSynchronousSourceBus},
    {&Device_isTriggerSynchronousSourceExternal},
    {&Device_isTriggerTypeGate},
    {&Device_isTriggerTypeNormal},
    {&Device_isTriggerTypePoint},
    {&Device_measSpotNoise},
    {&Device_preparePnMeas},
    {&Device_setAverageCount},
    {&Device_setCorrelationCount},
    {&Device_setOutputOffModeFull},
    {&Device_setOutputOffModeQuick},
    {&Device_setTriggerDelay},
    {&Device_setTriggerEventCount},
    {&Device_setTriggerOutputModeGate},
    {&Device_setTriggerOutputModeNormal},
    {&Device_setTriggerOutputModePoint},
    {&Device_setTriggerOutputModeSysref},
    {&Device_setTriggerOutputModeValid},
    {&Device_setTriggerOutputPolarityInverted},
    {&Device_setTriggerOutputPolarityNormal},
    {&Device_setTriggerOutputSource},
    {&Device_setTriggerSlopeNegative},
    {&Device_setTriggerSlopeNegativePositive},
    {&Device_setTriggerSlopePositive},
    {&Device_setTriggerSlopePositiveNegative},
    {&Device_setTriggerSourceBus},
    {&Device_setTriggerSourceKey},
    {&Device_setTriggerSynchronousExternalSourcePortMf1},
    {&Device_setTriggerSynchronousExternalSourcePortMf2},
    {&Device_setTriggerSynchronousSlopeNegative},
    {&Device_setTriggerSynchronousSlopePositive},
    {&Device_setTriggerSynchronousSourceBus},
    {&Device_setTriggerSynchronousSourceChannel},
    {&Device_setTriggerSynchronousSourceExternal},
    {&Device_setTriggerTypeGate},
    {&Device_setTriggerTypeNormal},
    {&Device_setTriggerTypePoint},
    {&Device_triggerKey},
    {&Device_triggerSynchronousImmediate},
    // The configuration shortcuts, direct measurements and other modes' rows
    {&Device_disableSscClock},
    {&Device_enableSscClock},
    {&Device_getInternalReferenceSelectionMax},
    {&Device_getInternalReferenceSelectionMin},
    {&Device_getPhaseNoiseDelay},
    {&Device_getPhaseNoiseFilter},
    {&Device_isAdcReferenceSourceLocked},
    {&Device_isPhaseNoiseVersion1A},
    {&Device_isPhaseNoiseVersion1B},
    {&Device_measureDutFrequency},
    {&Device_setAm},
    {&Device_setBb},
    {&Device_setMuxPath},
    {&Device_setPhaseNoiseDelay},
    {&Device_setPhaseNoiseFilter},
    {&Device_setPhaseNoiseVersion1A},
    {&Device_setPhaseNoiseVersion1B},
    {&Device_setPn},
    {&Device_startPhaseNoiseSampling},
    // The diagnostic rows' slots that no device of this system binds
    {&Device_applyVcoConfiguration},
    {&Device_calibrateFmInputOffset},
    {&Device_disableFpgaLog},
    {&Device_disableReadConfMode},
    {&Device_distributeAtt},
    {&Device_enableFpgaLog},
    {&Device_enableReadConfMode},
    {&Device_getCalibrationTemperature},
    {&Device_getGainstage},
    {&Device_getGainstageMaximum},
    {&Device_getGainstageMinimum},
    {&Device_getJesdLinkLatency},
    {&Device_getLmxTuneVoltage},
    {&Device_getNoiseCalTemperature},
    {&Device_getRfVcoPower},
    {&Device_getSynBand},
    {&Device_getSynBias},
    {&Device_getSynCore},
    {&Device_getTemperatures},
    {&Device_getTemperaturesExt},
    {&Device_getTotalStepAttenuationMax},
    {&Device_getTotalStepAttenuationMin},
    {&Device_getVcoAdc},
    {&Device_getVcoFrequency},
    {&Device_getVvaLimit},
    {&Device_getVvaSensitivity},
    {&Device_instantCalVco},
    {&Device_isFpgaLogEnabled},
    {&Device_isGainstageInBaseband},
    {&Device_readSynConfiguration},
    {&Device_setB3b4Vva},
    {&Device_setCalibrationTemperature},
    {&Device_setFastLockFactor},
    {&Device_setGainstage},
    {&Device_setInputVva},
    {&Device_setLmxPower},
    {&Device_setLockHelperDelayTime},
    {&Device_setLockHelperDownTime},
    {&Device_setLockHelperRampTime},
    {&Device_setLockHelperSlope},
    {&Device_setLockWaitTime},
    {&Device_setRefSensitivity},
    {&Device_setRfVcoPower},
    {&Device_setStepAttenuation},
    {&Device_setSynBand},
    {&Device_setSynBias},
    {&Device_setSynCore},
    {&Device_setVcoFrequency},
    {&Device_setVoutNeg},
    {&Device_setVoutPos},
    {&Device_setVvaLimit},
    {&Device_setVvaSensitivity},
    {&Device_slipFpgaClock},
    {&Device_testJesdSubclass1},
    {&Device_testTuneHigh},
    {&Device_vcoPowerDown},
    {&Device_vcoPowerUp},
};

// The [SOURce<n>] rows' slots by name (tests/support/source_slots.h).
void bindSlotsNamed(std::span<const char* const> names)
{
    // The lists name slots as text, so a misspelt or renamed slot shows up at run time. An unknown
    // name fails the test with that name in the message, and the loop goes on to bind the rest
    // without touching the null pointer.
    for (const char* name : names) {
        const FakeOp* op = fake_findName(name);
        EXPECT_TRUE(op) << name;
        if (op)
            op->bind();
    }
}

// The compatibility set's outputs: the status bytes recorded, the panel's
// pushes as they are.
std::vector<std::string> sentStatusBytes;
int recordStatusByte(int stb)
{
    // Kept as decimal text so that statusBytes can join the entries with spaces: 64 followed by 0
    // reads "64 0".
    sentStatusBytes.push_back(std::to_string(stb));
    return 0;
}
// Filled by position, so the order here must follow the fields of AnritsuOutputs. It sits at
// namespace scope because SetUp hands out its address, which must stay valid for as long as the
// outputs are installed.
constexpr AnritsuOutputs kitOutputs{recordStatusByte, hcupdate_powerFixed, hcupdate_rfOutputState,
                                    hcupdate_frequencyFixed};

// The engine binds every measurement slot but these (and the slot that
// starts empty gets its function too).
constexpr const char* neverBound[] = {
    "Automeasure_configBB_setMeasurementMethod",
    "Automeasure_getAmTraceData",
    "Automeasure_getBbTraceData",
    "Automeasure_getPnTraceData",
};

// Picks fakes out of the generated list by name. "Automeasure_getPnTraceData" passes the prefix
// test but stands in neverBound and stays unbound; a "Device_" name fails the prefix test and is
// left to the row tables. A new measurement slot is therefore bound without any change here.
void bindMeasurementTable()
{
    for (const FakeOp& op : fakeOps) {
        // The 12 is the length of "Automeasure_" with its underscore; the two must change
        // together.
        if (strncmp(op.name, "Automeasure_", 12) != 0)
            continue;
        bool bound = true;
        for (const char* name : neverBound)
            bound = bound && strcmp(op.name, name) != 0;
        if (bound)
            op.bind();
    }
}

// The ends of the program that rows reach (the end step, a fatal signal),
// recorded in place of ending the test.
std::vector<std::string> programEnds;
// Returns to its caller, unlike a real program end, so code that follows the end step still runs
// in a test. The entry comes out at the tail of calls().
void recordEndStep()
{
    programEnds.push_back("end");
}
void recordFatal(int sig)
{
    programEnds.push_back("signal:" + std::to_string(sig));
}
// Holds the program's own handler from before SetUp puts recordFatal in its place, so that
// TearDown can restore it.
void (*const fatalOfTheProgram)(int) = tree_raiseFatal;

// A separator goes in once the text is no longer empty. {"A", "", "B"} with ";" gives "A;;B",
// while empty items at the front leave no trace: {"", "A"} gives "A". Expected strings in the
// tests have to be written to match.
std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string s;
    for (const std::string& item : items)
        s += (s.empty() ? "" : separator) + item;
    return s;
}

}  // namespace

// Also called by check for each case, so it must work on a kit that has already run and not count
// on fresh globals. The order matters in places: the identity files are written before the device
// configuration is initialised, and the recording hooks are in place before the panel and the
// parser are set up.
void TreeKit::SetUp()
{
    // The identity of the instrument of the system checks: no GPIB.
    root.write("/velmora/dev/sn", "225-00A316G00-0001");
    // Unlike the line written to sn, this one ends in a newline.
    root.write("/velmora/dev/sn_all", "225-00A316G00-0001\n");
    root.write("/velmora/cust/model_name_ext", "");
    fallbackEnabled = 0;
    platform_netif_unscript();
    device_config_resetLanRecord();
    device_config_init();
    device_table_reset();
    op_resetAll(std::span(automeasureOpTable));
    fake_reset();
    // From here on shell commands land in the record that calls() reads; the reset drops what an
    // earlier test left in it.
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    programEnds.clear();
    firmware_setEndStep(recordEndStep);
    tree_raiseFatal = recordFatal;
    // The pushes go to an open panel on the panel test port; the address line
    // of the whole state reads this view.
    static constexpr PlatformNetif kitInterfaces[] = {{"eth0", "192.168.1.20", "255.255.255.0"}};
    // The table is static, so it outlives this call and the script can go on referring to it
    // during the test.
    platform_netif_script(kitInterfaces);
    // A record still open from earlier is closed first, on the ports it was opened through.
    // Installing the test port then starts with an empty record, and attaching opens zrhc again
    // without a handshake, so no handshake traffic shows up in pushes().
    if (Zrhc_connected(&zrhc))
        Zrhc_close(&zrhc);
    panelport_install();
    panelport_attach(&zrhc, false);
    state_reporter_init();
    reference_lock_valid = 0;
    scpi_unit_setPowerUnit("dBmW");
    scpi_parser_init(&context);
    ANRITSU_setOutputs(&kitOutputs);
    sentStatusBytes.clear();
    snprintf(link.name, sizeof link.name, "Fake");
    // The cursor points into the link's own path buffer, so the link must not be copied or moved
    // after this. The second link below gets the same start: an empty path with the cursor at its
    // beginning.
    link.pathCursor = link.storedPath;
    scpi_exec_initBlockDataConfig(&link.send);
    deviceStatusRegistersInit(&block);
    link_hc.storedPath[0] = 0;
    link_hc.pathCursor = link_hc.storedPath;
    link_hc.flags = 0;
}

void TreeKit::TearDown()
{
    // Closed while the test port is still the installed table. After the uninstall the close would
    // go to the ports that were there before, which know nothing of this descriptor.
    Zrhc_close(&zrhc);
    panelport_uninstall();
    platform_netif_unscript();
    // Back to the normal mode, so that later code in the same process can run host commands again.
    platform_shell_setMode(ShellMode::Host);
    firmware_setEndStep(nullptr);
    tree_raiseFatal = fatalOfTheProgram;
    // Takes the fakes out of the device slots. The measurement table is a separate one and needs
    // its own reset on the next line.
    device_table_reset();
    op_resetAll(std::span(automeasureOpTable));
    fake_reset();
    parser = nullptr;
}

// The profiles build on each other. None leaves the tables as SetUp reset them, which shows how
// rows behave with unbound slots. Any other profile binds the measurement table and the analyser's
// slots, and All then adds the slots the analyser does not have. A slot belongs in the analyser
// lists if the analyser's device model binds it, otherwise in the lists under All.
void TreeKit::bind(Profile profile)
{
    if (profile == Profile::None)
        return;
    bindMeasurementTable();
    fake_bindRows(analyserRows);
    bindSlotsNamed(sourceAnalyserSlots);
    bindSlotsNamed(sourceDiagAnalyserSlots);
    // The row for this getter carries an empty result. Here it is pointed at the kit's own block,
    // which SetUp initialised, so the parser's status rows and the test work on the same
    // registers.
    fake_setResult(Device_getStatusRegisters, &block);
    if (profile == Profile::All) {
        fake_bindRows(allRows);
        bindSlotsNamed(sourceOtherSlots);
        bindSlotsNamed(sourcePulseBasebandSlots);
        bindSlotsNamed(sourceDiagOtherSlots);
        bindSlotsNamed(sourceAvionicsSlots);
        bindSlotsNamed(sourcePdwConnectorSlots);
    }
}

// Cuts the message at semicolons and gives the parser one unit at a time, while the stored path
// carries over from unit to unit. "A;BC" is cut with end 1 into "A", then start becomes 2 and the
// rest, "BC", is the last unit. The cut knows nothing of quotes, so a semicolon inside a quoted
// string splits it too. An empty message still makes one parser call, and a trailing semicolon
// adds an empty unit. The path is left as the last unit set it, for check to compare.
std::string TreeKit::message(const char* units, ScpiLink* on, int size)
{
    ScpiLink* l = on ? on : &link;
    l->storedPath[0] = 0;  // the executor empties it at the end of every message
    std::string all = units;
    std::vector<std::string> answers;
    size_t start = 0;
    for (;;) {
        size_t end = all.find(';', start);
        std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        char text[256];
        // The parser gets a writable copy. Units longer than 255 characters are cut off here
        // without notice.
        snprintf(text, sizeof text, "%s", one.c_str());
        // Fills the buffer with a known byte, the letter U, so text from the previous unit cannot
        // pass for this one's answer. A length returned without anything written shows up as a run
        // of U.
        memset(answer, 0x55, sizeof answer);
        int n = scpi_parser(l, text, answer, size, 0, 0);
        // The size passed in must fit the answer buffer, since the parser is told it may use that
        // much.
        EXPECT_LE(n, size) << one;
        // A single zero byte stands for an answer that is present but empty and keeps its place in
        // the result: "1", then this, then "2" gives "1;;2". A length of 0 means no answer and
        // adds nothing, which gives "1;2".
        if (n == 1 && answer[0] == 0)
            answers.emplace_back("");
        else if (n > 0)
            answers.emplace_back(answer, size_t(n));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string result = joined(answers, ";");
    return result;
}

std::string TreeKit::unit(const char* text, ScpiLink* on, int size)
{
    return message(text, on, size);
}

// Sends one message that arrives in several buffers. The path is emptied once before the first
// piece, not between pieces, so whatever the parser carries over is put to use.
std::string TreeKit::buffers(const std::vector<std::string>& pieces, int size)
{
    link.storedPath[0] = 0;
    std::vector<std::string> answers;
    for (size_t i = 0; i < pieces.size(); ++i) {
        char text[256];
        snprintf(text, sizeof text, "%s", pieces[i].c_str());
        memset(answer, 0x55, sizeof answer);
        // The fifth argument tells the parser that more is to come: three pieces go out with 1, 1
        // and 0. A single piece gets 0, as in message.
        int n = scpi_parser(&link, text, answer, size, i + 1 < pieces.size(), 0);
        EXPECT_LE(n, size) << pieces[i];
        if (n > 0)
            answers.emplace_back(answer, size_t(n));
    }
    return joined(answers, ";");
}

// Empties the queue while reading it and keeps the codes in the order they are popped, so two
// errors read like "-113,-222". The texts are dropped. Each pop must shorten the queue, or the
// loop would not end. Called without using the result, it serves to clear the queue.
std::string TreeKit::errors()
{
    std::vector<std::string> codes;
    while (!scpi_isErrorQueueEmpty(&context.errorQueue)) {
        int code = 0;
        char text[160];
        int length = 0;
        scpi_popErrorQueue(&context.errorQueue, &code, text, sizeof text, &length);
        codes.push_back(std::to_string(code));
    }
    return joined(codes, ",");
}

// Joins three records into one line: fake calls first, then shell commands marked "sh:", then
// program ends. The order holds within each group but not across them, so a command that ran
// before a device call is still listed after it. All three are emptied.
std::string TreeKit::calls()
{
    std::vector<std::string> all = fake_takeCalls();
    // Commands are shown with the logical paths.
    std::string rootPrefix = tolv_root();
    // The loop takes a copy of each command, so cutting the root out leaves the record itself
    // unchanged.
    for (std::string command : platform_shell_record().commands) {
        // With the root at /tmp/tolv-root-abc123, "cat /tmp/tolv-root-abc123/velmora/dev/sn"
        // becomes "cat /velmora/dev/sn", whatever random name the folder got. The test for an
        // empty prefix is needed because an empty string is found at position 0 every time, and
        // erasing nothing would repeat for ever.
        for (size_t at; !rootPrefix.empty() && (at = command.find(rootPrefix)) != std::string::npos;)
            command.erase(at, rootPrefix.size());
        all.push_back("sh:" + command);
    }
    // Must wait until the loop is done, since the loop walks this record.
    platform_shell_recordReset();
    all.insert(all.end(), programEnds.begin(), programEnds.end());
    programEnds.clear();
    return joined(all, " ");
}

std::string TreeKit::pushes()
{
    // The taking form: the lines are removed from the port's record, along with the other events
    // in it.
    return panelport_pushes();
}

std::string TreeKit::statusBytes()
{
    std::string bytes = joined(sentStatusBytes, " ");
    sentStatusBytes.clear();
    return bytes;
}

// Lists the headers of the used entries, lowest stamp first; an entry with an empty header counts
// as free. Slot order says nothing about age, hence the sort. It sorts pointers, so the reporter's
// own table keeps its layout, and nothing is emptied by reading.
std::string TreeKit::journal()
{
    std::vector<const StateReporterEntry*> entries;
    for (const StateReporterEntry& e : state_reporter.entries)
        if (e.header[0])
            entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->stamp < b->stamp; });
    std::vector<std::string> headers;
    for (const StateReporterEntry* e : entries)
        headers.emplace_back(e->header);
    return joined(headers, ";");
}

std::string TreeKit::blockSent()
{
    std::string sent;
    // The limit on turns makes a send that never finishes fail the check below instead of hanging
    // the run.
    for (int turn = 0; turn < 1000000 && scpi_exec_sendingBlockData(&link); ++turn) {
        // Deliberately small, so that a block goes out in many steps and the sender has to pick up
        // where it stopped: 12 bytes need at least three calls, for example 5, 5 and 2.
        char piece[5];
        int n = scpi_exec_handleBlockDataSend(&link, piece, sizeof piece);
        // A zero or negative count adds nothing; without the guard a negative one would turn into
        // a huge length.
        sent.append(piece, size_t(n > 0 ? n : 0));
    }
    EXPECT_FALSE(scpi_exec_sendingBlockData(&link)) << "the send never ended";
    return sent;
}

// Returns what the units print while debug output is on. The answers themselves are dropped. Both
// debug globals are put back before returning, so later messages are as quiet or as loud as
// before.
std::string TreeKit::debugLines(const char* units)
{
    const int was = debugEnabled, target = debugTarget;
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    message(units);
    // Pushes out text still held in the stdio buffer, which would otherwise be missing from the
    // capture.
    fflush(stdout);
    debugEnabled = was;
    debugTarget = target;
    return testing::internal::GetCapturedStdout();
}

// Runs one table row from a fresh start to the end, with its own SetUp and TearDown, so rows can
// follow each other in one test without affecting one another. The comparisons are EXPECTs: a
// mismatch is reported with the row's units, the remaining ones are still checked and TearDown is
// still reached.
void TreeKit::check(const TreeCase& c)
{
    SetUp();
    bind(c.profile);
    // Runs after the binding, so a row's script can change results of fakes that are already in
    // place.
    if (c.script)
        c.script();
    link.storedPath[0] = 0;
    SCOPED_TRACE(c.units);
    EXPECT_EQ(message(c.units), c.answer);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(pushes(), c.pushes);
    EXPECT_EQ(journal(), c.journal);
    // This works because message leaves the path standing after the last unit.
    EXPECT_STREQ(link.storedPath, c.path);
    TearDown();
}

// Feeds the parser random strings of pieces and checks that it stays within the answer size it was
// given. The generator's sequence is fixed by the C++ standard, so a seed repeats the same inputs;
// adding or reordering draws changes the inputs of every seed. A failed ASSERT leaves the function
// at once, with the text in the message.
void TreeKit::randomUnits(std::span<const char* const> pieces, uint32_t seed, int rounds)
{
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        std::string text;
        // One to eight pieces, drawn with repetition.
        int n = int(random() % 8) + 1;
        for (int i = 0; i < n; ++i)
            text += pieces[random() % pieces.size()];
        // Sizes run from 0 to 39, so at least 25 of the 64 bytes in out lie past the limit and
        // serve as guard bytes. Size 0 asks for a call with no room to answer at all.
        int size = int(random() % 40);
        char buffer[256];
        snprintf(buffer, sizeof buffer, "%s", text.c_str());
        char out[64];
        memset(out, 0x55, sizeof out);
        int length = scpi_parser(&link, buffer, out, size, 0, 0);
        ASSERT_GE(length, 0) << text;
        ASSERT_LE(length, size) << text;
        // Looks at the guard bytes: with size 10, bytes 10 to 63 must still hold the fill. This
        // catches a write past the limit even when the returned length is within it.
        for (int i = size; i < int(sizeof out); ++i)
            ASSERT_EQ(out[i], 0x55) << text << " wrote past its size " << size;
        // Rounds 0, 7, 14 and so on clear the path; the others go on from whatever path the last
        // text left, so relative headers are tried from odd places too.
        if (round % 7 == 0)
            link.storedPath[0] = 0;
        // A random query may have started a block send. It is ended here so that the next round
        // starts with an idle link.
        if (scpi_exec_sendingBlockData(&link))
            scpi_exec_stopBlockDataSend(&link);
        // Called to empty the queue, so errors do not pile up from round to round.
        errors();
    }
}

namespace {

// A file that cannot be opened reads as an empty string, so a missing listing shows up as a
// difference in the comparison.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Listing mode stays on for the rest of a run; the kit puts it back.
struct ListingRun {
    ListingRun() { scpiListMode = 1; }
    ~ListingRun()
    {
        scpiListMode = 0;
        listMode_reachedEnd = 0;
        // This root is the command tree's global node, not the kit's temporary folder. What hangs
        // below it is cleaned up first and the node itself last; currentNode is then cleared
        // because it may still point into the removed tree.
        if (root) {
            cleanUpTree(root);
            removeNode(root);
        }
        currentNode = nullptr;
    }
};

}  // namespace

TreeKit::Listing TreeKit::listing()
{
    // The lister writes its files into the working folder.
    char cwd[4096];
    EXPECT_TRUE(getcwd(cwd, sizeof cwd));
    // The working folder belongs to the whole process, so it must be changed back below before
    // anything else uses a relative path.
    EXPECT_EQ(chdir(root.path.c_str()), 0);
    {
        // The inner block ends the run, and with it listing mode and its tree, before the working
        // folder goes back.
        ListingRun run;
        char empty[1] = "";
        scpi_analize_listAllCommands(&link, empty, answer, 256, 0, 0);
    }
    EXPECT_EQ(chdir(cwd), 0);
    // The paths are built from the root, so they still work after the change back.
    return {readFile(root.path + "/SCPI_Commands.txt"), readFile(root.path + "/SCPI_Not_Supp_Commands.txt")};
}

// Hands bytes to a link that is receiving a block, moving on by the count the handler took, so a
// handler that takes a part gets the rest on the next turn. It must take at least one byte per
// call while it is receiving. Once the block is complete the loop stops, and bytes beyond it are
// not delivered.
void kit_feedReceive(ScpiLink& link, const std::string& bytes)
{
    std::string copy = bytes;
    int at = 0;
    while (at < int(copy.size()) && scpi_exec_receivingBlockData(&link))
        at += scpi_exec_handleBlockDataReceive(&link, copy.data() + at, int(copy.size()) - at);
}

// Puts an eight-byte header before the data: four zero bytes, then the length as 32 bits with the
// low byte first. For 300 bytes (0x12C) the second half is 2C 01 00 00, and the result is 308
// bytes long.
std::string kit_binaryBlock(const std::string& data)
{
    std::string header(8, '\0');
    uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((n >> (8 * i)) & 0xff);
    return header + data;
}

// The stored listings from the source folder, in the same form as TreeKit::listing returns, so the
// two can be compared field by field. The paths are joined at compile time, so TOLV_SOURCE_DIR has
// to be a string literal.
TreeKit::Listing kit_inventory()
{
    return {readFile(TOLV_SOURCE_DIR "/tests/support/tree_inventory.txt"),
            readFile(TOLV_SOURCE_DIR "/tests/support/tree_inventory_unsupported.txt")};
}
