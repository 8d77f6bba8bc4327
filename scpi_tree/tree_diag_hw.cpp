// DIAGnostic rows of the analyser hardware: the VCO calibration and the
// synthesiser VCO's configuration (VCO), the temperatures, the spectrum
// mode's internals (SPEC), the transient coupling (TRAN), the DUT supply's
// raw reading and DAC (SUPPly<n>), the output voltages (VOUT), the
// voltage-variable attenuators (VVA), the LMX synthesiser, the multiplexer
// divider and the step attenuation (TAX).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_diagnostic.h"

namespace {

// ---------------------------------------------------------------- VCO

// The calibration when the header ends here: the query asks whether it
// runs, the setting starts it (its result is the error).
constexpr const Leaf* calibrationRunningLeaf = TYPED_LEAF(Bool, Device_isVcoCalibrationRunning);

void calibrateRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        if (isBound(Device_isVcoCalibrationRunning))
            calibrationRunningLeaf->typed.run(u, *calibrationRunningLeaf);
        return;
    }
    if (u.mode == SCPI_MODE_COMMAND && isBound(Device_createVcoCalibration))
        u.error = Device_createVcoCalibration(u.device);
}

// The synthesiser's configuration is read when the header ends here and
// the slot is there, in either form; otherwise -113 (the children are
// only reached with a header that goes on).
void configureRow(TreeUnit& u, RowArg)
{
    if (isBound(Device_readSynConfiguration))
        u.error = Device_readSynConfiguration(u.device);
}

constexpr int32_t ANY_FORM_ACTION = EVENT_ANY_FORM | EVENT_PARAMS_UNREAD;
constexpr Leaf calibrateLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = calibrateRow};
constexpr Leaf configureLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = configureRow};

constexpr auto calibrateChildren = tree_children({
    TYPED_ROW(Double, "COMPlete", Device_getVcoCalibrationCompletion),
    EVENT_ROW("STOP", Device_stopVcoCalibration, ANY_FORM_ACTION),
    TYPED_ROW(Bool, "SUCCess", Device_isVcoCalibrationSuccessful),
});
constexpr auto configureChildren = tree_children({
    TYPED_ROW(Uint32, "ADC", Device_getVcoAdc),
    EVENT_ROW("APPly", Device_applyVcoConfiguration, ANY_FORM_ACTION),
    TYPED_ROW(Uint32, "BAND", Device_getSynBand, Device_setSynBand),
    TYPED_ROW(Uint32, "BIAS", Device_getSynBias, Device_setSynBias),
    TYPED_ROW(Uint32, "CORE", Device_getSynCore, Device_setSynCore),
    TYPED_ROW(Freq, "FREQuency", Device_getVcoFrequency, Device_setVcoFrequency),
    TYPED_ROW(Bool, "POWer", noSlot, Device_vcoPowerUp, Device_vcoPowerDown),
    TYPED_ROW(Bool, "READ", noSlot, Device_enableReadConfMode, Device_disableReadConfMode),
});
constexpr auto testChildren = tree_children({
    EVENT_ROW("HIGH", Device_testTuneHigh, ANY_FORM_ACTION | EVENT_NO_BOUND_TEST),
});
constexpr auto tuneChildren = tree_children({
    TYPED_ROW(Time, "DELay", Automeasure_configVCO_getTuneDelay, Automeasure_configVCO_setTuneDelay),
});
constexpr auto vcoChildren = tree_children({
    {.keyword = "CALibrate", .children = calibrateChildren, .leaf = &calibrateLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "CONFigure", .children = configureChildren, .leaf = &configureLeaf, .flags = NODE_LEAF_FIRST},
    EVENT_ROW("INST", Device_instantCalVco, ANY_FORM_ACTION | EVENT_NO_BOUND_TEST),
    TYPED_ROW(Int32, "POWer", Device_getRfVcoPower, Device_setRfVcoPower),
    {.keyword = "TEST", .children = testChildren},
    {.keyword = "TUNE", .children = tuneChildren},
});

// ---------------------------------------------------------------- TEMPerature

// The temperature list and its names: the device fills at most 100 values
// and 256 bytes of names into the tree's buffers (executor thread only).
constexpr int TEMPERATURE_COUNT = 100;
constexpr int TEMPERATURE_NAMES_SIZE = 256;
float temperatures[TEMPERATURE_COUNT];
char temperatureNames[TEMPERATURE_NAMES_SIZE];

// The values "%f" joined by ','. A count above the array is taken as the
// array; a list that does not fit the answer is -400 and no answer.
void temperaturesRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getTemperatures))
        return;
    int32_t count = 0;
    memset(temperatures, 0, sizeof temperatures);
    Device_getTemperatures(u.device, temperatures, TEMPERATURE_COUNT, &count);
    if (count > TEMPERATURE_COUNT)
        count = TEMPERATURE_COUNT;
    int start = u.length;
    u.error = 0;
    for (int32_t i = 0; i < count && !u.error; ++i) {
        char value[64];
        snprintf(value, sizeof value, "%s%f", i ? "," : "", double(temperatures[i]));
        u.error = tree_appendAnswer(u, value);
    }
    if (u.error) {
        u.length = start;
        if (u.size > start)
            u.answer[start] = 0;
    }
}

// The sensors' names as the device wrote them, read within their buffer.
void temperatureNamesRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getTemperaturesExt))
        return;
    int32_t count = 0;
    memset(temperatures, 0, sizeof temperatures);
    temperatureNames[0] = 0;
    Device_getTemperaturesExt(u.device, temperatures, TEMPERATURE_COUNT, &count, temperatureNames,
                              TEMPERATURE_NAMES_SIZE);
    temperatureNames[TEMPERATURE_NAMES_SIZE - 1] = 0;
    u.error = tree_appendAnswer(u, temperatureNames);
}

// The calibration temperature: the query reads it, the setting stores the
// current one (its parameters are not looked at).
constexpr const Leaf* calibrationTemperatureLeaf = TYPED_LEAF(Float, Device_getCalibrationTemperature);

void calibrationTemperatureRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        calibrationTemperatureLeaf->typed.run(u, *calibrationTemperatureLeaf);
        return;
    }
    if (isBound(Device_setCalibrationTemperature))
        u.error = Device_setCalibrationTemperature(u.device);
}

constexpr Leaf temperaturesLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = temperaturesRow};
constexpr Leaf temperatureNamesLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = temperatureNamesRow};
constexpr Leaf calibrationTemperatureRowLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = calibrationTemperatureRow};

constexpr auto temperatureListChildren = tree_children({{.keyword = "NAME", .leaf = &temperatureNamesLeaf}});
constexpr auto temperatureChildren = tree_children({
    TYPED_ROW(Float, "CONTroller", Device_getContTemperature),
    TYPED_ROW(Float, "FPGA", Device_getTOLVFPGATemp),
    TYPED_ROW(Float, "ISA", Device_getTOLVISATemp),
    TYPED_ROW(Float, "ISB", Device_getTOLVISBTemp),
    {.keyword = "ALL", .children = temperatureListChildren, .leaf = &temperaturesLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "CALibration", .leaf = &calibrationTemperatureRowLeaf},
    TYPED_ROW(Double, "NCAL", Device_getNoiseCalTemperature),
});

// ---------------------------------------------------------------- SPEC

// The spectrum mode's two buffers as "#" blocks; the tag is the buffer.
void spectrumBufferRow(TreeUnit& u, RowArg arg)
{
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    float* array = nullptr;
    int length = Automeasure_getSPECSpectrum(u.device, &array, arg.tag);
    u.error = tree_sendTrace(u, length, array);
}

// The synthesiser's frequency offset of channel 1, in either form: a value
// that is no 32-bit integer once truncated is out of range, and nothing is
// called.
void frequencyOffsetRow(TreeUnit& u, RowArg)
{
    char* parameter = nullptr;
    double value = 0;
    int result = tree_getParameters(u, 1, &parameter);
    if (!result)
        result = scpi_str2double(parameter, &value);
    if (result) {
        u.error = result;
        return;
    }
    if (!isBound(Device_setISFrequencyOffset))
        return;
    double truncated = std::trunc(value);
    if (!(truncated >= double(INT32_MIN) && truncated <= double(INT32_MAX))) {
        u.error = -222;
        return;
    }
    Device_setISFrequencyOffset(u.device, 1, int(truncated));
    u.error = 0;
}

constexpr Leaf buffer1Leaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spectrumBufferRow, .arg = {.tag = 1}};
constexpr Leaf buffer2Leaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spectrumBufferRow, .arg = {.tag = 2}};
constexpr Leaf frequencyOffsetLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = frequencyOffsetRow};

// The node keyword is written FREQency.
constexpr auto spectrumFrequencyChildren = tree_children({{.keyword = "OFFSet", .leaf = &frequencyOffsetLeaf}});
constexpr auto specChildren = tree_children({
    {.keyword = "BUF1", .leaf = &buffer1Leaf, .guard = TREE_BOUND(Automeasure_getSPECSpectrum)},
    {.keyword = "BUF2", .leaf = &buffer2Leaf, .guard = TREE_BOUND(Automeasure_getSPECSpectrum)},
    TYPED_ROW(Bool, "CALibration", Automeasure_configSPEC_isCalMode, Automeasure_configSPEC_enableCalMode,
              Automeasure_configSPEC_disableCalMode),
    {.keyword = "FREQency", .children = spectrumFrequencyChildren},
    TYPED_ROW(Double, "FLO1", Automeasure_configSPEC_getFreqLOMeas1),
    TYPED_ROW(Double, "FLO2", Automeasure_configSPEC_getFreqLOMeas2),
    TYPED_ROW(Int32, "PATH", Automeasure_configSPEC_getDutPath),
});

// ---------------------------------------------------------------- SUPPly<n>

// The raw current reading of output n ("%f"; the reading's own result is
// no error) and the output's DAC code; the suffix as written.
void supplyCurrentAdcRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getSupplyOutputCurrentAdc))
        return;
    u.error = 0;
    char text[64];
    snprintf(text, sizeof text, "%f", Device_getSupplyOutputCurrentAdc(u.device, u.index));
    u.error = tree_answer(u, text);
}

void supplyVoltageDacRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_setSupplyOutputVoltageDac))
        return;
    uint32_t code = 0;
    int result = tree_getUnsigned(u, &code);
    u.error = result ? result : Device_setSupplyOutputVoltageDac(u.device, u.index, code);
}

constexpr Leaf supplyCurrentAdcLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = supplyCurrentAdcRow};
constexpr Leaf supplyVoltageDacLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = supplyVoltageDacRow};
constexpr auto supplyCurrentChildren = tree_children({{.keyword = "ADC", .leaf = &supplyCurrentAdcLeaf}});
constexpr auto supplyVoltageChildren = tree_children({{.keyword = "DAC", .leaf = &supplyVoltageDacLeaf}});
constexpr auto supplyChildren = tree_children({
    {.keyword = "CURRent", .children = supplyCurrentChildren},
    {.keyword = "VOLTage", .children = supplyVoltageChildren},
});

// ---------------------------------------------------------------- VOUT, VVA, MUX, TRAN

constexpr auto voutChildren = tree_children({
    NUMBER_SETTING_ROW("POSitive", Device_setVoutPos, int32_t),
    NUMBER_SETTING_ROW("NEGative", Device_setVoutNeg, int32_t),
    // float parameters, passed as doubles
    NUMBER_SETTING_ROW("VPOSitive", Device_setVoutIntPosVoltage, float),
    NUMBER_SETTING_ROW("VNEGative", Device_setVoutIntNegVoltage, float),
});
constexpr auto vvaChildren = tree_children({
    TYPED_ROW(Uint32, "B3B4", noSlot, Device_setB3b4Vva),
    TYPED_ROW(Uint32, "IN", noSlot, Device_setInputVva),
    TYPED_ROW(Uint32, "LIMit", Device_getVvaLimit, Device_setVvaLimit),
    TYPED_ROW(Uint32, "SENSitivity", Device_getVvaSensitivity, Device_setVvaSensitivity),
});
constexpr auto muxChildren = tree_children({NUMBER_SETTING_ROW("DIVider", Device_setMuxDivider, int32_t)});
constexpr auto tranChildren = tree_children({
    TYPED_ROW(Bool, "COUPling", noSlot, Device_enableTransientACCoupling, Device_disableTransientACCoupling),
});

// ---------------------------------------------------------------- LMX

// a,b,c, else b,c (a 0); each value passed as its low 8 bits; called as it
// is, the result unused.
void lmxPowerRow(TreeUnit& u, RowArg)
{
    if (!Device_setLmxPower)
        return;
    char* parameters[3] = {};
    int got = 0;
    uint32_t values[3] = {};
    int result = tree_getParametersOr(u, 3, 2, parameters, &got);
    for (int i = 0; i < got && !result; ++i)
        result = scpi_str2uint(parameters[i], &values[3 - got + i]);
    if (result) {
        u.error = result;
        return;
    }
    op_callStatus(Device_setLmxPower, u.device, uint8_t(values[0]), uint8_t(values[1]), uint8_t(values[2]));
    u.error = 0;
}

// The tuning voltage of chip index, "%f"; a parameter or conversion error
// answers 0.000000 along with the error.
void lmxTuneVoltageRow(TreeUnit& u, RowArg)
{
    if (!Device_getLmxTuneVoltage)
        return;
    uint32_t index = 0;
    int result = tree_getUnsigned(u, &index);
    double voltage = 0;
    if (!result)
        op_callAny(Device_getLmxTuneVoltage, &voltage, u.device, uint8_t(index));
    char text[64];
    snprintf(text, sizeof text, "%f", double(float(voltage)));
    int answered = tree_answer(u, text);
    u.error = result ? result : answered;
}

constexpr Leaf lmxPowerLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = lmxPowerRow};
constexpr Leaf lmxTuneVoltageLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = lmxTuneVoltageRow};
constexpr auto lmxChildren = tree_children({
    {.keyword = "POWer", .leaf = &lmxPowerLeaf},
    {.keyword = "VTUNe", .leaf = &lmxTuneVoltageLeaf},
});

// ---------------------------------------------------------------- TAX

// The step attenuation: a,b through the two-value setter, else a alone
// through the total one. A value that does not convert is passed as 0 (its
// conversion error is overwritten by the setter's result).
int stepAttenuation(TreeUnit& u, uint32_t a, uint32_t b)
{
    if (isBound(Device_setStepAttenuation))
        return Device_setStepAttenuation(u.device, a, b);
    if (isBound(Device_setTotalStepAttenuation))
        return Device_setTotalStepAttenuation(u.device, a);
    return -113;
}

void taxRow(TreeUnit& u, RowArg)
{
    char* parameters[3] = {};
    int got = 0;
    int result = tree_getParametersOr(u, 2, 1, parameters, &got);
    if (result) {
        u.error = result;
        return;
    }
    uint32_t values[2] = {};
    for (int i = 0; i < got; ++i) {
        if (scpi_str2uint(parameters[i], &values[i])) {
            values[i] = 0;
            break;
        }
    }
    u.error = stepAttenuation(u, values[0], values[1]);
}

constexpr Leaf taxLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = taxRow};

}  // namespace

constexpr Node diagSpecNode{.keyword = "SPEC", .children = specChildren};
constexpr Node diagSupplyNode{.keyword = "SUPPly", .kind = NodeKind::Indexed, .children = supplyChildren};
constexpr Node diagTaxNode{.keyword = "TAX", .leaf = &taxLeaf};
// TEMPerature alone is the controller's temperature.
constexpr Node diagTemperatureNode{.keyword = "TEMPerature",
                                   .children = temperatureChildren,
                                   .leaf = TYPED_LEAF(Float, Device_getContTemperature),
                                   .flags = NODE_LEAF_FIRST};
constexpr Node diagTranNode{.keyword = "TRAN", .children = tranChildren};
constexpr Node diagVcoNode{.keyword = "VCO", .children = vcoChildren};
constexpr Node diagVoutNode{.keyword = "VOUT", .children = voutChildren};
constexpr Node diagVvaNode{.keyword = "VVA", .children = vvaChildren};
constexpr Node diagLmxNode{.keyword = "LMX", .children = lmxChildren};
constexpr Node diagMuxNode{.keyword = "MUX", .children = muxChildren};
