// [SOURce]:PULM, CHIRp and CDW: the pulse modulation (internal generator
// with double, triple and quadruple pulses, external and bit-stream
// sources, polarity, video output), the frequency chirps and the CW
// descriptor words. Only the signal sources' pulse-modulator driver binds
// them; on the analyser the rows end with -113 wherever they reach an
// operation, except the few that call theirs as it is.
#include "core/zrdebug.h"
#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_source.h"
#include "scpi_tree/tree_upload.h"

namespace {

// Builds three constant command subtrees, exported as the nodes at the end, in which keywords lead
// down to leaves. Most leaves are plain data: they name the device slots for reading, setting and
// limits, and code shared with other trees parses, calls and formats. Three commands run handlers
// of their own instead: the bit-stream pattern, the manual pulse line and the descriptor data. A
// handler gets the unit, leaves its result in u.error and, when it answers, the text length in
// u.length. Tables stand before the tables that point to them, so the code reads from the leaves
// up to the roots, and it keeps no changeable state.
constexpr uint32_t PUSHED = QUIRK_PUSH_AFTER_SET;
// A failed count, in either form, and a keyword outside the list are -113.
constexpr uint32_t STRICT = QUIRK_COUNT_IS_113 | QUIRK_QUERY_COUNT_IS_113 | QUIRK_UNMATCHED_113;

// ---------------------------------------------------------------- PULM

// The bit-stream pattern as text: the setting hands the parameter to the
// device; the query lets the device write into the answer and answers even
// behind a count error (which it reports). The device's length is taken
// only when it lies within the answer.
void bitstreamRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_COMMAND) {
        // An unbound slot returns before the parameters are read and before u.error is written, so
        // the result the unit came with stands and a count error cannot replace it.
        if (!isBound(Device_setPulmBitstream))
            return;
        char* pattern = nullptr;
        u.error = tree_getParameters(u, 1, &pattern);
        // The text goes on unconverted, and the slot's own result becomes the row's. After a count
        // error the device is not called, so the null pattern never reaches it.
        if (!u.error)
            u.error = Device_setPulmBitstream(u.device, pattern);
        return;
    }
    if (!isBound(Device_getPulmBitstream))
        return;
    // The count error is kept here but does not stop the query; the lines below must not overwrite
    // it.
    u.error = tree_getParameters(u, 0);
    int length = Device_getPulmBitstream(u.device, u.answer, u.size);
    // The comparison is strict so that at least one byte stays free behind the text: with a size
    // of 64 a length of 63 is taken and 64 is refused. A negative length, which a slot can use for
    // a failure, is refused too.
    if (length >= 0 && length < u.size) {
        u.length = length;
        return;
    }
    // The device may already have written into the buffer, so a refused length also empties the
    // text. The size test keeps the write out of a buffer of no bytes.
    u.length = 0;
    if (u.size > 0)
        u.answer[0] = 0;
    // The first error wins: -400 is set only when the count was right.
    if (!u.error)
        u.error = -400;
}

// The manual pulse line: one boolean to the slot as it is; neither the
// slot's result nor an unbound slot is the row's.
void manualLineRow(TreeUnit& u, RowArg)
{
    uint8_t on = 0;
    // Text that is not a boolean ends the row with the parser's error and leaves the line as it
    // was. After a good boolean u.error stays 0, whatever the slot does.
    u.error = tree_getBool(u, &on);
    if (!u.error)
        (void)op_callStatus(Device_setPulmIntline, u.device, on);
}

// An entry holds the keyword with its short form in capitals, the text answered, the slot that
// selects the value and the slot that tells whether it is active. The slots are given by address,
// so a constant table still uses what is bound at the time of the call. PULM:BITS:DIR MSBF calls
// the first entry's setter, and the query answers MSBF while that entry's test holds.
constexpr EnumValue bitstreamDirections[] = {
    {"MSBFirst", "MSBF", &Device_setPulmBitstreamDirectionMsbfirst, &Device_isPulmBitstreamDirectionMsbfirst},
    {"LSBFirst", "LSBF", &Device_setPulmBitstreamDirectionLsbfirst, &Device_isPulmBitstreamDirectionLsbfirst},
};
constexpr EnumValue externalSources[] = {
    {"MF1", "MF1", &Device_setPulmExternalSourceMf1, &Device_isPulmExternalSourceMf1},
    {"MF2", "MF2", &Device_setPulmExternalSourceMf2, &Device_isPulmExternalSourceMf2},
};
// BANDwidth and BWIDth are one mode, answered BWID.
constexpr EnumValue pulmModes[] = {
    {"RATio", "RAT", &Device_setPulmModeRatio, &Device_isPulmModeRatio},
    {"BANDwidth", "BWID", &Device_setPulmModeBandwidth, &Device_isPulmModeBandwidth},
    {"BWIDth", "BWID", &Device_setPulmModeBandwidth, nullptr},
};
constexpr EnumValue modulators[] = {
    {"RF", "RF", &Device_setPulmModulatorRadioFrequency, &Device_isPulmModulatorRadioFrequency},
    {"BB", "BB", &Device_setPulmModulatorBaseBand, &Device_isPulmModulatorBaseBand},
};
constexpr EnumValue outputSources[] = {
    {"VIDeo", "VID", &Device_setPulmOutputSourceVideo, &Device_isPulmOutputSourceVideo},
    {"TRIGger", "TRIG", &Device_setPulmOutputSourceTrigger, &Device_isPulmOutputSourceTrigger},
};
constexpr EnumValue videoPolarities[] = {
    {"NORMal", "NORM", &Device_setPulmOutputVideoPolarityNormal, &Device_isPulmOutputVideoPolarityNormal},
    {"INVerted", "INV", &Device_setPulmOutputVideoPolarityInverted, &Device_isPulmOutputVideoPolarityInverted},
};
constexpr EnumValue polarities[] = {
    {"NORMal", "NORM", &Device_setPulmPolarityNormal, &Device_isPulmPolarityNormal},
    {"INVerted", "INV", &Device_setPulmPolarityInverted, &Device_isPulmPolarityInverted},
};
constexpr EnumValue pulmSources[] = {
    {"INTernal", "INT", &Device_setPulmSourceInternal, &Device_isPulmSourceInternal},
    {"EXTernal", "EXT", &Device_setPulmSourceExternal, &Device_isPulmSourceExternal},
    {"BITStream", "BITS", &Device_setPulmSourceBitstream, &Device_isPulmSourceBitstream},
};
constexpr Leaf bitstreamDirectionLeaf = keywordLeaf(bitstreamDirections);
// PUSHED and the hcupdate function go together: the flag asks for a push after the setting, and
// the function is the one to call. A keyword leaf here that has one has the other.
constexpr Leaf externalSourceLeaf = keywordLeaf(externalSources, PUSHED, hcupdate_pulmExternalSource);
// BWIDth's entry has no test slot, so the query is settled by BANDwidth's entry, while both
// keywords set through the same slot.
constexpr Leaf pulmModeLeaf = keywordLeaf(pulmModes);
constexpr Leaf modulatorLeaf = keywordLeaf(modulators, PUSHED, hcupdate_pulmModulator);
constexpr Leaf outputSourceLeaf = keywordLeaf(outputSources, PUSHED, hcupdate_pulmOutputSource);
constexpr Leaf videoPolarityLeaf = keywordLeaf(videoPolarities, PUSHED, hcupdate_pulmOutputVideoPolarity);
constexpr Leaf polarityLeaf = keywordLeaf(polarities, PUSHED, hcupdate_pulmPolarity);
// The one keyword row under PULM that adds STRICT, so a keyword such as FOO ends with -113 here.
// The other rows do not ask for that code.
constexpr Leaf pulmSourceLeaf = keywordLeaf(pulmSources, STRICT | PUSHED, hcupdate_pulmSource);

// Both forms reach the same handler, which is why bitstreamRow has to look at u.mode first.
constexpr Leaf bitstreamLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = bitstreamRow};
// With the set form alone there is nothing to read back, and manualLineRow needs no test of the
// mode.
constexpr Leaf manualLineLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = manualLineRow};
constexpr Leaf pulmCountLeaf = countLeaf(
    TYPED_LEAF(Uint32, Device_getPulmCount, Device_setPulmCount, Device_getPulmCountMin,
               Device_getPulmCountMax),
    hcupdate_pulmCount);

// noSlot stands in the reading position, so the jump can be set but has no value to query.
constexpr auto bitstreamTimeChildren = tree_children({
    TYPED_ROW(Time, "JUMP", noSlot, Device_setPulmBitstreamTimeJump),
});
// TIME is a value and a parent at once: PULM:BITS:TIME reaches its own leaf and
// PULM:BITS:TIME:JUMP the child. Nodes here that have both a leaf and children carry
// NODE_LEAF_FIRST. The typed rows name no limit slots, unlike those of the internal generator.
constexpr auto bitstreamChildren = tree_children({
    TYPED_ROW(Uint32, "BITS", Device_getPulmBitstreamBits, Device_setPulmBitstreamBits),
    {.keyword = "DIRection", .leaf = &bitstreamDirectionLeaf},
    TYPED_ROW(Freq, "RATE", Device_getPulmBitstreamRate, Device_setPulmBitstreamRate),
    TYPED_ROW(Uint32, "STARtbit", Device_getPulmBitstreamStartbit, Device_setPulmBitstreamStartbit),
    {.keyword = "TIME",
     .children = bitstreamTimeChildren,
     .leaf = TYPED_LEAF(Time, Device_getPulmBitstreamTime, Device_setPulmBitstreamTime),
     .flags = NODE_LEAF_FIRST},
});
constexpr auto externalChildren = tree_children({
    {.keyword = "SOURce", .leaf = &externalSourceLeaf},
});

// The second, third and fourth pulse: delay, switch and width, the same
// rows over the pulse's own slots.
#define PULSE_CHILDREN(n)                                                                                       \
    tree_children({                                                                                            \
        TYPED_ROW(Time, "DELay", Device_getPulseDelay##n, Device_setPulseDelay##n, Device_getPulseDelayMin,    \
                  Device_getPulseDelayMax),                                                                    \
        TYPED_ROW(Bool, "STATe", Device_isPulse##n##Enabled, Device_enablePulse##n, Device_disablePulse##n),   \
        TYPED_ROW(Time, "WIDTh", Device_getPulseWidth##n, Device_setPulseWidth##n,                             \
                  Device_getPulmInternalPulseWidthMin, Device_getPulmInternalPulseWidthMax),                   \
    })
// The macro pastes the number into the slot names, so 2 gives Device_getPulseDelay2 and
// Device_isPulse2Enabled. The limit slots are not pasted: the three extra pulses share one delay
// range, and their widths have the range of the first pulse's width.
constexpr auto doubleChildren = PULSE_CHILDREN(2);
constexpr auto tripleChildren = PULSE_CHILDREN(3);
constexpr auto quadrupleChildren = PULSE_CHILDREN(4);
#undef PULSE_CHILDREN

// FREQuency, PERiod and their JUMP children push the same period update, because they describe one
// quantity: 1 kHz is a period of 1 ms. A new row that changes either one needs this push as well.
constexpr auto frequencyJumpChildren = tree_children({
    TYPED_ROW_PUSH(Freq, "JUMP", hcupdate_pulmInternalPeriod, noSlot, Device_setPulmInternalFrequencyJump),
});
constexpr auto periodJumpChildren = tree_children({
    TYPED_ROW_PUSH(Time, "JUMP", hcupdate_pulmInternalPeriod, noSlot, Device_setPulmInternalPeriodJump),
});
constexpr auto widthJumpChildren = tree_children({
    TYPED_ROW_PUSH(Time, "JUMP", hcupdate_pulmInternalPulseWidth, noSlot, Device_setPulmInternalPulseWidthJump),
});
// PWIDth and WIDTh: one row with the zero-width setting, one JUMP child.
constexpr const Leaf* pulseWidthLeaf =
    TYPED_LEAF_PUSH_QUIRKS(Time, hcupdate_pulmInternalPulseWidth, QUIRK_ZERO_WIDTH, Device_getPulmInternalPulseWidth,
                           Device_setPulmInternalPulseWidth, Device_getPulmInternalPulseWidthMin,
                           Device_getPulmInternalPulseWidthMax);

// The first pulse's width stands here directly, while the further pulses have subtrees. TBASe has
// no value of its own: it reads the lower width limit, the same slot that bounds WIDTh, and names
// no slot for setting.
constexpr auto internalChildren = tree_children({
    {.keyword = "DOUBle", .children = doubleChildren},
    {.keyword = "FREQuency",
     .children = frequencyJumpChildren,
     .leaf = TYPED_LEAF_PUSH(Freq, hcupdate_pulmInternalPeriod, Device_getPulmInternalFrequency,
                             Device_setPulmInternalFrequency, Device_getPulmInternalFrequencyMin,
                             Device_getPulmInternalFrequencyMax),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "PERiod",
     .children = periodJumpChildren,
     .leaf = TYPED_LEAF_PUSH(Time, hcupdate_pulmInternalPeriod, Device_getPulmInternalPeriod,
                             Device_setPulmInternalPeriod, Device_getPulmInternalPeriodMin,
                             Device_getPulmInternalPeriodMax),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "PWIDth", .children = widthJumpChildren, .leaf = pulseWidthLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "WIDTh", .children = widthJumpChildren, .leaf = pulseWidthLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "MANual", .leaf = &manualLineLeaf},
    {.keyword = "QUADruple", .children = quadrupleChildren},
    TYPED_ROW_PUSH(Time, "TBASe", hcupdate_pulmInternalPulseWidth, Device_getPulmInternalPulseWidthMin),
    {.keyword = "TRIPle", .children = tripleChildren},
});

// This SOURce takes a number within the device's limits, while the SOURce one level up takes the
// keywords VIDeo or TRIGger. The two use different slots.
constexpr auto videoChildren = tree_children({
    TYPED_ROW(Uint32, "SOURce", Device_getPulmVideoOutputSource, Device_setPulmVideoOutputSource,
              Device_getPulmVideoOutputSourceMin, Device_getPulmVideoOutputSourceMax),
    {.keyword = "POLarity", .leaf = &videoPolarityLeaf},
});
constexpr auto outputChildren = tree_children({
    {.keyword = "SOURce", .leaf = &outputSourceLeaf},
    {.keyword = "VIDeo", .children = videoChildren},
});

// A Bool row lists its slots as test, enable, disable. The order matters, since exchanging the
// last two would make ON switch the modulation off.
constexpr auto pulmChildren = tree_children({
    {.keyword = "BITStream", .children = bitstreamChildren, .leaf = &bitstreamLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "COUNt", .leaf = &pulmCountLeaf},
    {.keyword = "EXTernal", .children = externalChildren},
    {.keyword = "INTernal", .children = internalChildren},
    {.keyword = "MODE", .leaf = &pulmModeLeaf},
    {.keyword = "MODulator", .leaf = &modulatorLeaf},
    {.keyword = "OUTPut", .children = outputChildren},
    {.keyword = "POLarity", .leaf = &polarityLeaf},
    {.keyword = "SOURce", .leaf = &pulmSourceLeaf},
    TYPED_ROW_PUSH(Bool, "STATe", hcupdate_pulmState, Device_isPulmEnabled, Device_enablePulm, Device_disablePulm),
});

// ---------------------------------------------------------------- CHIRp

constexpr EnumValue chirpDirections[] = {
    {"UP", "UP", &Device_setChirpDirectionUp, &Device_isChirpDirectionUp},
    {"UD", "UD", &Device_setChirpDirectionUpDown, &Device_isChirpDirectionUpDown},
    {"DOWN", "DOWN", &Device_setChirpDirectionDown, &Device_isChirpDirectionDown},
    {"DU", "DU", &Device_setChirpDirectionDownUp, &Device_isChirpDirectionDownUp},
};
constexpr EnumValue chirpModes[] = {
    {"AUTO", "AUTO", &Device_setChirpModeAuto, &Device_isChirpModeAuto},
    {"MANual", "MAN", &Device_setChirpModeManual, &Device_isChirpModeManual},
};
// UD and DU are the up-down and down-up sweeps. The four keywords are capitals throughout, so they
// have no shorter form.
constexpr Leaf chirpDirectionLeaf = keywordLeaf(chirpDirections, STRICT | PUSHED, hcupdate_chirpDirection);
// Strict like the direction, but without a push, so changing the mode calls no panel update from
// this leaf.
constexpr Leaf chirpModeLeaf = keywordLeaf(chirpModes, STRICT);
constexpr Leaf chirpCountLeaf = countLeaf(
    TYPED_LEAF(Uint32, Device_getChirpCount, Device_setChirpCount, Device_getChirpCountMin,
               Device_getChirpCountMax),
    hcupdate_chirpCount);

// STARt and STOP are both bounded by the device's general frequency range and not by each other.
// TIME, BLANking, COUNt and DIRection push to the panel; the remaining rows do not.
constexpr auto chirpChildren = tree_children({
    TYPED_ROW_PUSH(Bool, "BLANking", hcupdate_chirpBlanking, Device_isChirpBlankingEnabled,
                   Device_enableChirpBlanking, Device_disableChirpBlanking),
    {.keyword = "COUNt", .leaf = &chirpCountLeaf},
    {.keyword = "DIRection", .leaf = &chirpDirectionLeaf},
    TYPED_ROW(Time, "DWELl", Device_getChirpDwellTime, Device_setChirpDwellTime, Device_getChirpDwellTimeMin,
              Device_getChirpDwellTimeMax),
    {.keyword = "MODE", .leaf = &chirpModeLeaf},
    TYPED_ROW(Bool, "MULTichannel", Device_isChirpMultichannelEnabled, Device_enableChirpMultichannel,
              Device_disableChirpMultichannel),
    TYPED_ROW(Time, "PERiod", Device_getChirpPeriod, Device_setChirpPeriod, Device_getChirpPeriodMin,
              Device_getChirpPeriodMax),
    TYPED_ROW(Uint32, "POINts", Device_getChirpPoints, Device_setChirpPoints, Device_getChirpPointsMin,
              Device_getChirpPointsMax),
    TYPED_ROW(Freq, "STARt", Device_getChirpFrequencyStart, Device_setChirpFrequencyStart, Device_getFrequencyMin,
              Device_getFrequencyMax),
    TYPED_ROW(Freq, "STOP", Device_getChirpFrequencyStop, Device_setChirpFrequencyStop, Device_getFrequencyMin,
              Device_getFrequencyMax),
    TYPED_ROW_PUSH(Time, "TIME", hcupdate_chirpTime, Device_getChirpTime, Device_setChirpTime,
                   Device_getChirpTimeMin, Device_getChirpTimeMax),
});

// ---------------------------------------------------------------- CDW

bool isDigit(char c)
{
    // The direct comparison gives false for a byte above 127, even where char is signed, and needs
    // no cast. A sign is no digit either, so "-1" as an address fails the number test below and
    // ends with -224.
    return c >= '0' && c <= '9';
}

// One descriptor word: two numbers, address and parameter, to the slot as
// it is; or one "#" header, whose block goes to the write and close slots.
// Any other form is -224. A refused block starts nothing: the executor
// takes it.
void cdwDataRow(TreeUnit& u, RowArg)
{
    char* first = nullptr;
    char* second = nullptr;
    // One, two or no parameters can pass here. A missing one leaves its pointer null, and the
    // tests below tell the forms apart by that.
    u.error = tree_getTwoOrFewer(u, &first, &second, true);
    if (u.error)
        return;
    // First characters alone sort the forms. Whether the rest is a number is for scpi_str2uint to
    // judge, so "12x" comes in here and ends with whatever the conversion returns.
    if (first && second && isDigit(first[0]) && isDigit(second[0])) {
        uint32_t address = 0, parameter = 0;
        u.error = scpi_str2uint(first, &address);
        if (u.error)
            return;
        printd("[SOUR]:CDW:DATA address = %d\n", int(address));
        // Both numbers are converted before the slot is called, so a bad parameter behind a good
        // address sends nothing to the device.
        u.error = scpi_str2uint(second, &parameter);
        if (u.error)
            return;
        printd("[SOUR]:CDW:DATA parameter = %d\n", int(parameter));
        // Here the slot's result counts as the row's error, unlike in the manual pulse line.
        u.error = op_callStatus(Device_setCdwSingleAddress, u.device, address, parameter);
        return;
    }
    // The null test must come first because first[0] is read after it. A lone "5" fails for want
    // of a "#", and "5,abc" fails because a second parameter is present.
    if (!first || second || first[0] != '#') {
        u.error = -224;
        return;
    }
    u.error = upload_checkHeader(first);
    // A device needs both slots to count as bound, since a block that could be written but not
    // closed would never be finished.
    const bool bound = isBound(Device_writeCdwBlockData) && isBound(Device_closeCdwBlockData);
    // A header error comes before the missing slots: -113 is set only when the header was good.
    if (!u.error && !bound)
        u.error = -113;
    // The device is passed as context to both calls. The sink is a local object, so its address
    // holds only while this row runs.
    const UploadSink sink{.chunk = upload_chunkOf<Device_writeCdwBlockData>,
                          .chunkContext = u.device,
                          .done = upload_doneOf<Device_closeCdwBlockData>,
                          .doneContext = u.device};
    // The call is made after an error too, and u.error goes along with it. An unbound device gets
    // no sink; on a bound one with a bad header the sink is still passed, and the error alone
    // marks the block as refused.
    upload_receive(u.link, u.error, first, bound ? &sink : nullptr);
}

// The end of a configuration: its parameters are not read.
constexpr Leaf configEndLeaf{.forms = FORM_SET,
                             .pattern = Pattern::DeviceAction,
                             .quirks = QUIRK_ANY_PARAMS,
                             .op = &Device_setCdwConfigEnd};

constexpr Leaf cdwDataLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = cdwDataRow};

constexpr auto cdwConfigureChildren = tree_children({
    {.keyword = "END", .leaf = &configEndLeaf},
});
constexpr auto cdwOutputChildren = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isCdwOutputStateEnabled, Device_enableCdwOutputState,
              Device_disableCdwOutputState),
});
// WSEGment is bounded by the device's general IQ segment range and not by one of the descriptor
// words' own.
constexpr auto cdwWaveformChildren = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isCdwWaveStateEnabled, Device_enableCdwWaveState, Device_disableCdwWaveState),
    TYPED_ROW(Uint32, "WSEGment", Device_getCdwWaveSegmentId, Device_setCdwWaveSegmentId, Device_getIqSegMin,
              Device_getIqSegMax),
});

// There are three independent STATe switches, here and under OUTPut and WAVeform, each with its
// own slots. Frequency and power take the device's general ranges; the phase has limits of its
// own.
constexpr auto cdwChildren = tree_children({
    {.keyword = "CONFigure", .children = cdwConfigureChildren},
    {.keyword = "DATA", .leaf = &cdwDataLeaf},
    TYPED_ROW(Freq, "FREQuency", Device_getCdwCarrierFrequency, Device_setCdwCarrierFrequency, Device_getFrequencyMin,
              Device_getFrequencyMax),
    {.keyword = "OUTPut", .children = cdwOutputChildren},
    TYPED_ROW(Angle, "PHASe", Device_getCdwCarrierPhase, Device_setCdwCarrierPhase, Device_getCdwCarrierPhaseMin,
              Device_getCdwCarrierPhaseMax),
    TYPED_ROW(Pow, "POWer", Device_getCdwOutputPower, Device_setCdwOutputPower, Device_getPowerMin,
              Device_getPowerMax),
    TYPED_ROW(Bool, "STATe", Device_isCdwStateEnabled, Device_enableCdwState, Device_disableCdwState),
    {.keyword = "WAVeform", .children = cdwWaveformChildren},
});

}  // namespace

// The nodes stand outside the unnamed namespace to be reached from elsewhere. A constexpr object
// has internal linkage by itself, so that works only with an earlier extern declaration, as an
// included header can give.
constexpr Node sourcePulmNode{.keyword = "PULM", .children = pulmChildren};
constexpr Node sourceChirpNode{.keyword = "CHIRp", .children = chirpChildren};
constexpr Node sourceCdwNode{.keyword = "CDW", .children = cdwChildren};
