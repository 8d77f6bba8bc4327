// DIAGnostic rows of the signal sources' level control, attenuators and
// DDS (AIQ ... FILTpath, FREQuency:BANDs) and of their ports, FS FPGA and
// modulation hardware (FCP, FCPO8BIT, FCPO16BIT, FS, ILS, MF<n>,
// MODulation). The analyser binds few of them: the amplifier coupling, the
// tuning words, the FCPort words and, with the FS option, the FS rows.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/fs_fpga_if.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_diagnostic.h"
#include "scpi_tree/tree_upload.h"

namespace {

// ---------------------------------------------------------------- the tuning words

// The rest of the unit as one decimal integer, blanks around it ignored:
// an optional '+' (and '-' where negative values are allowed) and digits,
// whose magnitude is at most highMagnitude (one more when negative). -109
// for nothing, -224 for anything that is no such number, -222 beyond the
// range.
int wholeNumber(const char* text, bool negativeAllowed, uint64_t highMagnitude, bool* negative, uint64_t* magnitude)
{
    // A null text is treated like an empty one and ends as -109.
    const char* p = text ? text : "";
    // Every byte up to the space counts as blank, tabs and line ends included. The cast matters
    // where char is signed: bytes from 0x80 up would otherwise be negative and be skipped as
    // blanks.
    while (*p && static_cast<unsigned char>(*p) <= ' ')
        p++;
    const char* end = p + strlen(p);
    // The test end > p comes first, so end[-1] is not read once nothing is left. Blanks inside the
    // number are not removed: "1 2" reaches the digit loop and is -224.
    while (end > p && static_cast<unsigned char>(end[-1]) <= ' ')
        end--;
    if (p == end)
        return -109;
    *negative = false;
    // A '-' that is not allowed is not consumed here. It falls through to the digit loop, so "-5"
    // for an unsigned word is -224, a malformed number, and not -222.
    if (*p == '+' || (*p == '-' && negativeAllowed)) {
        *negative = *p == '-';
        p++;
    }
    // A sign with nothing behind it, such as "+", is malformed and not empty, hence -224 where a
    // blank text gives -109.
    if (p == end)
        return -224;
    uint64_t value = 0;
    // Overflow is only noted, and the loop goes on to the end, so a bad character further along
    // still wins: twenty nines followed by "x" are -224, without the "x" they are -222.
    bool overflow = false;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return -224;
        const uint64_t digit = uint64_t(*p - '0');
        // The test is rearranged so that it cannot overflow itself. With value
        // 1844674407370955161, digit 5 gives the limit 1844674407370955161 and passes, reaching
        // exactly UINT64_MAX; digit 6 lowers the limit to 1844674407370955160 and counts as
        // overflow.
        if (value > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    // The negative range of int64 holds one more than the positive.
    const uint64_t limit = *negative ? highMagnitude + 1 : highMagnitude;
    // With highMagnitude INT64_MAX, "-9223372036854775808" passes while the same digits without
    // the sign are -222.
    if (overflow || value > limit)
        return -222;
    *magnitude = value;
    // The magnitude is written on success alone. The sign may have been stored before a later
    // check failed, so callers must test the result before using either.
    return 0;
}

// The full unsigned 64-bit range, with a leading '+' accepted. Because negatives are refused, the
// sign is of no interest here, and the "one more when negative" limit, which would wrap to 0 for
// UINT64_MAX, does not come into play.
int unsignedWord(const char* text, uint64_t* word)
{
    bool negative = false;
    return wholeNumber(text, false, UINT64_MAX, &negative, word);
}

// DDS:FTW? answers the tuning word; DDS:FTW word sets it.
void ftwRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        if (!isBound(Device_getFtw))
            return;
        // The longest 64-bit value has 20 digits, so with its terminator it takes 21 of the 24
        // bytes.
        char text[24];
        snprintf(text, sizeof text, "%" PRIu64, Device_getFtw(u.device));
        u.error = tree_answer(u, text);
        return;
    }
    uint64_t word = 0;
    // The word is parsed from the rest of the unit and not through the parameter list, because
    // scpi_str2uint fills just 32 bits. A comma is therefore a wrong character: "5,6" is -224.
    int result = unsignedWord(u.cursor, &word);
    if (result) {
        u.error = result;
        return;
    }
    // Tested after parsing, so a malformed word reports its own code even where the setter is
    // unbound.
    if (!isBound(Device_setFtw))
        return;
    u.error = Device_setFtw(u.device, word);
}

// DDS:FTW:STEP step: a signed tuning-word step.
void ftwStepRow(TreeUnit& u, RowArg)
{
    bool negative = false;
    uint64_t magnitude = 0;
    // INT64_MAX as the highest magnitude, together with the extra one for negatives, admits
    // exactly the range of int64_t, which the conversion below relies on.
    int result = wholeNumber(u.cursor, true, uint64_t(INT64_MAX), &negative, &magnitude);
    if (result) {
        u.error = result;
        return;
    }
    if (!isBound(Device_setFtwStep))
        return;
    // The negation is done on the unsigned value, where wrapping is defined. Magnitude 5 becomes
    // 2^64 - 5 and converts to -5; magnitude 2^63 stays 2^63 and converts to INT64_MIN, which
    // could not be reached by negating a positive int64_t.
    const int64_t step = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    u.error = Device_setFtwStep(u.device, step);
}

// DDS:REFerence[:FTW] word: the reference DDS's word, without the bound test.
void referenceFtwRow(TreeUnit& u, RowArg)
{
    // Just a null slot stops the row here, before the word is parsed; u.error then stays as it was
    // on entry.
    if (!Device_setReferenceDdsFtw)
        return;
    uint64_t word = 0;
    int result = unsignedWord(u.cursor, &word);
    // A parse error is reported and the operation is not called; otherwise its status is the row's
    // error.
    u.error = result ? result : op_callStatus(Device_setReferenceDdsFtw, u.device, word);
}

// ---------------------------------------------------------------- inline rows of level control

// ALC:SOFTware runs the soft ALC; with a value it sets its attenuation.
// Either form; called without the bound test.
void softAlcRow(TreeUnit& u, RowArg)
{
    char* parameters[3] = {};
    int got = 0;
    // Either of the two counts is accepted, here none or one, and got tells which was found.
    // parameters[0] may be used only when got is 1.
    int result = tree_getParametersOr(u, 0, 1, parameters, &got);
    if (result) {
        u.error = result;
        return;
    }
    if (got == 0) {
        if (!Device_softAlc)
            return;
        // The status of the run is dropped and the row reports success. The branch with a value
        // differs: there the operation's status becomes u.error.
        op_callStatus(Device_softAlc, u.device);
        u.error = 0;
        return;
    }
    int32_t value = 0;
    // The text is converted before the operation is called, so a malformed attenuation changes
    // nothing on the device.
    result = scpi_str2int(parameters[0], &value);
    u.error = result ? result : op_callStatus(Device_setSoftAlcAttenuation, u.device, value);
}

// FBANd band,second: the forced band; the conversions come first.
void forceBandRow(TreeUnit& u, RowArg)
{
    char* first = nullptr;
    char* second = nullptr;
    int32_t band = 0, other = 0;
    // Each step runs only if the one before it succeeded, so the first failure is the one
    // reported. For "3,x" the band is converted, the second value fails, and no band is forced.
    int result = tree_getParameters(u, 2, &first, &second);
    if (!result)
        result = scpi_str2int(first, &band);
    if (!result)
        result = scpi_str2int(second, &other);
    if (result) {
        u.error = result;
        return;
    }
    // Checked last, so wrong parameters are reported in preference to the missing operation.
    if (!isBound(Device_forceBand))
        return;
    u.error = Device_forceBand(u.device, band, other);
}

// DALC:CONDition?: four values, answered only when the operation succeeded.
void dalcConditionRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getDalcCondition))
        return;
    uint8_t a = 0, b = 0;
    int32_t c = 0, d = 0;
    int result = Device_getDalcCondition(u.device, &a, &b, &c, &d);
    // On failure no text is written and the operation's code is the error, so a caller does not
    // receive the zeros the variables start with.
    if (result) {
        u.error = result;
        return;
    }
    // Two bytes of up to 3 digits, two 32-bit values of up to 11 characters, three commas and the
    // terminator need at most 32 bytes.
    char text[64];
    snprintf(text, sizeof text, "%d,%d,%d,%d", int(a), int(b), int(c), int(d));
    u.error = tree_answer(u, text);
}

// The band lists: the integer hertz of each band, joined by commas; a band
// that no longer fits is dropped with the ones behind it.
constexpr uint32_t BAND_LIST_MAX = 100;
using BandListOp = int (*)(DeviceRecord*, ZrFrequency*, uint32_t, uint32_t*);

void answerBands(TreeUnit& u, BandListOp list)
{
    // Static storage keeps the 100 entries off the stack. It also keeps values from earlier calls,
    // so entries from count upwards must not be read.
    static ZrFrequency bands[BAND_LIST_MAX];
    // Starting from 0 makes an operation that reports no count give an empty list. The status it
    // returns is not looked at.
    uint32_t count = 0;
    list(u.device, bands, BAND_LIST_MAX, &count);
    // The operation may report more bands than the array holds: a count of 130 is cut to 100, so
    // the loop below stays inside the array.
    if (count > BAND_LIST_MAX)
        count = BAND_LIST_MAX;
    // tree_appendAnswer adds behind the text already there, so the answer is emptied first. The
    // size test keeps the terminator from being written into a buffer of length 0.
    u.length = 0;
    if (u.size > 0)
        u.answer[0] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        char item[32];
        // The separator goes in front of each item but the first, so no trailing comma is left
        // even when the loop stops early. Bands of 100 and 200 give "100,200". A comma, up to 20
        // characters and the terminator fit in 22 of the 32 bytes.
        snprintf(item, sizeof item, "%s%" PRId64, i ? "," : "", bands[i].integer);
        if (tree_appendAnswer(u, item))
            break;
    }
    // A shortened or empty list is still a success; the reason for leaving the loop is not
    // reported.
    u.error = 0;
}

// FREQuency:BANDs?: the device's bands, else the streamed band list.
void bandsRow(TreeUnit& u, RowArg)
{
    if (isBound(Device_getFrequencyBands)) {
        answerBands(u, Device_getFrequencyBands);
        return;
    }
    // The streaming routine works on the answer buffer directly and returns the length, so this
    // path bypasses tree_answer and has to set both u.error and u.length itself.
    u.error = 0;
    u.length = paramListParser_ListFreqBandQuery(u.link, u.cursor, u.answer, u.size, u.cbufFull);
}

void alcBandsRow(TreeUnit& u, RowArg)
{
    // There is no fallback here, unlike in bandsRow: without the operation u.error stays as it was
    // on entry and no list is produced.
    if (isBound(Device_getAlcFrequencyBands))
        answerBands(u, Device_getAlcFrequencyBands);
}

void bandListRow(TreeUnit& u, RowArg)
{
    // The same call as the fallback of bandsRow, but made unconditionally, so BANDs:LIST gives the
    // streamed list even on a device that binds its own bands.
    u.error = 0;
    u.length = paramListParser_ListFreqBandQuery(u.link, u.cursor, u.answer, u.size, u.cbufFull);
}

constexpr Leaf ftwLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = ftwRow};
// The step has no query, so the leaf allows the setting form alone and ftwStepRow can parse at
// once without testing u.mode. ftwRow serves both forms and has to test it.
constexpr Leaf ftwStepLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = ftwStepRow};
constexpr Leaf referenceFtwLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = referenceFtwRow};
constexpr Leaf softAlcLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = softAlcRow};
constexpr Leaf forceBandLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = forceBandRow};
constexpr Leaf dalcConditionLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = dalcConditionRow};
constexpr Leaf bandsLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = bandsRow};
constexpr Leaf alcBandsLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = alcBandsRow};
constexpr Leaf bandListLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = bandListRow};

// ---------------------------------------------------------------- keyword rows of level control

constexpr EnumValue amCalibrationModes[] = {
    {"SLA", "SLA", &Device_setAmCalibrationModeSla, &Device_isAmCalibrationModeSla},
    {"MLA", "MLA", &Device_setAmCalibrationModeMla, &Device_isAmCalibrationModeMla},
};
// The setter slots are null, so the leaf must stay query-only. The answers are texts of their own
// and not short forms of the keywords: when the ADD test holds, the answer is "AWGN ADDED".
constexpr EnumValue awgnModes[] = {
    {"OFF", "AWGN OFF", nullptr, &Device_isAwgnModeOff},
    {"ADD", "AWGN ADDED", nullptr, &Device_isAwgnModeAdd},
    {"ONLY", "AWGN ONLY", nullptr, &Device_isAwgnModeOnly},
};
// The reverse of awgnModes: the tests are null because the tuning can be set but not read back,
// which is why ddsTuneLeaf has just the setting form.
constexpr EnumValue ddsTunings[] = {
    {"LOW", "LOW", &Device_setDdsTuningLow, nullptr},
    {"HIGH", "HIGH", &Device_setDdsTuningHigh, nullptr},
    {"NORMal", "NORM", &Device_setDdsTuningNormal, nullptr},
};
constexpr Leaf amCalibrationLeaf{.forms = FORM_BOTH,
                                 .pattern = Pattern::Enumeration,
                                 .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                                 .values = amCalibrationModes};
constexpr Leaf awgnModeLeaf{.forms = FORM_QUERY, .pattern = Pattern::Enumeration, .values = awgnModes};
constexpr Leaf ddsTuneLeaf{.forms = FORM_SET, .pattern = Pattern::Enumeration, .values = ddsTunings};

// ---------------------------------------------------------------- tables of level control

constexpr int32_t STORE_EVENT = EVENT_PARAMS_UNREAD | EVENT_NO_BOUND_TEST;

// STATe is an optional keyword, so AIQ and AIQ:STATe lead to the same switch.
constexpr auto aiqChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isAinAiqEnabled, Device_enableAinAiq, Device_disableAinAiq)},
});
// ALC:DAC, ALC:SETPoint and EATT:STAge share their slots with the
// old-style commands, which take them as signed 32-bit values.
constexpr auto alcChildren = tree_children({
    TYPED_ROW(Bool, "ATTenuator", Device_isAlcAttenuatorEnabled, Device_enableAlcAttenuator,
              Device_disableAlcAttenuator),
    TYPED_ROW(Uint32, "CONTrolvalue", Device_getAlcControlValue, Device_setAlcControlValue),
    TYPED_ROW(Int32, "DAC", Device_getAlcDac, Device_setAlcDac),
    TYPED_ROW(Uint32, "DAT", Device_getAlcDat, Device_setAlcDat),
    TYPED_ROW(Uint32, "MARGin", Device_getAlcMargin, Device_setAlcMargin),
    TYPED_ROW(Uint32, "PROCessvalue", Device_getAlcProcessValue),
    TYPED_ROW(Int32, "SETPoint", Device_getAlcSetpoint, Device_setAlcSetpoint),
    TYPED_ROW(Uint32, "VERSion", Device_getAlcVersion),
    NUMBER_SETTING_ROW("COUPler", Device_setDetectorCoupler, int32_t),
    {.keyword = "SOFTware", .leaf = &softAlcLeaf},
});
// The clock can be read but not set. Its limits come from the general sample rate operations, so a
// change to those limits shows up here too.
constexpr auto analogChildren = tree_children({
    TYPED_ROW(Freq, "CLOCk", Device_getAnalogRamSampleRate, noSlot, Device_getSampleRateMin,
              Device_getSampleRateMax),
});
constexpr auto arbitraryChildren = tree_children({{.keyword = "ANALog", .children = analogChildren}});
constexpr auto amChildren = tree_children({
    {.keyword = "CALibration", .leaf = &amCalibrationLeaf},
    NUMBER_SETTING_ROW("DEPTh", Device_setAmDepthSlope, double),
    NUMBER_SETTING_ROW("PREWarp", Device_setAmPrewarpSlope, double),
});
// ADC and AUTO can just be read, CURRent and DAC just be set. Despite its keyword AUTO is a plain
// number and not an on/off switch.
constexpr auto ampChildren = tree_children({
    TYPED_ROW(Uint32, "ADC", Device_getAmpAdc),
    TYPED_ROW(Uint32, "AUTO", Device_getAutoAmpDac),
    TYPED_ROW(Double, "CURRent", noSlot, Device_setAmpCurrent),
    TYPED_ROW(Uint32, "DAC", noSlot, Device_setAmpDac),
    NUMBER_SETTING_ROW("COUPling", Device_selectHP, uint32_t),
});
constexpr auto awgnRateChildren = tree_children({
    TYPED_ROW(Float, "DATA", Device_getAwgnDataGain, Device_setAwgnDataGain, Device_getAwgnDataGainMin,
              Device_getAwgnDataGainMax),
    TYPED_ROW(Float, "NOISe", Device_getAwgnNoiseGain, Device_setAwgnNoiseGain, Device_getAwgnNoiseGainMin,
              Device_getAwgnNoiseGainMax),
});
constexpr auto awgnChildren = tree_children({
    {.keyword = "RATE", .children = awgnRateChildren},
    {.keyword = "MODE", .leaf = &awgnModeLeaf},
});
constexpr auto basebandChildren = tree_children({TYPED_ROW(Uint32, "LIMit", Device_getBasebandLim)});
constexpr auto combChildren = tree_children({
    TYPED_ROW(Uint32, "ATT", Device_getCombAtt, Device_setCombAtt),
    TYPED_ROW(Freq, "FREQ", Device_getCombFrequency),
});
// MANual is the one value here that can be set; AWGN and TOTal have a getter and nothing else.
constexpr auto crestChildren = tree_children({
    TYPED_ROW(Pow, "AWGN", Device_getAwgnCrestDb),
    TYPED_ROW(Pow, "MANual", Device_getManualCrestDb, Device_setManualCrestDb),
    TYPED_ROW(Pow, "TOTal", Device_getCrestFactorCorrection),
});
constexpr auto dalcGainChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", noSlot, Device_enableDalcGainAuto, Device_disableDalcGainAuto),
});
// GAIN takes a number itself, while GAIN:AUTO switches the automatic on or off. Apart from
// CONDition, the rows here and in dalcGainChildren have no getter, so what was set cannot be
// queried back.
constexpr auto dalcChildren = tree_children({
    TYPED_ROW(Uint32, "LCC", noSlot, Device_setDalcLimitCycleCancellationHysteresis),
    {.keyword = "GAIN",
     .children = dalcGainChildren,
     .leaf = TYPED_LEAF(Double, noSlot, Device_setDalcGain),
     .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Time, "TIME", noSlot, Device_setDalcSampleTime),
    {.keyword = "CONDition", .leaf = &dalcConditionLeaf},
});
// The three settings each bring a getter, a setter and both limits. STORe is an event that uses
// STORE_EVENT, so its parameters are not read.
constexpr auto ddsClockChildren = tree_children({
    TYPED_ROW(Uint32, "CROSsing", Device_getDdsClockCross, Device_setDdsClockCross, Device_getDdsClockCrossMin,
              Device_getDdsClockCrossMax),
    TYPED_ROW(Uint32, "DCYC", Device_getDdsClockDutyCycle, Device_setDdsClockDutyCycle,
              Device_getDdsClockDutyCycleMin, Device_getDdsClockDutyCycleMax),
    TYPED_ROW(Uint32, "PHASe", Device_getDdsClockPhase, Device_setDdsClockPhase, Device_getDdsClockPhaseMin,
              Device_getDdsClockPhaseMax),
    EVENT_ROW("STORe", Device_storeDdsClockConfiguration, STORE_EVENT),
});
constexpr auto ftwChildren = tree_children({{.keyword = "STEP", .leaf = &ftwStepLeaf}});
// FTW is optional, so DDS:REFerence word and DDS:REFerence:FTW word are the same command.
constexpr auto referenceChildren = tree_children({
    {.keyword = "FTW", .kind = NodeKind::Optional, .leaf = &referenceFtwLeaf},
});
// OUTPut uses the same getter and setter as PLL:FREQuency among the signal source rows, so a
// change to either slot's type or meaning affects both headers.
constexpr auto ddsChildren = tree_children({
    {.keyword = "CLOCk", .children = ddsClockChildren},
    TYPED_ROW(Uint32, "FSC", Device_getDdsFsc, Device_setDdsFsc, Device_getDdsFscMin, Device_getDdsFscMax),
    TYPED_ROW(Freq, "OUTPut", Device_getDdsOutFrequency, Device_setDdsOutFrequency),
    {.keyword = "TUNE", .leaf = &ddsTuneLeaf},
    {.keyword = "FTW", .children = ftwChildren, .leaf = &ftwLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "REFerence", .children = referenceChildren},
});
constexpr auto doublerChildren = tree_children({TYPED_ROW(Uint32, "ATTenuation", Device_getDoubleAttenuation)});
// STAge is optional, so EATTenuator with a value directly behind it sets the stage. LINE has to be
// spelt out.
constexpr auto eattChildren = tree_children({
    TYPED_ROW(Uint32, "LINE", Device_getEattLine, Device_setEattLine),
    {.keyword = "STAge", .kind = NodeKind::Optional, .leaf = TYPED_LEAF(Int32, Device_getEattStage, Device_setEattStage)},
});
constexpr auto eventArbitraryChildren =
    tree_children({TYPED_ROW(Uint32, "IQUNderrun", Device_getEventArbitraryIqUnderrun)});
constexpr auto eventRfControlChildren =
    tree_children({TYPED_ROW(Uint32, "LOST", Device_getEventRfControlLostRequest)});
constexpr auto eventChildren = tree_children({
    {.keyword = "ARBitrary", .children = eventArbitraryChildren},
    {.keyword = "RFControl", .children = eventRfControlChildren},
});
constexpr auto bandsChildren = tree_children({
    {.keyword = "ALC", .leaf = &alcBandsLeaf},
    {.keyword = "LIST", .leaf = &bandListLeaf},
});
// BANDs itself prefers the device's own list, BANDs:ALC uses a separate operation without a
// fallback, and BANDs:LIST goes straight to the streamed list.
constexpr auto frequencyChildren = tree_children({
    {.keyword = "BANDs", .children = bandsChildren, .leaf = &bandsLeaf, .flags = NODE_LEAF_FIRST},
});

// ---------------------------------------------------------------- ports: FCP, FCPO8BIT, FCPO16BIT

constexpr const Leaf* streamDataTyped = TYPED_LEAF(Uint32, Device_getFcpStreamData, Device_setFcpStreamData);

// A number that begins with a decimal digit, else 0.
int leadingDigitNumber(char* text, uint32_t* value)
{
    *value = 0;
    // Texts such as "-5", "+5" or an empty one give 0 and count as success, because the conversion
    // is not tried. A text like "12x" begins with a digit, so it is converted and any error comes
    // from there.
    return text && text[0] >= '0' && text[0] <= '9' ? scpi_str2uint(text, value) : 0;
}

// FCP:STReam:DATA first,second sets (first << 8) + second; every other
// case is the typed row of the stream data.
void streamDataRow(TreeUnit& u, RowArg)
{
    char* parameters[3] = {};
    int got = 0;
    // The query is tested first so that its parameters are not fetched here. A failed fetch and a
    // single value both fall through to the typed row, which then does its own reading and error
    // reporting.
    if (u.mode != SCPI_MODE_QUERY && tree_getParametersOr(u, 2, 1, parameters, &got) == 0 && got == 2) {
        uint32_t first = 0, second = 0;
        int result = leadingDigitNumber(parameters[0], &first);
        if (!result)
            result = leadingDigitNumber(parameters[1], &second);
        // The parts are added, not masked: 18,52 gives 4608 + 52 = 4660, and 1,300 gives 256 + 300
        // = 556, the excess carrying into the upper part. The write comes before the conversion
        // result is reported, and its own status is dropped.
        op_callStatus(Device_setFcpStreamData, u.device, (first << 8) + second);
        u.error = result;
        return;
    }
    // The typed runner gets its leaf as an argument, since the slots it works with are stored
    // there and not in the handler leaf that led here.
    streamDataTyped->typed.run(u, *streamDataTyped);
}

// The 16-bit words with a second value: value[,second].
enum class Word16 : int32_t { Amplitude, Frequency, Tuning };

void word16Row(TreeUnit& u, RowArg arg)
{
    char* parameters[3] = {};
    int got = 0;
    // One or two values are accepted; got later decides whether the second was given or its
    // default stands.
    int result = tree_getParametersOr(u, 2, 1, parameters, &got);
    // The tag comes from the leaf's arg and selects both the conversion of the first value and the
    // operation to call, so the three words share one parameter check.
    const Word16 word = Word16(arg.tag);
    ZrPower power = 0;
    ZrFrequency frequency{};
    uint32_t value = 0;
    // The default for an omitted second value depends on the word: a single power is written with
    // 6, a single frequency or tuning word with 0.
    uint32_t second = word == Word16::Amplitude ? 6 : 0;
    if (!result) {
        // The first value is converted by the kind of the word: as a power under u.panelFlag, as a
        // frequency, or as a plain unsigned number. Just the matching variable is filled, and the
        // switch below reads the same one.
        if (word == Word16::Amplitude)
            result = scpi_str2zr_pow(parameters[0], &power, u.panelFlag);
        else if (word == Word16::Frequency)
            result = scpi_str2zr_freq(parameters[0], &frequency);
        else
            result = scpi_str2uint(parameters[0], &value);
    }
    // Converted only when it was sent, so the default survives otherwise. A malformed second value
    // is an error and does not fall back to the default.
    if (!result && got == 2)
        result = scpi_str2uint(parameters[1], &second);
    // Both values have been converted by this point, so nothing is written to the device from a
    // half-valid command.
    if (result) {
        u.error = result;
        return;
    }
    // Power and frequency are passed by address, the tuning word by value. If the chosen slot is
    // unbound, its case leaves u.error as it was on entry.
    switch (word) {
    case Word16::Amplitude:
        if (isBound(Device_writeFcpAwM16Bit))
            u.error = Device_writeFcpAwM16Bit(u.device, &power, second);
        break;
    case Word16::Frequency:
        printd("test 3\n");
        if (isBound(Device_writeFcpFwM16Bit))
            u.error = Device_writeFcpFwM16Bit(u.device, &frequency, second);
        break;
    case Word16::Tuning:
        if (isBound(Device_writeFcpTwM16Bit))
            u.error = Device_writeFcpTwM16Bit(u.device, value, second);
        break;
    }
}

constexpr EnumValue fcpDirections[] = {
    {"SLAVe", "SLAV", &Device_setDiagFcpSlave, &Device_isDiagFcpSlave},
    {"MASTer", "MAST", &Device_setDiagFcpMaster, &Device_isDiagFcpMaster},
    {"LOOPback", "LOOP", &Device_setDiagFcpLoopback, &Device_isDiagFcpLoopback},
};
constexpr Leaf fcpDirectionLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = fcpDirections};
constexpr Leaf streamDataLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = streamDataRow};
constexpr Leaf amplitude16Leaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = word16Row, .arg = {int32_t(Word16::Amplitude)}};
constexpr Leaf frequency16Leaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = word16Row, .arg = {int32_t(Word16::Frequency)}};
// TWM and LWM in fcpo16Children both point to this leaf, so the two keywords are the same command
// and cannot differ without a second leaf.
constexpr Leaf tuning16Leaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = word16Row, .arg = {int32_t(Word16::Tuning)}};

constexpr auto fcpDelayChildren = tree_children({TYPED_ROW(Uint32, "VALid", noSlot, Device_setFcpValidDelay)});
constexpr auto fcpStreamChildren = tree_children({
    TYPED_ROW_PUSH(Bool, "OUTPut", hcupdate_fcpStreamOut, Device_isFcpStreamOut, Device_enableFcpStreamOut,
                   Device_disableFcpStreamOut),
    {.keyword = "DATA", .leaf = &streamDataLeaf},
});
constexpr auto fcpChildren = tree_children({
    {.keyword = "DELay", .children = fcpDelayChildren},
    {.keyword = "STReam", .children = fcpStreamChildren},
    {.keyword = "DIRection", .leaf = &fcpDirectionLeaf},
});
// TWM and LWM name the same operation and are equivalent. These rows take one value each; the
// optional second value exists just for the 16-bit words.
constexpr auto fcpo8Children = tree_children({
    TYPED_ROW(Pow, "AWM", noSlot, Device_writeFcpAwM8Bit),
    TYPED_ROW(Freq, "FWM", noSlot, Device_writeFcpFwM8Bit),
    TYPED_ROW(Uint32, "TWM", noSlot, Device_writeFcpTwM8Bit),
    TYPED_ROW(Uint32, "LWM", noSlot, Device_writeFcpTwM8Bit),
});
constexpr auto fcpo16Children = tree_children({
    {.keyword = "AWM", .leaf = &amplitude16Leaf},
    {.keyword = "FWM", .leaf = &frequency16Leaf},
    {.keyword = "TWM", .leaf = &tuning16Leaf},
    {.keyword = "LWM", .leaf = &tuning16Leaf},
});

// ---------------------------------------------------------------- FS

// FS:REGister? register: the register's content, "%u".
void fsRegisterRow(TreeUnit& u, RowArg)
{
    int32_t reg = 0;
    // The register number is a signed integer and is passed on without a range check here; judging
    // it is left to the read operation.
    int result = tree_getInt(u, &reg);
    if (result) {
        u.error = result;
        return;
    }
    if (!isBound(Device_readFsRegister))
        return;
    uint32_t content = 0;
    result = Device_readFsRegister(u.device, reg, &content);
    // A failed read reports its code and writes no answer, so the initial 0 of content is not
    // mistaken for a register value.
    if (result) {
        u.error = result;
        return;
    }
    // An unsigned 32-bit value has at most 10 digits, so 16 bytes hold it with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%u", content);
    u.error = tree_answer(u, text);
}

// FS:SSTReam stream: the FS interface directly; its failure is not reported.
void fsSourceStreamRow(TreeUnit& u, RowArg)
{
    int32_t stream = 0;
    int result = tree_getInt(u, &stream);
    if (result) {
        u.error = result;
        return;
    }
    // This goes to the FPGA interface directly and not through a device slot. There is accordingly
    // no bound test, and the row acts the same whichever operations the device has bound.
    FS_FPGA_IF_IMM_selectSourceStream(stream);
    u.error = 0;
}

constexpr EnumValue fsClocks[] = {
    {"INTernal", "INT", &Device_setFsClockInt, &Device_isFsClockInt},
    {"EXTernal", "EXT", &Device_setFsClockExt, &Device_isFsClockExt},
};
constexpr Leaf fsClockLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = fsClocks};
constexpr Leaf fsRegisterLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fsRegisterRow};
constexpr Leaf fsSourceStreamLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = fsSourceStreamRow};
// REGister has just the query form and SSTReam just the setting form; LOG and CLKS can be both set
// and queried.
constexpr auto fsChildren = tree_children({
    TYPED_ROW(Bool, "LOG", Device_isFsLogEnabled, Device_enableFsLog, Device_disableFsLog),
    {.keyword = "CLKS", .leaf = &fsClockLeaf},
    {.keyword = "REGister", .leaf = &fsRegisterLeaf},
    {.keyword = "SSTReam", .leaf = &fsSourceStreamLeaf},
});

// ---------------------------------------------------------------- ILS, MF<n>

constexpr auto ilsAmChildren = tree_children({TYPED_ROW(Double, "PREWarp", noSlot, Device_setIlsAmPrewarp)});
constexpr auto ilsAm0Children = tree_children({TYPED_ROW(Double, "CORRection", noSlot, Device_setIlsAm0Correction)});
constexpr auto ilsAm1Children = tree_children({TYPED_ROW(Double, "CORRection", noSlot, Device_setIlsAm1Correction)});
// AM, AM0 and AM1 lead to corrections that can be set but not read. CLOCk is the opposite: noSlot
// keeps the setter's place empty so that the two limits stay in their positions.
constexpr auto ilsChildren = tree_children({
    {.keyword = "AM", .children = ilsAmChildren},
    {.keyword = "AM0", .children = ilsAm0Children},
    {.keyword = "AM1", .children = ilsAm1Children},
    TYPED_ROW(Freq, "CLOCk", Device_getIlsSampleRate, noSlot, Device_getIlsSampleRateMin, Device_getIlsSampleRateMax),
});

constexpr EnumValue mfSources[] = {
    {"DIAGnostic", "DIAG", &Device_setMultiFunctionOutputSourceDiagnostic,
     &Device_isMultiFunctionOutputSourceDiagnostic},
    {"UTRigger", "UTR", &Device_setMultiFunctionOutputSourceUserTrigger,
     &Device_isMultiFunctionOutputSourceUserTrigger},
};
constexpr EnumValue mfDiagnosticSources[] = {
    {"CLOCk", "CLOC", &Device_setMultiFunctionOutputDiagnosticSourceClock,
     &Device_isMultiFunctionOutputDiagnosticSourceClock},
    {"SYSReference", "SYSR", &Device_setMultiFunctionOutputDiagnosticSourceSysRef,
     &Device_isMultiFunctionOutputDiagnosticSourceSysRef},
    {"SYNC", "SYNC", &Device_setMultiFunctionOutputDiagnosticSourceSync,
     &Device_isMultiFunctionOutputDiagnosticSourceSync},
    {"JREFerence", "JREF", &Device_setMultiFunctionOutputDiagnosticSourceJesdRef,
     &Device_isMultiFunctionOutputDiagnosticSourceJesdRef},
};
// The test source's query asks its predicates in an order of its own: the
// setting-only entries come first, the query-only ones behind them, and
// the entries that serve both last (a keyword is matched at its first
// entry, so a query-only twin is never set).
constexpr EnumValue mfTestSources[] = {
    {"MFO", nullptr, &Device_setMultiFunctionOutputTestSourceMfo, nullptr},
    {"SYSref", nullptr, &Device_setMultiFunctionOutputTestSourceSysref, nullptr},
    {"CLOCk", nullptr, &Device_setMultiFunctionOutputTestSourceClock, nullptr},
    {"TRIGger", nullptr, &Device_setMultiFunctionOutputTestSourceTrigger, nullptr},
    {"MFO", "OFF", nullptr, &Device_isMultiFunctionOutputTestSourceMfo},
    {"SYSref", "SYS", nullptr, &Device_isMultiFunctionOutputTestSourceSysref},
    {"TRIGger", "TRIG", nullptr, &Device_isMultiFunctionOutputTestSourceTrigger},
    {"CLOCk", "CLOC", nullptr, &Device_isMultiFunctionOutputTestSourceClock},
    {"FCPort", "FCP", &Device_setMultiFunctionOutputTestSourceFcp, &Device_isMultiFunctionOutputTestSourceFcp},
    {"PDW", "PDW", &Device_setMultiFunctionOutputTestSourcePdw, &Device_isMultiFunctionOutputTestSourcePdw},
    {"MFI1", "MFI1", &Device_setMultiFunctionOutputTestSourceMfi1, &Device_isMultiFunctionOutputTestSourceMfi1},
    {"MFI2", "MFI2", &Device_setMultiFunctionOutputTestSourceMfi2, &Device_isMultiFunctionOutputTestSourceMfi2},
};
// An entry's answer text is the short form of its keyword here and each entry has both slots, so
// the same table serves the setting and the query. The test source table has to split some
// entries.
constexpr Leaf mfSourceLeaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .values = mfSources};
constexpr Leaf mfDiagnosticSourceLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .values = mfDiagnosticSources};
constexpr Leaf mfTestSourceLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = mfTestSources};
constexpr auto mfDiagnosticChildren = tree_children({{.keyword = "SOURce", .leaf = &mfDiagnosticSourceLeaf}});
constexpr auto mfTestChildren = tree_children({{.keyword = "SOURce", .leaf = &mfTestSourceLeaf}});
// SOURce occurs at three places with a table for each: directly below OUTPut, below DIAGnostic and
// below TEST. A keyword valid at one place need not be valid at another.
constexpr auto mfOutputChildren = tree_children({
    {.keyword = "SOURce", .leaf = &mfSourceLeaf},
    {.keyword = "DIAGnostic", .children = mfDiagnosticChildren},
    {.keyword = "TEST", .children = mfTestChildren},
});
constexpr auto mfChildren = tree_children({{.keyword = "OUTPut", .children = mfOutputChildren}});

// ---------------------------------------------------------------- MODulation

// "%d" of a serial-code predicate; parameters not read.
template <int (*Predicate)(void)>
void predicateOf(TreeUnit& u, RowArg)
{
    // The predicate is a template argument, so each leaf gets a handler of its own with the common
    // signature and needs no arg. The predicates take no device, so there is no slot to test.
    u.error = tree_answerInt(u, Predicate());
}

// PULM:PWREsolution?: the pulse modulator's resolution, 15 ns when the
// operation is unbound.
void pulseResolutionRow(TreeUnit& u, RowArg)
{
    ZrTime fallback = 1.5e-08;
    // The operation returns a pointer, and a null from it leads to the fallback just as an unbound
    // slot does.
    const ZrTime* resolution = isBound(Device_getPulmInternalResolution)
                                   ? Device_getPulmInternalResolution(u.device)
                                   : nullptr;
    char text[32];
    size_t length = 0;
    // The formatter's result goes into u.error first, and the text is answered only if that is 0.
    // The length has to be supplied to the call but is not used.
    u.error = scpi_zr_time2str(resolution ? resolution : &fallback, text, sizeof text, &length);
    if (!u.error)
        u.error = tree_answer(u, text);
}

// ACDC value: AC coupling for a nonzero value, DC for 0; without the bound
// test, the result unused.
void couplingRow(TreeUnit& u, RowArg)
{
    int32_t value = 0;
    int result = tree_getInt(u, &value);
    if (result) {
        u.error = result;
        return;
    }
    // Any value but 0 selects AC, so -3 does as well. The null pointer stands where a result would
    // be stored and discards it; when op_callAny returns false, the row ends with u.error as it
    // was on entry.
    if (!op_callAny(value ? Device_setFmCouplingAc : Device_setFmCouplingDc, static_cast<int*>(nullptr), u.device))
        return;
    u.error = 0;
}

// ADC?: the FM/PM ADC value, without the bound test.
void fmPmAdcRow(TreeUnit& u, RowArg)
{
    int32_t value = 0;
    // The operation's return value is stored through the pointer and then answered as the reading,
    // so a negative value is printed and not treated as an error.
    if (!op_callAny(Device_getFmPmAdcValue, &value, u.device))
        return;
    u.error = tree_answerInt(u, value);
}

// IQ:DATA [header]: the I/Q samples that follow go to the device's RAM.
// The error is the parameter check's; a refused or unsinkable block is
// left to the upload rules, a count error starts nothing.
void iqDataRow(TreeUnit& u, RowArg)
{
    printd("DIAG:MOD:IQ:DATA\n");
    char* parameters[3] = {};
    int got = 0;
    int result = tree_getParametersOr(u, 0, 1, parameters, &got);
    if (result) {
        u.error = result;
        return;
    }
    // Without a parameter the header stays null and is not checked; result is then still 0 from
    // the parameter check.
    const char* header = got ? parameters[0] : nullptr;
    if (header)
        result = upload_checkHeader(header);
    // Both callbacks get the device as their context: chunk passes on the received data, done
    // closes the RAM write at the end.
    const UploadSink sink{.chunk = &upload_chunkOf<Device_writeIqModDataToRam>,
                          .chunkContext = u.device,
                          .done = &upload_doneOf<Device_closeIqModDataToRam>,
                          .doneContext = u.device};
    // Both operations are required. With just one bound, samples could be written without being
    // closed or closed without being written, so no sink is offered at all.
    const bool sinkBound = isBound(Device_writeIqModDataToRam) && isBound(Device_closeIqModDataToRam);
    // The upload is told of the header's result and is called even if that is an error, because
    // the data block follows the command in any case and has to be dealt with.
    upload_receive(u.link, result, header, sinkBound ? &sink : nullptr);
    u.error = result;
}

// IQ:MONitor:READ?: eight samples, answered pairwise swapped.
void monitorReadRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_readMonitor4Samples))
        return;
    // Zeroed because the text is built even when the read fails; samples that were not filled in
    // appear as 0.
    int16_t s[8] = {};
    uint8_t flag = 0;
    int result = Device_readMonitor4Samples(u.device, s, &flag, 0);
    char text[96];
    // Each pair is answered with its second element first: samples 10,11,12,13,14,15,16,17 in the
    // array are sent as "11,10,13,12,15,14,17,16". Eight values of up to 6 characters, seven
    // commas and the terminator need 56 of the 96 bytes.
    snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d", s[1], s[0], s[3], s[2], s[5], s[4], s[7], s[6]);
    int answered = tree_appendAnswer(u, text);
    // The read's error takes precedence over one from appending, and the text is in the answer in
    // both cases. The flag filled in by the read is not reported.
    u.error = result ? result : answered;
}

constexpr EnumValue iqSources[] = {
    {"NONE", "NONE", &Device_setIqModSourceNone, &Device_isIqModSourceNone},
    {"RAM", "RAM", &Device_setIqModSourceRam, &Device_isIqModSourceRam},
};
constexpr Leaf iqSourceLeaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .values = iqSources};
constexpr Leaf iqDataLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = iqDataRow};
constexpr Leaf monitorReadLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = monitorReadRow};
// This leaf and the four after it ask the device configuration and not the device table, so they
// do not depend on which operations are bound.
constexpr Leaf modulationsLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = predicateOf<device_config_usesModulations>};
constexpr Leaf amLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = predicateOf<device_config_usesAmplitudeModulation>};
constexpr Leaf fmLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = predicateOf<device_config_usesFrequencyModulation>};
constexpr Leaf pmLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = predicateOf<device_config_usesPhaseModulation>};
constexpr Leaf pulmLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = predicateOf<device_config_usesPulseModulation>};
constexpr Leaf pulseResolutionLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = pulseResolutionRow};
constexpr Leaf couplingLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = couplingRow};
constexpr Leaf fmPmAdcLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fmPmAdcRow};

// Each of the four constant values brings its own getter, setter and limits. A new value needs all
// four slots in this order, because they are told apart by position alone.
constexpr auto ciqChildren = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isConstantIqEnabled, Device_enableConstantIq, Device_disableConstantIq),
    TYPED_ROW(Double, "I", Device_getConstantI, Device_setConstantI, Device_getConstantIMin, Device_getConstantIMax),
    TYPED_ROW(Double, "Q", Device_getConstantQ, Device_setConstantQ, Device_getConstantQMin, Device_getConstantQMax),
    TYPED_ROW(Double, "ANGLe", Device_getConstantAngle, Device_setConstantAngle, Device_getConstantAngleMin,
              Device_getConstantAngleMax),
    TYPED_ROW(Double, "AMPLitude", Device_getConstantAmplitude, Device_setConstantAmplitude,
              Device_getConstantAmplitudeMin, Device_getConstantAmplitudeMax),
});
constexpr auto monitorChildren = tree_children({
    {.keyword = "READ", .leaf = &monitorReadLeaf},
    ACTION_ROW("STARt", Device_startMonitor),
});
// PATH has just a getter and reports whether the path is locked. RATE carries no limit slots,
// unlike OFFSet, PHASe and PREscaler.
constexpr auto iqChildren = tree_children({
    TYPED_ROW(Bool, "ARBitrary", Device_isArbStreamEnabled, Device_enableArbStream, Device_disableArbStream),
    {.keyword = "CIQ", .children = ciqChildren},
    TYPED_ROW(Uint32, "IMMBlank", Device_getIqSegImmediateBlankTime, Device_setIqSegImmediateBlankTime),
    TYPED_ROW(Angle, "OFFSet", Device_getResampleOffset, Device_setResampleOffset, Device_getResampleOffsetMin,
              Device_getResampleOffsetMax),
    TYPED_ROW(Bool, "PATH", Device_isIqPathLocked),
    TYPED_ROW(Angle, "PHASe", Device_getIqStreamPhase, Device_setIqStreamPhase, Device_getIqStreamPhaseMin,
              Device_getIqStreamPhaseMax),
    TYPED_ROW(Uint32, "PREscaler", Device_getIqModPrescaler, Device_setIqModPrescaler, Device_getIqModPrescalerMin,
              Device_getIqModPrescalerMax),
    TYPED_ROW(Freq, "RATE", Device_getSampleRate, Device_setSampleRate),
    TYPED_ROW(Bool, "STATe", Device_isIqModulationEnabled, Device_enableIqModulation, Device_disableIqModulation),
    {.keyword = "SOURce", .leaf = &iqSourceLeaf},
    {.keyword = "DATA", .leaf = &iqDataLeaf},
    {.keyword = "MONitor", .children = monitorChildren},
});
constexpr auto pulmChildren = tree_children({{.keyword = "PWREsolution", .leaf = &pulseResolutionLeaf}});
// PULM answers a configuration predicate itself, while PULM:PWREsolution answers a time. OFFSet
// takes an unsigned 32-bit number for the tuning word offset and cannot be queried.
constexpr auto modulationChildren = tree_children({
    {.keyword = "IQ", .children = iqChildren},
    {.keyword = "AM", .leaf = &amLeaf},
    {.keyword = "FM", .leaf = &fmLeaf},
    {.keyword = "PM", .leaf = &pmLeaf},
    {.keyword = "PULM", .children = pulmChildren, .leaf = &pulmLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "ACDC", .leaf = &couplingLeaf},
    {.keyword = "ADC", .leaf = &fmPmAdcLeaf},
    NUMBER_SETTING_ROW("OFFSet", Device_setFtwOffset, uint32_t),
});

}  // namespace

// Level control, attenuators and DDS
constexpr Node diagAiqNode{.keyword = "AIQ", .children = aiqChildren};
constexpr Node diagAlcNode{.keyword = "ALC", .children = alcChildren};
constexpr Node diagArbitraryNode{.keyword = "ARBitrary", .children = arbitraryChildren};
constexpr Node diagAmNode{.keyword = "AM", .children = amChildren};
constexpr Node diagAmpNode{.keyword = "AMP", .children = ampChildren};
constexpr Node diagAwgnNode{.keyword = "AWGN", .children = awgnChildren};
// BAND takes one integer for the filter band, whereas FBANd takes two and goes through a different
// operation; the two are not interchangeable.
constexpr Node diagBandNode = NUMBER_SETTING_ROW("BAND", Device_setFilterBand, int32_t);
constexpr Node diagBasebandNode{.keyword = "BASeband", .kind = NodeKind::Indexed, .children = basebandChildren};
constexpr Node diagCombNode{.keyword = "COMB", .children = combChildren};
constexpr Node diagCrestNode{.keyword = "CRESt", .children = crestChildren};
constexpr Node diagDalcNode{.keyword = "DALC", .children = dalcChildren};
constexpr Node diagDdsNode{.keyword = "DDS", .children = ddsChildren};
constexpr Node diagDoublerNode{.keyword = "DOUBler", .children = doublerChildren};
constexpr Node diagEattenuatorNode{.keyword = "EATTenuator", .children = eattChildren};
constexpr Node diagEventNode{.keyword = "EVENt", .children = eventChildren};
constexpr Node diagFbandNode{.keyword = "FBANd", .leaf = &forceBandLeaf};
// Query and setting are not a matched pair by name: the getter reads the filter path, the setter
// is the operation for a fixed path.
constexpr Node diagFiltpathNode = TYPED_ROW(Int32, "FILTpath", Device_getFilterPath, Device_setFilterPathFixed);
constexpr Node diagFrequencyNode{.keyword = "FREQuency", .children = frequencyChildren};
// Ports, FS FPGA and modulation hardware
constexpr Node diagFcpNode{.keyword = "FCP", .children = fcpChildren};
// A number directly behind FCPO8BIT is written as it stands; the children first read their value
// as a power, a frequency or a plain number. FCPO16BIT is built in the same way.
constexpr Node diagFcpo8Node{.keyword = "FCPO8BIT",
                             .children = fcpo8Children,
                             .leaf = TYPED_LEAF(Uint32, noSlot, Device_setFcp8BitOutput),
                             .flags = NODE_LEAF_FIRST};
constexpr Node diagFcpo16Node{.keyword = "FCPO16BIT",
                              .children = fcpo16Children,
                              .leaf = TYPED_LEAF(Uint32, noSlot, Device_setFcp16BitOutput),
                              .flags = NODE_LEAF_FIRST};
constexpr Node diagFsNode{.keyword = "FS", .children = fsChildren};
constexpr Node diagIlsNode{.keyword = "ILS", .children = ilsChildren};
// The operations in the tables below MF take no index. The number in the header is handled through
// Device_setMultiFunctionIndex, so it has to be selected before a row below it runs.
constexpr Node diagMfNode{.keyword = "MF",
                          .kind = NodeKind::Indexed,
                          .children = mfChildren,
                          .indexRule = {&Device_setMultiFunctionIndex, IndexUnbound::FirstOnly}};
// MODulation can be queried itself through a leaf without a setting form; its settings are found
// among the children.
constexpr Node diagModulationNode{.keyword = "MODulation",
                                  .children = modulationChildren,
                                  .leaf = &modulationsLeaf,
                                  .flags = NODE_LEAF_FIRST};
