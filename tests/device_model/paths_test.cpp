// Signal paths, IF, LO outputs, references and the loop on the board fake.
#include "device/device_config.h"
#include "tests/device_model/model_fixture.h"

namespace {

using Calls = std::vector<std::string>;

TEST_F(DeviceModel, TransientPathSetsBothBoards)
{
    EXPECT_EQ(Device_setPath(d, 5), 0);
    Calls calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setOperationMode(A, 7)", "TOLV_ALG_setOperationMode(B, 7)",
                                      "TOLV_ALG_setDUTAttenuationIndex(B, 2, 6)",
                                      "TOLV_ALG_setDUTAttenuationIndex(A, 2, 6)",
                                      "TOLV_ALG_enablePreamplifierIndex(B, 1)", "TOLV_ALG_enablePreamplifierIndex(A, 1)",
                                      "TOLV_ALG_enablePreamplifierIndex(B, 2)", "TOLV_ALG_enablePreamplifierIndex(A, 2)",
                                      "TOLV_ALG_enableFrequencyCounter(A, 5e+09)", "TOLV_ALG_setIFGain(A, 30)",
                                      "TOLV_ALG_setIFGain(B, 30)", "TOLV_ALG_enableTransientACCoupling(B)"}))
        << ::testing::PrintToString(calls);
    EXPECT_EQ(model_callsOf(calls, "TOLV_ALG_enableTransientACCoupling"),
              Calls{"TOLV_ALG_enableTransientACCoupling(B)"});
    EXPECT_EQ(d->pathType, 5);
    EXPECT_EQ(d->selectedAlg, 0);
}

TEST_F(DeviceModel, RefusedPathStillResetsAndIsKept)
{
    EXPECT_EQ(Device_setPath(d, 4), -224);
    Calls calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setDUTAttenuationIndex(B, 1, 0)", "TOLV_ALG_setDUTAttenuationIndex(A, 1, 0)",
                                      "TOLV_ALG_setDUTAttenuationIndex(B, 2, 20)",
                                      "TOLV_ALG_setDUTAttenuationIndex(A, 2, 20)",
                                      "TOLV_ALG_disablePreamplifierIndex(B, 1)", "TOLV_ALG_disablePreamplifierIndex(A, 2)",
                                      "TOLV_ALG_setIFGain(A, 0)", "TOLV_IS_disableIntegerMode(B)"}))
        << ::testing::PrintToString(calls);
    EXPECT_EQ(d->pathType, 4);
    EXPECT_EQ(Device_setPath(d, 3), 0);
    EXPECT_TRUE(model_callsOf(fake_takeCalls(), "TOLV_ALG_setIFMuxDC").empty());

    // Coming from baseband on 4A boards the IF goes back to DC first.
    Device_setPath(d, 2);
    fake_takeCalls();
    Device_setPath(d, 3);
    calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setIFMuxDC(A)", "TOLV_ALG_setIFMuxDC(B)",
                                      "TOLV_ALG_disableFrequencyCounter(A)", "TOLV_ALG_setOperationMode(A, 0)",
                                      "TOLV_IS_enableIntegerMode(A)", "TOLV_IS_enableIntegerMode(B)"}))
        << ::testing::PrintToString(calls);
    for (int bad : {0, 1, 11})
        EXPECT_EQ(Device_setPath(d, bad), -224) << bad;
}

TEST_F(DeviceModel, RefusedSelectionsChangeNothing)
{
    Device_selectPnLoopMode(d, 3);
    EXPECT_EQ(Device_selectPnLoopMode(d, 2), -224);
    EXPECT_EQ(Device_getPnLoopMode(d), 3);
    EXPECT_EQ(Device_setIFPath(d, 6), -224);
    EXPECT_EQ(Device_setResistance(d, 4, 100), -224);
    EXPECT_EQ(Device_setPathOneChannel(d, 1, 4), -224);
    fake_takeCalls();
    EXPECT_EQ(Device_selectPnLoopMode(d, 4), 0);
    EXPECT_EQ(fake_takeCalls(), (Calls{"TOLV_ALG_setOpenMode(A)", "TOLV_ALG_setRefTuneSourceLoop(A)",
                                       "TOLV_ALG_setAcquisitionNormalMode(A)"}));
    EXPECT_EQ(Device_setIFPath(d, 3), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_ALG_setIFMuxBPxM(A)"});
}

TEST_F(DeviceModel, ReferenceSelections)
{
    // No LN option: selection 3 runs as the standard selection 1.
    model_useCode(model_codeWith(TOLV20G_CODE, 8, '0').c_str());
    EXPECT_EQ(Device_setInternalReferenceSelection(d, 3), 0);
    EXPECT_EQ(fake_takeCalls(), (Calls{"TOLV_IS_2A_setInternalReference100MhzX10(A)",
                                       "TOLV_IS_2A_setInternalReference100MhzX10(B)", "TOLV_IS_getOCXOType(B)",
                                       "TOLV_ALG_setLoopSupplyVoltage(B, 15)", "TOLV_IS_getOCXOType(A)",
                                       "TOLV_ALG_setLoopSupplyVoltage(A, 15)"}));
    model_useCode(TOLV20G_CODE);
    // The 1 GHz reference is not offered: -241, both supplies at 5 V.
    EXPECT_EQ(Device_setInternalReferenceSelection(d, 2), -241);
    Calls calls = fake_takeCalls();
    EXPECT_EQ(model_callsOf(calls, "TOLV_ALG_setLoopSupplyVoltage"),
              (Calls{"TOLV_ALG_setLoopSupplyVoltage(B, 5)", "TOLV_ALG_setLoopSupplyVoltage(A, 5)"}));
    // The external 10 MHz needs a generation-3 synthesiser.
    EXPECT_EQ(Device_setInternalReferenceSelection(d, 4), -224);
    EXPECT_EQ(fake_takeCalls(), Calls{});
    EXPECT_EQ(Device_setInternalReferenceSelection(d, 7), -224);
    // A selected board B stays selected.
    Device_selectPhaseNoiseAlgBoardB(d);
    Device_setInternalReferenceSelection(d, 1);
    EXPECT_EQ(d->selectedAlg, 1);
}

TEST_F(DeviceModel, TheOneGigahertzReferenceLimitsTheLoopSupply)
{
    boardFake_setResult(TOLV_IS_getOCXOType, 2);
    EXPECT_EQ(Device_setVoutIntPosVoltage(d, 12.0), 0);
    EXPECT_EQ(Device_setTuneOutputVoltage(d, 7.5), 0);
    EXPECT_TRUE(model_inOrder(fake_takeCalls(),
                              {"TOLV_ALG_setLoopSupplyVoltage(A, 5)", "TOLV_ALG_setCalTuneVoltage(A, 5)"}));
    boardFake_setResult(TOLV_IS_getOCXOType, 1);
    Device_setVoutIntPosVoltage(d, 12.0);
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_ALG_set"), Calls{"TOLV_ALG_setLoopSupplyVoltage(A, 12)"});
    // With the internal reference no negative loop supply.
    Device_setVoutIntNegVoltage(d, -3.0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_ALG_setLoopSupplyNegVoltage(A, 0)"});
}

TEST_F(DeviceModel, ReferenceBytesAndTheirPredicates)
{
    Device_setDirectCNT(d);
    EXPECT_EQ(Device_isDirectCNT(d), 1);
    EXPECT_EQ(Device_isDirectIF(d), 0);
    EXPECT_EQ(Device_isReferenceSourceInternal(d), 0);
    Device_setDirectIF(d);
    EXPECT_EQ(Device_isDirectIF(d), 1);
    EXPECT_EQ(Device_isDirectCNT(d), 0);
    Device_setReferenceSourceInternal(d);
    EXPECT_EQ(Device_isReferenceSourceInternal(d), 1);
    fake_takeCalls();
    Device_setReferenceSourceExternal(d);
    EXPECT_EQ(Device_isReferenceSourceExternal(d), 1);
    EXPECT_EQ(Device_isReferenceSourceExternalAmpAtt(d), 0);
    // Board A with the 100 MHz output and no external digitiser reference:
    // the digitiser goes to its internal 10 MHz.
    EXPECT_TRUE(model_inOrder(fake_takeCalls(), {"TOLV_ALG_setRefExternalDirect(A)", "TOLV_ALG_setRefTuneLoadExt(A)",
                                                 "TOLV_IS_isRefOut100MegAvailable(A)",
                                                 "TOLV_ADFPGA_isRefExternalEnabled()",
                                                 "TOLV_ADFPGA_setRefInternal10M()"}));
    Device_setReferenceSourceExternalAmpAtt(d);
    EXPECT_EQ(Device_isReferenceSourceExternal(d), 0);
    EXPECT_EQ(Device_isReferenceSourceExternalAmpAtt(d), 1);
    // Internal on board B: B's reference output feeds the digitiser.
    fake_takeCalls();
    Device_selectPhaseNoiseAlgBoardB(d);
    Device_setReferenceSourceInternal(d);
    EXPECT_TRUE(model_inOrder(fake_takeCalls(), {"TOLV_IS_enableRefOut(B)", "TOLV_ADFPGA_setRefExternal100M()"}));
}

TEST_F(DeviceModel, LoOutputsProgramTheirSynthesiser)
{
    EXPECT_EQ(Device_setTOLVLO2Frequency(d, 2.0e9), 0);
    Calls calls = fake_takeCalls();
    EXPECT_EQ(model_callsOf(calls, "TOLV_IS_setFrequencyOptionLO"),
              Calls{"TOLV_IS_setFrequencyOptionLO(B, 2000000000, 4)"});
    EXPECT_EQ(d->selectedAlg, 0);
    Device_setTOLVLO1Frequency(d, 1.0e9);
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_IS_setFrequencyOptionLO"),
              Calls{"TOLV_IS_setFrequencyOptionLO(A, 1000000000, 0)"});
    EXPECT_EQ(Device_getTOLVLO1FrequencyMin(d), 1'000'000.0);
    EXPECT_EQ(Device_getTOLVLO1FrequencyMax(d), 20'000'000'000.0);
    EXPECT_EQ(Device_getTOLVLO2Frequency(d), 5e9);
}

}  // namespace
