/*
 * Runs the common commands through the tree's parser on fake device operations and compares the
 * effects: answer, error codes, device calls, pushed lines, journal and stored path. A table
 * covers single units and compounds; the tests behind it cover what a row does not hold, such as a
 * sequence of units, a chosen link, a device result or a limited answer size. The fixture carries
 * the shared state, so a profile is bound first where device operations matter, and units then act
 * in order on the same settings, registers and queue. Errors and pushes read between steps show
 * just what came since the last reading.
 */
#include <cstring>

#include "device/device_table.h"
#include "remote/scpi/statusregister.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

// The profile decides whether some headers exist at all: *ESE 4 is -113, undefined header, under
// None, while *ESE without its parameter gets as far as -109 under Analyser. *WAI, *RST and *TST?
// work even under None. Set form and query form count separately, so *ESR and *WAI? are -113
// although *ESR? and *WAI are known. A surplus parameter gives -108, but what has happened by then
// differs: *OPC? 1 has already called Device_opc(), whereas *RST 1 and *TST? 1 have called
// nothing.
TEST_F(TreeKit, CommonCommands)
{
    // An empty text stands for no such effect. The enable registers keep eight bits: 300 is 256 +
    // 44 and reads back as 44, and 511 reads back as 255. The journal names an accepted command
    // without its parameter; queries leave it empty even where they push, as *TST? and *OPT? do.
    // Calls stand in the order they are made, so a setting added to the readback changes the long
    // *RST and *RCL rows and also the two push texts of the panel test.
    const TreeCase cases[] = {
        // units, profile, answer, errors, calls, pushes, journal, path
        // *CLS is the compatibility set's first (it also sends status byte
        // 0): done there, it is not journalled.
        {"*CLS", P::None, "", "", "", "", "", ""},
        {"*CLS 1", P::None, "", "-108", "", "", "", ""},
        {"*ESE 300;*ESE?", P::Analyser, "44", "", "", "", ":*ESE", ""},
        {"*ESE 4", P::None, "", "-113", "", "", "", ""},
        {"*ESE", P::Analyser, "", "-109", "", "", "", ""},
        {"*ESE?", P::None, "", "-113", "", "", "", ""},
        {"*ESR?", P::Analyser, "0", "", "", "", "", ""},
        {"*ESR", P::Analyser, "", "-113", "", "", "", ""},
        {"*IDN", P::None, "", "-113", "", "", "", ""},
        {"*IDN? 1", P::None, "", "-108", "", "", "", ""},
        {"*OPC", P::All, "", "", "", "", ":*OPC", ""},
        {"*OPC?", P::All, "1", "", "Device_opc()", "", "", ""},
        {"*OPC? 1", P::All, "", "-108", "Device_opc()", "", "", ""},
        {"*OPC?;*STB?;*ESR?", P::Analyser, "1;0;0", "", "", "", "", ""},
        {"*STB?", P::None, "", "", "", "", "", ""},
        {"*STB? 1", P::Analyser, "", "-108", "", "", "", ""},
        {"*SRE 511;*SRE?", P::Analyser, "255", "", "", "", ":*SRE", ""},
        {"*TRG", P::None, "", "-113", "", "", "", ""},
        {"*TRG", P::All, "", "", "Device_triggerImmediate()", "", ":*TRG", ""},
        {"*WAI", P::None, "", "", "", "", ":*WAI", ""},
        {"*WAI?", P::None, "", "-113", "", "", "", ""},
        // *RST: the measurement configuration, then the device where it has a reset.
        {"*RST", P::Analyser, "", "", "Automeasure_config_reset()", "", ":*RST", ""},
        {"*RST", P::None, "", "", "", "", ":*RST", ""},
        {"*RST 1", P::Analyser, "", "-108", "", "", "", ""},
        // The whole state reads back what the profile binds of it.
        {"*RST", P::All, "", "", "Automeasure_config_reset() Device_reset() Device_isRfEnabled() Device_isOutputBlankingEnabled() Device_isOutputOffModeFull() Device_isOutputOffModeQuick() Device_isAlcEnabled() Device_isAlcHoldEnabled() Device_isAlcHoldAutoEnabled() Device_getFrequency() Device_getFrequencyStart() Device_getFrequencyStop() Device_isFrequencyModeFixed() Device_isFrequencyModeSweep() Device_isFrequencyModeList() Device_isFrequencyModeChirp() Device_getPower() Device_getPowerStart() Device_getPowerStop() Device_getPowerCenter() Device_getPowerSpan() Device_isPowerModeFixed() Device_isPowerModeSweep() Device_isPowerModeList() Device_getManualCrestDb() Device_getReferenceFrequency() Device_getReferenceFrequencyVariable() Device_isReferenceSourceExternalVariable() Device_isReferenceSourceExternal() Device_getTriggerDelay() Device_isPulmEnabled() Device_getPulmInternalPulseWidth() Device_getPulmInternalPeriod() Device_isPulmPolarityNormal() Device_isPulmPolarityInverted() Device_isPulmSourceInternal() Device_isPulmSourceExternal() Device_isPulmOutputVideoPolarityNormal() Device_isPulmOutputVideoPolarityInverted() Device_getPulmCount() Device_isPulmModulatorRadioFrequency() Device_isPulmModulatorBaseBand() Device_isPulmOutputSourceVideo() Device_isPulmOutputSourceTrigger() Device_isPulmExternalSourceMf1() Device_isPulmExternalSourceMf2() Device_isAmEnabled() Device_getAmInternalFrequency() Device_getAmSensitivity() Device_getAmDepth() Device_isAmSourceInternal() Device_isAmSourceExternal() Device_isFmEnabled() Device_getFmInternalFrequency() Device_getFmSensitivity() Device_getFmDeviation() Device_isFmCouplingAc() Device_isFmCouplingDc() Device_isFmSourceInternal() Device_isFmSourceExternal() Device_isPmEnabled() Device_getPmInternalFrequency() Device_getPmSensitivity() Device_getPmDeviation() Device_isPmSourceInternal() Device_isPmSourceExternal() Device_getChirpTime() Device_getChirpCount() Device_isChirpDirectionDownUp() Device_isChirpDirectionUpDown() Device_isChirpDirectionDown() Device_isChirpDirectionUp() Device_isChirpBlankingEnabled() Device_isArbitraryWaveformModulationEnabled() Device_getArbitraryWaveformSampleRate() Device_isArbitrarySampleRateAdjustEnabled() Device_getArbitraryFcpSampleRate() Device_isIqSegTransitionSeamless() Device_isIqSegTransitionImmediate() Device_isIqSegSourceInternal() Device_isIqSegSourceFcp() Device_isIqSegSourceSequence() Device_isMarkerBitsEnabled() Device_getArbitraryTriggerDelay() Device_getArbitraryTriggerExternalSlopePositive() Device_getArbitraryTriggerExternalSlopeNegative() Device_getArbitraryTriggerExternalSlopeAny() Device_getArbitraryTriggerExternalSourceMf1() Device_getArbitraryTriggerExternalSourceMf2() Device_isArbitraryTriggerInitiateContinuousEnabled() Device_getArbitraryTriggerOutputDelay() Device_getArbitraryTriggerOutputWidth() Device_isArbitraryTriggerOutputPolarityNormal() Device_isArbitraryTriggerOutputPolarityInverted() Device_getArbitraryTriggerSourceImmediate() Device_getArbitraryTriggerSourceBus() Device_getArbitraryTriggerSourceExternal() Device_getArbitraryTriggerSourceSynchronous() Device_isFuncoutEnabled() Device_isFuncoutSourceLfg() Device_isFuncoutSourcePulm() Device_isFuncoutSourceTrigger() Device_getLfgFrequency() Device_getLfgAmplitude() Device_isLfgShapeSine() Device_isLfgShapeTriangle() Device_isLfgShapeSquare() Device_getSweepPoints() Device_getSweepCount() Device_getDwellTime() Device_getDelayTime() Device_getListCount() Device_getSweepTriggerExternalSlopePositive() Device_getSweepTriggerExternalSlopeNegative() Device_getSweepTriggerExternalSlopeAny() Device_getSweepTriggerExternalSourceMf1() Device_getSweepTriggerExternalSourceMf2() Device_isSweepTriggerInitiateContinuousEnabled() Device_getSweepTriggerOutputDelay() Device_isSweepTriggerOutputModeNormal() Device_isSweepTriggerOutputModePoint() Device_isSweepTriggerOutputPolarityNormal() Device_isSweepTriggerOutputPolarityInverted() Device_getSweepTriggerSourceImmediate() Device_getSweepTriggerSourceBus() Device_getSweepTriggerSourceExternal() Device_isArbitraryFcpEnabled() Device_isAwgnEnabled() Device_getAwgnCnr() Device_getAwgnBandwidth() Device_isAwgnPowerCtrlTotal() Device_isAwgnPowerCtrlCarrier() Device_isAwgnPowerCtrlNoise() Device_getAwgnCarrierPower() Device_getAwgnNoisePower() Device_isDmEnabled() Device_isDmFiltertypeRootraisedcosine() Device_isDmFiltertypeRaisedcosine() Device_isDmFiltertypeRectangle() Device_isDmFiltertypeRectasymm() Device_isDmFiltertypeDirac() Device_isDmFiltertypeGauss() Device_getDmPatternLength() Device_isDmFormatQam8() Device_isDmFormatQam16() Device_isDmFormatQam32() Device_isDmFormatQam64() Device_isDmFormatQam128() Device_isDmFormatQam256() Device_isDmFormatQam512() Device_isDmFormatQam1024() Device_isDmFormatQam2048() Device_isDmFormatQam4096() Device_getDmFilterParameter() Device_getDmOversampling() Device_getDmSymbolrate() Device_getAiqSourceI() Device_getAiqSourceQ() Device_isArbAiqEnabled()", "*RST\nOUTP:STAT 0\nOUTP:BLAN 0\nPOW:ALC 0\nPOW:ALC:HOLD 0\nPOW:ALC:HOLD:AUTO 0\nFREQ \nFREQ:STAR \nFREQ:STOP \nPOW 0\nPOW:STAR 0\nPOW:STOP 0\nPOW:CENT 0\nPOW:SPAN 0\nIQ:CRES:MAN 0\nROSC:EXT:FREQ \nROSC:EXT:VAR:FREQ \nROSC:SOUR INT\nTRIG:DEL 0.0\nPULM:STAT 0\nPULM:INT:WIDT 0.0\nPULM:INT:PER 0.0\nPULM:COUN 0\nAM:STAT 0\nAM:INT:FREQ \nAM:SENS 0.000000000\nAM:DEPT 0.000000000\nFM:STAT 0\nFM:INT:FREQ 0.000000000\nFM:SENS 0.000000000\nFM:DEV 0.000000000\nPM:STAT 0\nPM:INT:FREQ 0.000000000\nPM:SENS 0.000000000\nPM:DEV 0.000000000\nCHIR:TIME 0.0\nCHIR:COUN 0\nCHIR:BLAN 0\nBB:ARB:WAV:STAT 0\nBB:ARB:WAV:CLOC \nBB:ARB:CLOC:ADJ 0\nBB:ARB:FCP:CLOC \nBB:ARB:WAV:MARK:STAT 0\nBB:ARB:TRIG:DEL 0.0\nBB:ARB:TRIG:INIT:CONT 0\nBB:ARB:TRIG:OUTP:DEL 0.0\nBB:ARB:TRIG:OUTP:PWID 0.0\nLFO:STAT 0\nLFO:FREQ \nLFO:AMPL 0.000000000\nSWE:POIN 0\nSWE:COUN 0\nSWE:DWEL 0.0\nSWE:DEL 0.0\nLIST:COUN 0\nSWE:TRIG:INIT:CONT 0\nSWE:TRIG:OUTP:DEL 0.0\nBB:ARB:FCP:STAT 0\nBB:AWGN:STAT 0\nBB:AWGN:CNR 0\nBB:AWGN:BAND \nBB:AWGN:POW:CARR 0\nBB:AWGN:POW:NOIS 0\nBB:DM:STAT 0\nBB:DM:PATT:LENG 0\nBB:DM:FILT:PAR 0.000000000\nBB:DM:OSAM 0\nBB:DM:SRAT \nBB:ARB:AIQ:SOUR:I 0\nBB:ARB:AIQ:SOUR:Q 0\nBB:ARB:AIQ:STAT 0\nSYST:COMM:SOCK:ADDR \"192.168.1.20\"\nNTR:POW\n*OPC\n", ":*RST",
         ""},
        // *TST?: the full self-test when bound, its value as int16; pushed from every link.
        {"*TST?", P::None, "0", "", "", "*TST 0\n", "", ""},
        {"*TST?", P::All, "0", "", "Device_fullSelftest()", "*TST 0\n", "", ""},
        {"*TST? 1", P::All, "", "-108", "", "", "", ""},
        // Settings numbers: the suffix or one parameter, 0 to 999.
        {"*RCL3 4", P::Analyser, "", "-108", "", "*OPC\n", "", ""},
        {"*RCL1000", P::Analyser, "", "-113", "", "*OPC\n", "", ""},
        {"*RCL 1000", P::Analyser, "", "-113", "", "*OPC\n", "", ""},
        {"*RCL -5", P::Analyser, "", "-113", "", "*OPC\n", "", ""},
        {"*RCL", P::Analyser, "", "-109", "", "*OPC\n", "", ""},
        {"*RCL3", P::Analyser, "", "", "Device_isRfEnabled() Device_getFrequency() Device_getPower() Device_isReferenceSourceExternal() Device_getFmSensitivity() Device_isFuncoutEnabled() Device_isFuncoutSourceLfg() Device_isFuncoutSourcePulm() Device_isFuncoutSourceTrigger() Device_getLfgFrequency() Device_getLfgAmplitude() Device_isLfgShapeSine() Device_isLfgShapeTriangle() Device_isLfgShapeSquare()", "*RST\nOUTP:STAT 0\nFREQ \nPOW 0\nROSC:SOUR INT\nFM:SENS 0.000000000\nLFO:STAT 0\nLFO:FREQ \nLFO:AMPL 0.000000000\nSYST:COMM:SOCK:ADDR \"192.168.1.20\"\nNTR:POW\n*OPC\n", ":*RCL", ""},
        {"*RCL 3", P::All, "", "", "Device_reset() Device_isRfEnabled() Device_isOutputBlankingEnabled() Device_isOutputOffModeFull() Device_isOutputOffModeQuick() Device_isAlcEnabled() Device_isAlcHoldEnabled() Device_isAlcHoldAutoEnabled() Device_getFrequency() Device_getFrequencyStart() Device_getFrequencyStop() Device_isFrequencyModeFixed() Device_isFrequencyModeSweep() Device_isFrequencyModeList() Device_isFrequencyModeChirp() Device_getPower() Device_getPowerStart() Device_getPowerStop() Device_getPowerCenter() Device_getPowerSpan() Device_isPowerModeFixed() Device_isPowerModeSweep() Device_isPowerModeList() Device_getManualCrestDb() Device_getReferenceFrequency() Device_getReferenceFrequencyVariable() Device_isReferenceSourceExternalVariable() Device_isReferenceSourceExternal() Device_getTriggerDelay() Device_isPulmEnabled() Device_getPulmInternalPulseWidth() Device_getPulmInternalPeriod() Device_isPulmPolarityNormal() Device_isPulmPolarityInverted() Device_isPulmSourceInternal() Device_isPulmSourceExternal() Device_isPulmOutputVideoPolarityNormal() Device_isPulmOutputVideoPolarityInverted() Device_getPulmCount() Device_isPulmModulatorRadioFrequency() Device_isPulmModulatorBaseBand() Device_isPulmOutputSourceVideo() Device_isPulmOutputSourceTrigger() Device_isPulmExternalSourceMf1() Device_isPulmExternalSourceMf2() Device_isAmEnabled() Device_getAmInternalFrequency() Device_getAmSensitivity() Device_getAmDepth() Device_isAmSourceInternal() Device_isAmSourceExternal() Device_isFmEnabled() Device_getFmInternalFrequency() Device_getFmSensitivity() Device_getFmDeviation() Device_isFmCouplingAc() Device_isFmCouplingDc() Device_isFmSourceInternal() Device_isFmSourceExternal() Device_isPmEnabled() Device_getPmInternalFrequency() Device_getPmSensitivity() Device_getPmDeviation() Device_isPmSourceInternal() Device_isPmSourceExternal() Device_getChirpTime() Device_getChirpCount() Device_isChirpDirectionDownUp() Device_isChirpDirectionUpDown() Device_isChirpDirectionDown() Device_isChirpDirectionUp() Device_isChirpBlankingEnabled() Device_isArbitraryWaveformModulationEnabled() Device_getArbitraryWaveformSampleRate() Device_isArbitrarySampleRateAdjustEnabled() Device_getArbitraryFcpSampleRate() Device_isIqSegTransitionSeamless() Device_isIqSegTransitionImmediate() Device_isIqSegSourceInternal() Device_isIqSegSourceFcp() Device_isIqSegSourceSequence() Device_isMarkerBitsEnabled() Device_getArbitraryTriggerDelay() Device_getArbitraryTriggerExternalSlopePositive() Device_getArbitraryTriggerExternalSlopeNegative() Device_getArbitraryTriggerExternalSlopeAny() Device_getArbitraryTriggerExternalSourceMf1() Device_getArbitraryTriggerExternalSourceMf2() Device_isArbitraryTriggerInitiateContinuousEnabled() Device_getArbitraryTriggerOutputDelay() Device_getArbitraryTriggerOutputWidth() Device_isArbitraryTriggerOutputPolarityNormal() Device_isArbitraryTriggerOutputPolarityInverted() Device_getArbitraryTriggerSourceImmediate() Device_getArbitraryTriggerSourceBus() Device_getArbitraryTriggerSourceExternal() Device_getArbitraryTriggerSourceSynchronous() Device_isFuncoutEnabled() Device_isFuncoutSourceLfg() Device_isFuncoutSourcePulm() Device_isFuncoutSourceTrigger() Device_getLfgFrequency() Device_getLfgAmplitude() Device_isLfgShapeSine() Device_isLfgShapeTriangle() Device_isLfgShapeSquare() Device_getSweepPoints() Device_getSweepCount() Device_getDwellTime() Device_getDelayTime() Device_getListCount() Device_getSweepTriggerExternalSlopePositive() Device_getSweepTriggerExternalSlopeNegative() Device_getSweepTriggerExternalSlopeAny() Device_getSweepTriggerExternalSourceMf1() Device_getSweepTriggerExternalSourceMf2() Device_isSweepTriggerInitiateContinuousEnabled() Device_getSweepTriggerOutputDelay() Device_isSweepTriggerOutputModeNormal() Device_isSweepTriggerOutputModePoint() Device_isSweepTriggerOutputPolarityNormal() Device_isSweepTriggerOutputPolarityInverted() Device_getSweepTriggerSourceImmediate() Device_getSweepTriggerSourceBus() Device_getSweepTriggerSourceExternal() Device_isArbitraryFcpEnabled() Device_isAwgnEnabled() Device_getAwgnCnr() Device_getAwgnBandwidth() Device_isAwgnPowerCtrlTotal() Device_isAwgnPowerCtrlCarrier() Device_isAwgnPowerCtrlNoise() Device_getAwgnCarrierPower() Device_getAwgnNoisePower() Device_isDmEnabled() Device_isDmFiltertypeRootraisedcosine() Device_isDmFiltertypeRaisedcosine() Device_isDmFiltertypeRectangle() Device_isDmFiltertypeRectasymm() Device_isDmFiltertypeDirac() Device_isDmFiltertypeGauss() Device_getDmPatternLength() Device_isDmFormatQam8() Device_isDmFormatQam16() Device_isDmFormatQam32() Device_isDmFormatQam64() Device_isDmFormatQam128() Device_isDmFormatQam256() Device_isDmFormatQam512() Device_isDmFormatQam1024() Device_isDmFormatQam2048() Device_isDmFormatQam4096() Device_getDmFilterParameter() Device_getDmOversampling() Device_getDmSymbolrate() Device_getAiqSourceI() Device_getAiqSourceQ() Device_isArbAiqEnabled()", "*RST\nOUTP:STAT 0\nOUTP:BLAN 0\nPOW:ALC 0\nPOW:ALC:HOLD 0\nPOW:ALC:HOLD:AUTO 0\nFREQ \nFREQ:STAR \nFREQ:STOP \nPOW 0\nPOW:STAR 0\nPOW:STOP 0\nPOW:CENT 0\nPOW:SPAN 0\nIQ:CRES:MAN 0\nROSC:EXT:FREQ \nROSC:EXT:VAR:FREQ \nROSC:SOUR INT\nTRIG:DEL 0.0\nPULM:STAT 0\nPULM:INT:WIDT 0.0\nPULM:INT:PER 0.0\nPULM:COUN 0\nAM:STAT 0\nAM:INT:FREQ \nAM:SENS 0.000000000\nAM:DEPT 0.000000000\nFM:STAT 0\nFM:INT:FREQ 0.000000000\nFM:SENS 0.000000000\nFM:DEV 0.000000000\nPM:STAT 0\nPM:INT:FREQ 0.000000000\nPM:SENS 0.000000000\nPM:DEV 0.000000000\nCHIR:TIME 0.0\nCHIR:COUN 0\nCHIR:BLAN 0\nBB:ARB:WAV:STAT 0\nBB:ARB:WAV:CLOC \nBB:ARB:CLOC:ADJ 0\nBB:ARB:FCP:CLOC \nBB:ARB:WAV:MARK:STAT 0\nBB:ARB:TRIG:DEL 0.0\nBB:ARB:TRIG:INIT:CONT 0\nBB:ARB:TRIG:OUTP:DEL 0.0\nBB:ARB:TRIG:OUTP:PWID 0.0\nLFO:STAT 0\nLFO:FREQ \nLFO:AMPL 0.000000000\nSWE:POIN 0\nSWE:COUN 0\nSWE:DWEL 0.0\nSWE:DEL 0.0\nLIST:COUN 0\nSWE:TRIG:INIT:CONT 0\nSWE:TRIG:OUTP:DEL 0.0\nBB:ARB:FCP:STAT 0\nBB:AWGN:STAT 0\nBB:AWGN:CNR 0\nBB:AWGN:BAND \nBB:AWGN:POW:CARR 0\nBB:AWGN:POW:NOIS 0\nBB:DM:STAT 0\nBB:DM:PATT:LENG 0\nBB:DM:FILT:PAR 0.000000000\nBB:DM:OSAM 0\nBB:DM:SRAT \nBB:ARB:AIQ:SOUR:I 0\nBB:ARB:AIQ:SOUR:Q 0\nBB:ARB:AIQ:STAT 0\nSYST:COMM:SOCK:ADDR \"192.168.1.20\"\nNTR:POW\n*OPC\n", ":*RCL", ""},
        {"*SAV 1000", P::Analyser, "", "-113", "", "", "", ""},
        {"*SAV 5", P::Analyser, "", "-113", "", "", "", ""},
        {"*SDS7", P::Analyser, "", "", "sh:/bin/write_zr sh:/bin/protect_zr", "", ":*SDS", ""},
        {"*SDS -1", P::Analyser, "", "-113", "", "", "", ""},
        // A common command behind a compound header is matched from the
        // root, and the path stays for the units behind it.
        {"SYST:COMM:LAN:PORT?;*ESE 4;*ESE?;MSES?", P::Analyser, "18;4;0", "", "", "", ":*ESE", "SYST:COMM:LAN:"},
        {"UNIT:POW?;*OPT?;POW?", P::Analyser, "dBmW;\"0,AM,APN,BURST,LN,PULSE,SPEC,TRAN,TSTAB,VCO\";dBmW", "", "",
         "*OPT \"0,AM,APN,BURST,LN,PULSE,SPEC,TRAN,TSTAB,VCO\"\n", "", "UNIT:"},
    };
    // The long rows follow from fakes without a set result. A level reads 0 and gives "POW 0", a
    // frequency gives an empty value as in "FREQ ", two external reference sources that both say
    // no give "ROSC:SOUR INT", and a choice where no alternative says yes, such as fixed, sweep or
    // list, gives no line. *RCL differs from *RST in not calling Automeasure_config_reset(), and
    // it pushes *OPC even when its number is refused. Under Analyser no Device_reset is called,
    // and *RCL3 reads back the smaller set of bound operations.
    for (const TreeCase& c : cases)
        check(c);
}

// A refused number must leave the settings alone, and a valid one must load its own file. One
// setting tells the two apart, because its stored value differs from the one in force: the power
// unit is still dBmW after -5 and becomes dBuV after 0.
TEST_F(TreeKit, RecallTakesOnlyNumbersOfTheStore)
{
    bind(Profile::Analyser);
    // The file has to be number 0, because that is where a wrongly converted -5 would end. With
    // sav1 instead, such a recall would miss the file, and the unit would stay dBmW for the wrong
    // reason. The stored line starts from the root, with a leading colon.
    root.write("/velmora/cust/sav0", ":UNIT:POW dBuV\n\n");
    // "-5" must not reach the unsigned converter, which reads it as 0.
    EXPECT_EQ(unit("*RCL -5"), "");
    EXPECT_EQ(errors(), "-113");
    // The error code alone would not prove this: a recall could report -113 and still have
    // executed the file.
    EXPECT_EQ(unit("UNIT:POW?"), "dBmW");
    // Here the number is a suffix, while -5 came as a parameter. Both spellings lead to the same
    // numbered files.
    EXPECT_EQ(unit("*RCL0"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(unit("UNIT:POW?"), "dBuV");
}

// The queue and a status register are filled first, so that the empty results after *CLS are a
// change and not the starting state. What has been latched goes; what describes the present stays.
TEST_F(TreeKit, ClearStatusEmptiesTheQueueAndTheEvents)
{
    bind(Profile::Analyser);
    // An unknown header queues -113, which SYST:ERR? would return below if *CLS left the queue
    // alone.
    unit("FOO");
    // Raises a condition bit. In SCPI's status model the rise is latched in the event register,
    // and the summary of the power register goes up into the questionable register, which is why
    // the events of both are checked.
    statusregister_set(&block.registers[STATUS_QUESTIONABLE_POWER], QUESTIONABLE_POWER_LOW);
    EXPECT_EQ(unit("*CLS"), "");
    EXPECT_EQ(unit("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(block.registers[STATUS_QUESTIONABLE_POWER].event, 0);
    EXPECT_EQ(block.registers[STATUS_QUESTIONABLE].event, 0);
    // Nothing has withdrawn the low-power condition, so its bit must survive. *CLS clears latched
    // events, not the state that caused them.
    EXPECT_EQ(block.registers[STATUS_QUESTIONABLE_POWER].condition, QUESTIONABLE_POWER_LOW);
}

// The panel's link gets the new values but not the line that names the reset: in the table the
// pushes of *RST under All begin with *RST, while this text begins with OUTP:STAT. The remaining
// lines are the same, so a change to the readback has to be made in both places.
TEST_F(TreeKit, ResetFromThePanelPushesTheSettingsButNotReset)
{
    // All is needed twice: under Analyser the table expects no pushes from *RST, and there would
    // be no call of Device_reset that could fail further down.
    bind(Profile::All);
    EXPECT_EQ(unit("*RST", &link_hc), "");
    EXPECT_EQ(pushes(), "OUTP:STAT 0\nOUTP:BLAN 0\nPOW:ALC 0\nPOW:ALC:HOLD 0\nPOW:ALC:HOLD:AUTO 0\nFREQ \nFREQ:STAR \nFREQ:STOP \nPOW 0\nPOW:STAR 0\nPOW:STOP 0\nPOW:CENT 0\nPOW:SPAN 0\nIQ:CRES:MAN 0\nROSC:EXT:FREQ \nROSC:EXT:VAR:FREQ \nROSC:SOUR INT\nTRIG:DEL 0.0\nPULM:STAT 0\nPULM:INT:WIDT 0.0\nPULM:INT:PER 0.0\nPULM:COUN 0\nAM:STAT 0\nAM:INT:FREQ \nAM:SENS 0.000000000\nAM:DEPT 0.000000000\nFM:STAT 0\nFM:INT:FREQ 0.000000000\nFM:SENS 0.000000000\nFM:DEV 0.000000000\nPM:STAT 0\nPM:INT:FREQ 0.000000000\nPM:SENS 0.000000000\nPM:DEV 0.000000000\nCHIR:TIME 0.0\nCHIR:COUN 0\nCHIR:BLAN 0\nBB:ARB:WAV:STAT 0\nBB:ARB:WAV:CLOC \nBB:ARB:CLOC:ADJ 0\nBB:ARB:FCP:CLOC \nBB:ARB:WAV:MARK:STAT 0\nBB:ARB:TRIG:DEL 0.0\nBB:ARB:TRIG:INIT:CONT 0\nBB:ARB:TRIG:OUTP:DEL 0.0\nBB:ARB:TRIG:OUTP:PWID 0.0\nLFO:STAT 0\nLFO:FREQ \nLFO:AMPL 0.000000000\nSWE:POIN 0\nSWE:COUN 0\nSWE:DWEL 0.0\nSWE:DEL 0.0\nLIST:COUN 0\nSWE:TRIG:INIT:CONT 0\nSWE:TRIG:OUTP:DEL 0.0\nBB:ARB:FCP:STAT 0\nBB:AWGN:STAT 0\nBB:AWGN:CNR 0\nBB:AWGN:BAND \nBB:AWGN:POW:CARR 0\nBB:AWGN:POW:NOIS 0\nBB:DM:STAT 0\nBB:DM:PATT:LENG 0\nBB:DM:FILT:PAR 0.000000000\nBB:DM:OSAM 0\nBB:DM:SRAT \nBB:ARB:AIQ:SOUR:I 0\nBB:ARB:AIQ:SOUR:Q 0\nBB:ARB:AIQ:STAT 0\nSYST:COMM:SOCK:ADDR \"192.168.1.20\"\nNTR:POW\n*OPC\n");
    // A recall from the panel leaves out the *RST line in the same way, although the *RCL 3 row
    // has it. The pushes of the reset were taken above, so the next text belongs to the recall
    // alone.
    EXPECT_EQ(unit("*RCL 2", &link_hc), "");
    EXPECT_EQ(pushes(), "OUTP:STAT 0\nOUTP:BLAN 0\nPOW:ALC 0\nPOW:ALC:HOLD 0\nPOW:ALC:HOLD:AUTO 0\nFREQ \nFREQ:STAR \nFREQ:STOP \nPOW 0\nPOW:STAR 0\nPOW:STOP 0\nPOW:CENT 0\nPOW:SPAN 0\nIQ:CRES:MAN 0\nROSC:EXT:FREQ \nROSC:EXT:VAR:FREQ \nROSC:SOUR INT\nTRIG:DEL 0.0\nPULM:STAT 0\nPULM:INT:WIDT 0.0\nPULM:INT:PER 0.0\nPULM:COUN 0\nAM:STAT 0\nAM:INT:FREQ \nAM:SENS 0.000000000\nAM:DEPT 0.000000000\nFM:STAT 0\nFM:INT:FREQ 0.000000000\nFM:SENS 0.000000000\nFM:DEV 0.000000000\nPM:STAT 0\nPM:INT:FREQ 0.000000000\nPM:SENS 0.000000000\nPM:DEV 0.000000000\nCHIR:TIME 0.0\nCHIR:COUN 0\nCHIR:BLAN 0\nBB:ARB:WAV:STAT 0\nBB:ARB:WAV:CLOC \nBB:ARB:CLOC:ADJ 0\nBB:ARB:FCP:CLOC \nBB:ARB:WAV:MARK:STAT 0\nBB:ARB:TRIG:DEL 0.0\nBB:ARB:TRIG:INIT:CONT 0\nBB:ARB:TRIG:OUTP:DEL 0.0\nBB:ARB:TRIG:OUTP:PWID 0.0\nLFO:STAT 0\nLFO:FREQ \nLFO:AMPL 0.000000000\nSWE:POIN 0\nSWE:COUN 0\nSWE:DWEL 0.0\nSWE:DEL 0.0\nLIST:COUN 0\nSWE:TRIG:INIT:CONT 0\nSWE:TRIG:OUTP:DEL 0.0\nBB:ARB:FCP:STAT 0\nBB:AWGN:STAT 0\nBB:AWGN:CNR 0\nBB:AWGN:BAND \nBB:AWGN:POW:CARR 0\nBB:AWGN:POW:NOIS 0\nBB:DM:STAT 0\nBB:DM:PATT:LENG 0\nBB:DM:FILT:PAR 0.000000000\nBB:DM:OSAM 0\nBB:DM:SRAT \nBB:ARB:AIQ:SOUR:I 0\nBB:ARB:AIQ:SOUR:Q 0\nBB:ARB:AIQ:STAT 0\nSYST:COMM:SOCK:ADDR \"192.168.1.20\"\nNTR:POW\n*OPC\n");
    fake_setResult(Device_reset, -200);
    EXPECT_EQ(unit("*RST"), "");
    // The device's own code arrives unchanged. As errors() is read here for the first time, the
    // exact text also shows that the two units from the panel queued nothing.
    EXPECT_EQ(errors(), "-200");
    // This link would get *RST and the settings after a successful reset. Neither is sent, so the
    // failure ends the command before the readback.
    EXPECT_EQ(pushes(), "*OPC\n");  // "*OPC" also after a failure
}

// Unlike *RST, these two queries push their line even when the panel itself has asked. The line is
// the command's name followed by the answer, so answer and push are checked against the same
// value.
TEST_F(TreeKit, SelfTestAndOptionsPushFromEveryLink)
{
    bind(Profile::All);
    // The value does not fit 16 bits. The upper part is dropped and 0x8001 remains, which is 32769
    // unsigned and 32769 - 65536 = -32767 as int16. A small result such as -3 would come out the
    // same with or without the cut and would not test it.
    fake_setResult(Device_fullSelftest, 0x18001);
    EXPECT_EQ(unit("*TST?", &link_hc), "-32767");  // taken as int16
    EXPECT_EQ(errors(), "");                        // a failing self-test shows in the value only
    EXPECT_EQ(pushes(), "*TST -32767\n");
    // The list is not spelled out, as the Analyser row of the table already fixes one in full.
    // What counts here is that the push repeats the answer exactly, quotes included, without
    // quoting it a second time.
    std::string options = unit("*OPT?", &link_hc);
    EXPECT_EQ(options.front(), '"');
    EXPECT_EQ(pushes(), "*OPT " + options + "\n");
    // The operations are function pointers, and null means that the device lacks one. *TST?
    // prefers the full self-test and falls back to Device_selftest; where no self-test is called,
    // as under None, the table expects 0.
    Device_fullSelftest = nullptr;
    fake_setResult(Device_selftest, -3);
    EXPECT_EQ(unit("*TST?"), "-3");
}

// The size given to unit() has to leave room for the terminating null: an identification of 40
// characters is refused with 40 and answered with 41. No profile is bound, since *IDN? does not
// depend on one.
TEST_F(TreeKit, IdentificationFitsItsSizeOrIsNotAnswered)
{
    std::string full = unit("*IDN?");
    // The sizes below are relative to this length, so a missing or stunted answer would make them
    // meaningless. ASSERT ends the test here in that case.
    ASSERT_GT(full.size(), 20u);
    EXPECT_EQ(errors(), "");
    // Room for all but one character: no part of it is answered.
    EXPECT_EQ(unit("*IDN?", nullptr, int(full.size())), "");
    // SCPI's query error. The caller gets the whole identification or none, and so cannot mistake
    // a cut one for a complete one.
    EXPECT_EQ(errors(), "-400");
    // One more byte is enough, and the refusal before it has left nothing behind that spoils the
    // next answer.
    EXPECT_EQ(unit("*IDN?", nullptr, int(full.size()) + 1), full);
}

}  // namespace
