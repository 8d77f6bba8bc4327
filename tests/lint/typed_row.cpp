// Typed rows against their kinds, and the action and detect rows against
// their slots, compiled by the lint tests only: the fitting rows compile,
// each other case must fail with the builder's message.
#include "scpi_tree/scpi_tree.h"

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/panel/zrhcupdate.h"

namespace {

#if defined(ROW_FITS)
// One row per kind of what both tables hold, limits left out and in between.
constexpr auto rows = tree_children({
    TYPED_ROW(Float, "TEMPerature", Device_getTemperatureMax),
    TYPED_ROW(Bool, "SUCCessful", Device_isSyncSuccessful),
    TYPED_ROW(Double, "CENTer", Device_getAlcControllerCenter, Device_setAlcControllerCenter,
              Device_getAlcControllerCenterMin, Device_getAlcControllerCenterMax),
    TYPED_ROW(DblUnit, "OFFSet", unitFrequency, Automeasure_configPN_getOffsetMin, Automeasure_configPN_setOffsetMin),
    TYPED_ROW(Int, "ITERations", Automeasure_configPN_getIterations, Automeasure_configPN_setIterations,
              Automeasure_config_getMinIterations, Automeasure_config_getMaxIterations),
    TYPED_ROW(Uint32, "MARGin", Device_getAlcMargin, Device_setAlcMargin),
    TYPED_ROW(Angle, "PHASe", Device_getIqStreamPhase, Device_setIqStreamPhase, Device_getIqStreamPhaseMin),
    TYPED_ROW(Pow, "CREST", Device_getManualCrestDb, Device_setManualCrestDb, noSlot, Device_getManualCrestDbMax),
    TYPED_ROW(Freq, "STARt", Device_getChirpFrequencyStart, Device_setChirpFrequencyStart),
    TYPED_ROW(Time, "DELay", noSlot, Device_setAlcHoldDelay),
    TYPED_ROW_PUSH(Bool, "MULTichannel", hcupdate_gpibAddress, Device_isChirpMultichannelEnabled,
                   Device_enableChirpMultichannel, Device_disableChirpMultichannel),
    {.keyword = "SYNC", .kind = NodeKind::Indexed, .leaf = TYPED_LEAF(Bool, Device_isSyncSuccessful)},
    TYPED_ROW_QUIRKS(Uint32, "ECOunt", QUIRK_NO_ERROR, Device_getTriggerEventCount, Device_setTriggerEventCount),
    // The other patterns' rows check their slots too.
    ACTION_ROW("RESet", Automeasure_configPN_resetDetectFlags),
    DETECT_ROW("DETect", Automeasure_configPN_setRedoKphi, Automeasure_configPN_getRedoKphi),
    // Rows by the naming rule: the name part alone.
    NAMED_ROW_PUSH(Time, "PWIDth", hcupdate_dmeMainPulseWidth, AvioDmeMainPulseWidth),
    NAMED_ROW(Bool, "STATe", VorModulation),
});
#elif defined(ROW_NAMED_MISSPELT)
// A name part that names no slot.
constexpr auto rows = tree_children({NAMED_ROW(Time, "PWIDth", AvioDmeMainPulseWidht)});
#elif defined(ROW_ACTION_MISMATCH)
// An action takes the device alone.
constexpr auto rows = tree_children({ACTION_ROW("RESet", Automeasure_configPN_setRedoKphi)});
#elif defined(ROW_DETECT_MISMATCH)
// Setter and getter swapped.
constexpr auto rows = tree_children({
    DETECT_ROW("DETect", Automeasure_configPN_getRedoKphi, Automeasure_configPN_setRedoKphi),
});
#elif defined(ROW_MISMATCH)
// A float getter as the minimum of a double row.
constexpr auto rows = tree_children({
    TYPED_ROW(Double, "TEMPerature", Device_getAlcControllerCenter, Device_setAlcControllerCenter,
              Device_getTemperatureMax),
});
#elif defined(ROW_FUNCTION)
int ownGetter(DeviceRecord*)
{
    return 0;
}
constexpr auto rows = tree_children({TYPED_ROW(Bool, "STATe", ownGetter)});
#elif defined(ROW_TOO_MANY)
constexpr auto rows = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isSyncSuccessful, Device_isSyncSuccessful, Device_isSyncSuccessful,
              Device_isSyncSuccessful),
});
#endif

}  // namespace

const Node* lintRows()
{
    return rows.nodes;
}
