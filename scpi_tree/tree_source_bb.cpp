// [SOURce]:BB: the baseband of the signal generators. ARBitrary is the
// arbitrary-waveform (IQ) generator with its clocks, trigger system,
// waveform memory and files, segments and sequences; AWGN the noise
// generator; DM the digital modulation; AVIO and GENeral run the rest of
// their header as a command of its own. The analyser binds none of the
// rows' operations; the aliases work whatever the device.
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/scpi_parser.h"
#include "scpi_tree/tree_source.h"
#include "scpi_tree/tree_upload.h"

namespace {

// PUSHED goes with the keyword leaves below that name an hcupdate function; the keyword leaves
// without a panel update leave out both the flag and the function. The two belong together when a
// row is added.
constexpr uint32_t PUSHED = QUIRK_PUSH_AFTER_SET;
// ANY_FORM goes with typed leaves built by the PUSH_QUIRKS and PUSHES macros. The plain
// TYPED_LEAF_PUSH and TYPED_ROW_PUSH rows take no flag word, so a row that needs this one has to
// use one of the other macros.
constexpr uint32_t ANY_FORM = QUIRK_PUSH_ANY_FORM;

// ---------------------------------------------------------------- ARBitrary: rows of their own

// The active segment, or whether segment n holds data. A query of one
// number asks the segment; every other query (none, MINimum, MAXimum) is
// the typed row of the active segment, the row's data. A setting selects
// the segment; an unbound selection is -113, as every unbound setting.
void segmentRow(TreeUnit& u, RowArg arg)
{
    // Two kinds of query are told apart by trial. For "3" the copy yields one parameter that
    // converts to 3, and the answer is whether segment 3 holds data. For "MIN" the conversion
    // fails, so control falls out of the inner blocks to the typed row, which parses the untouched
    // cursor text itself.
    if (u.mode == SCPI_MODE_QUERY) {
        char probe[64];  // looked at on a copy: the typed row reads the text as it came
        const char* text = u.cursor ? u.cursor : "";
        char* parameter = nullptr;
        uint32_t segment = 0;
        // The strict comparison leaves room for the terminator: 63 characters fit the 64-byte
        // probe, 64 do not. Longer text is no error here; it goes on to the typed row, which
        // reports on it.
        if (strlen(text) < sizeof probe) {
            strcpy(probe, text);
            // Both calls return 0 on success, and the conversion runs only after the parameter
            // split has succeeded, so parameter is not read while it is still null.
            if (_scpi_getParameters(probe, 1, &parameter) == 0 && scpi_str2uint(parameter, &segment) == 0) {
                // An unbound operation gives -190 for this query, whereas an unbound selection
                // further down gives -113. Clients see the difference, so the two codes are not
                // interchangeable.
                u.error = isBound(Device_isIqSegWritten)
                              ? tree_answerInt(u, Device_isIqSegWritten(u.device, segment))
                              : -190;
                return;
            }
        }
        // The cast relies on segmentLeaf setting arg.data to activeSegmentLeaf. The pointer
        // carries no type of its own, so a leaf that used this handler with other data would be
        // misread here.
        const Leaf& active = *static_cast<const Leaf*>(arg.data);
        active.typed.run(u, active);
        return;
    }
    // The device is called only when the parameter was read without error, so the 0 set here never
    // reaches it as a segment number the client did not send.
    uint32_t segment = 0;
    u.error = tree_getUnsigned(u, &segment);
    if (!u.error)
        u.error = isBound(Device_setIqSegActive) ? Device_setIqSegActive(u.device, segment) : -113;
}

// DELete ALL clears the waveform memory (-113 while that is unbound); the
// query with ALL does nothing. Anything but the one keyword is -113.
void deleteWaveformsRow(TreeUnit& u, RowArg)
{
    // This return leaves u.error as it stands, and so does the unbound case at the end of the
    // handler. Code added before these points must not clear the error, or a refused command would
    // look successful.
    if (!tree_isOnlyParam(u, "ALL"))
        return;
    // The query is answered before the device is touched, so it succeeds even where the clear
    // operation is unbound.
    if (u.mode == SCPI_MODE_QUERY) {
        u.error = 0;
        return;
    }
    if (isBound(Device_clearIqModData))
        u.error = Device_clearIqModData(u.device);
}

// The IQ files' names, quoted and joined by ',' through the list
// streaming, which answers -113 for an unbound operation.
void fileListRow(TreeUnit& u, RowArg)
{
    u.error = 0;
    // The list parser belongs to the link and is configured with its operation before the query
    // uses it. Swapping the two calls would run the query with whatever the link was configured
    // for before.
    paramListParser_configure(u.link, ScpiListOperation{Device_getIqFileListEntry}, 1);
    u.length = paramListParser_query(u.link, u.cursor, u.answer, u.size, u.cbufFull);
}

// The last sequence script's error text, quoted; the parameters are not
// looked at.
void sequenceErrorRow(TreeUnit& u, RowArg)
{
    // An unbound operation returns with u.error untouched, so the value it held on entry is what
    // the client gets.
    if (!isBound(Device_getIqSequenceScriptError))
        return;
    char* text = nullptr;
    u.error = Device_getIqSequenceScriptError(u.device, &text);
    if (u.error)
        return;
    // A size of zero or less is turned into 0 before the cast, because a negative int cast to
    // size_t would become a huge buffer size. A null text is sent as the empty string, and on a
    // conversion error the length is forced to 0 so that no half-written answer goes out.
    size_t length = 0;
    u.error = scpi_chararray2str(text ? text : "", u.answer, size_t(u.size > 0 ? u.size : 0), &length);
    u.length = u.error ? 0 : int(length);
}

// Plain ASCII test, independent of the locale and defined for negative char values, unlike isdigit
// from the C library. The upload row uses it for a leading segment number and for the digit after
// "#".
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The waveform memory's sink: both slots bound, or none (a block for an
// unbound sink is taken and dropped, never handed to the table's default).
bool waveformSinkBound()
{
    // Writing without closing, or closing without writing, would leave an upload incomplete, so
    // one missing operation counts as no sink at all. The caller then passes a null sink.
    return isBound(Device_writeIqModDataToRam) && isBound(Device_closeIqModDataToRam);
}
// Binds the two device operations to the generic upload interface. Both contexts are the same
// device record, which the sink points to but does not own. The operations are template arguments,
// so they are fixed at compile time; waveformSinkBound has to be asked separately before the sink
// is used.
UploadSink waveformSink(DeviceRecord* device)
{
    return UploadSink{.chunk = upload_chunkOf<Device_writeIqModDataToRam>,
                      .chunkContext = device,
                      .done = upload_doneOf<Device_closeIqModDataToRam>,
                      .doneContext = device};
}

// A waveform upload: [segment,] data, or none. The data is a block (a "#"
// header, or none: the binary framing follows) or the quoted name of an IQ
// file of the instrument, which is fed through the same two operations.
void waveformDataRow(TreeUnit& u, RowArg)
{
    char* first = nullptr;
    char* second = nullptr;
    // With no parameters both pointers stay null. That is a valid form here: data is then null as
    // well, and the code below treats it as a block without a "#" header.
    u.error = tree_getTwoOrFewer(u, &first, &second, true);
    if (u.error)
        return;  // no parameter form the row knows: no block is looked for
    // The segment stays 0 when the client names none, and this 0 is still handed to
    // Device_setIqTargetSeg below.
    uint32_t segment = 0;
    char* data = second ? second : first;
    // A leading digit marks the segment. With "2,#41024", first gives segment 2 and second is the
    // block header. With "2" alone, data becomes null and a block without a header is expected.
    // With "#41024" or a quoted name alone, first is no number and stays the data.
    if (first && isDigit(first[0])) {
        u.error = scpi_str2uint(first, &segment);
        data = second;
    } else if (second) {
        // Two parameters of which the first does not start with a digit are refused. There is no
        // return here: data still points at the second parameter, so if that is a block header the
        // block path below runs and carries the error along.
        u.error = -224;
    }
    // The target segment is chosen before data arrives from either source, because the write
    // operation takes no segment from this row. An unbound selection is skipped without an error,
    // and the upload goes on.
    if (!u.error && isBound(Device_setIqTargetSeg))
        u.error = Device_setIqTargetSeg(u.device, segment);
    // data[1] is read only after data[0] matched "#", so at worst it is the terminating zero. A
    // "#" without a digit behind it is no block header and goes to the name check further down.
    const bool block = !data || (data[0] == '#' && isDigit(data[1]));
    if (block) {
        // The header is checked only while there is no earlier error, so the first failure is the
        // one reported.
        if (!u.error && data)
            u.error = upload_checkHeader(data);
        const UploadSink sink = waveformSink(u.device);
        // An error does not skip this call: upload_receive gets the error together with the
        // header, since a block may already be on its way. The file branch below can simply
        // return, because its data comes from the instrument and not from the link.
        upload_receive(u.link, u.error, data, waveformSinkBound() ? &sink : nullptr);
        return;
    }
    if (u.error)
        return;
    // A missing path operation is -224 in this row, but -190 in the row that writes an IQ file.
    // The check comes before the name is parsed, so a badly quoted name also gives -224 on such a
    // device.
    if (!isBound(Device_getIqFileQidPath)) {
        u.error = -224;
        return;
    }
    const char* name = nullptr;
    u.error = upload_name(data, &name);
    if (u.error)
        return;
    char path[DEVICE_IQ_PATH_SIZE];
    u.error = upload_path(Device_getIqFileQidPath, path, UPLOAD_NO_FOLDER, u.device, name);
    if (u.error)
        return;
    // The two operations are tested apart here: a flag tells whether writing is bound, and the
    // close callback is null when closing is not. The block path differs, as it drops its sink
    // when either one is missing.
    u.error = upload_readFile(isBound(Device_writeIqModDataToRam), path, upload_chunkOf<Device_writeIqModDataToRam>,
                              u.device,
                              isBound(Device_closeIqModDataToRam) ? upload_doneOf<Device_closeIqModDataToRam> : nullptr,
                              u.device);
}

// A file of the instrument from a block: its quoted name, then the block's
// "#" header (or none: the binary framing follows). A refused name or
// header starts nothing.
void waveformFileRow(TreeUnit& u, RowArg)
{
    char* first = nullptr;
    char* header = nullptr;
    // From here to the path, each step runs only while u.error is 0. The order is parameters,
    // name, header, bound operation, path, and the first failure is the code the client sees.
    u.error = tree_getTwoOrFewer(u, &first, &header, false);
    const char* name = nullptr;
    if (!u.error)
        u.error = upload_name(first, &name);
    // The trace is printed before the error is acted on, so refused commands show up too. If the
    // name was not accepted, the raw parameter is printed instead, and a missing text becomes "",
    // because a null pointer for %s is undefined behaviour.
    printd("BB:ARB:WAV:FILE %s %s\n", name ? name : first ? first : "", header ? header : "");
    if (!u.error && header)
        u.error = upload_checkHeader(header);
    if (!u.error && !isBound(Device_getIqFileWritePath))
        u.error = -190;
    // The buffer has no content until upload_path succeeds. It is used only after the error branch
    // below has returned, so an unfilled path never reaches the sink.
    char path[DEVICE_IQ_PATH_SIZE];
    if (!u.error)
        u.error = upload_path(Device_getIqFileWritePath, path, UPLOAD_NO_FOLDER, u.device, name);
    if (u.error) {
        // A refused row takes no binary block: the next units are the
        // client's commands.
        if (header)
            upload_receive(u.link, u.error, header, nullptr);
        return;
    }
    // This sink names a file path instead of the chunk and done callbacks that the waveform and
    // sequence uploads use, so the device's waveform memory operations play no part in it.
    const UploadSink sink{.path = path};
    // The error argument is a plain 0 because any failure has already returned. The header may
    // still be null, which means a block that comes without one.
    upload_receive(u.link, 0, header, &sink);
}

// Deletes an IQ file of the instrument by its quoted name.
void deleteFileRow(TreeUnit& u, RowArg)
{
    // The quoted name is checked before the binding, so a malformed name is reported as such even
    // on a device that cannot delete files.
    char* parameter = nullptr;
    u.error = tree_getParameters(u, 1, &parameter);
    const char* name = nullptr;
    if (!u.error)
        u.error = upload_name(parameter, &name);
    if (u.error)
        return;
    u.error = isBound(Device_deleteIqFile) ? Device_deleteIqFile(u.device, name) : -190;
}

// A sequence script from a block behind its "#" header.
void sequenceLoadRow(TreeUnit& u, RowArg)
{
    char* header = nullptr;
    u.error = tree_getParameters(u, 1, &header);
    if (u.error)
        return;
    // Unlike a failed parameter count, a bad header does not return: the error goes on to
    // upload_receive together with the header, as in the waveform upload.
    u.error = upload_checkHeader(header);
    // Writing and finishing are needed together, as for the waveform memory. The sink is built in
    // either case, but its address is passed on only when both are bound.
    const bool bound = isBound(Device_writeIqSequenceScript) && isBound(Device_finishIqSequenceScript);
    const UploadSink sink{.chunk = upload_chunkOf<Device_writeIqSequenceScript>,
                          .chunkContext = u.device,
                          .done = upload_doneOf<Device_finishIqSequenceScript>,
                          .doneContext = u.device};
    upload_receive(u.link, u.error, header, bound ? &sink : nullptr);
}

// The three upload leaves allow the setting form only, which is why their handlers never look at
// u.mode. A leaf with FORM_BOTH needs a handler that copes with both.
constexpr Leaf waveformDataLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = waveformDataRow};
constexpr Leaf waveformFileLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = waveformFileRow};
constexpr Leaf deleteFileLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = deleteFileRow};
constexpr Leaf sequenceLoadLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = sequenceLoadRow};

// The numeric typed leaves list their operations in the order get, set, minimum, maximum, and
// noSlot keeps a place empty. The setter is empty here because segmentRow handles the setting
// itself and uses this leaf for queries only.
constexpr const Leaf* activeSegmentLeaf =
    TYPED_LEAF(Uint32, Device_getIqSegActive, noSlot, Device_getIqSegMin, Device_getIqSegMax);
constexpr Leaf segmentLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = segmentRow, .arg = {.data = activeSegmentLeaf}};
// FORM_BOTH lets the query through to the handler, which accepts it with ALL and answers nothing.
constexpr Leaf deleteWaveformsLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = deleteWaveformsRow};
constexpr Leaf fileListLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fileListRow};
constexpr Leaf sequenceErrorLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = sequenceErrorRow};

// ---------------------------------------------------------------- ARBitrary: keyword rows

constexpr EnumValue delayModes[] = {
    {"BB", "BB", &Device_setArbitraryDelayModeBb, &Device_isArbitraryDelayModeBb},
    {"RF", "RF", &Device_setArbitraryDelayModeRf, &Device_isArbitraryDelayModeRf},
};
// An entry holds the long spelling, the short one, then the operation that selects the choice and
// the one that asks for it. The capitals of the long spelling are the short form, as in "BLANk"
// and "BLAN"; keep the two in step when adding an entry.
constexpr EnumValue arbModes[] = {
    {"BLANk", "BLAN", &Device_setArbitraryModeBlank, &Device_isArbitraryModeBlank},
    {"CW", "CW", &Device_setArbitraryModeCw, &Device_isArbitraryModeCw},
    {"CIQ", "CIQ", &Device_setArbitraryModeCiq, &Device_isArbitraryModeCiq},
};
constexpr EnumValue triggerSlopes[] = {
    {"POSitive", "POS", &Device_setArbitraryTriggerExternalSlopePositive,
     &Device_getArbitraryTriggerExternalSlopePositive},
    {"NEGative", "NEG", &Device_setArbitraryTriggerExternalSlopeNegative,
     &Device_getArbitraryTriggerExternalSlopeNegative},
    {"ANY", "ANY", &Device_setArbitraryTriggerExternalSlopeAny, &Device_getArbitraryTriggerExternalSlopeAny},
};
constexpr EnumValue triggerExternalSources[] = {
    {"MF1", "MF1", &Device_setArbitraryTriggerExternalSourceMf1, &Device_getArbitraryTriggerExternalSourceMf1},
    {"MF2", "MF2", &Device_setArbitraryTriggerExternalSourceMf2, &Device_getArbitraryTriggerExternalSourceMf2},
};
constexpr EnumValue triggerPolarities[] = {
    {"NORMal", "NORM", &Device_setArbitraryTriggerOutputPolarityNormal,
     &Device_isArbitraryTriggerOutputPolarityNormal},
    {"INVerted", "INV", &Device_setArbitraryTriggerOutputPolarityInverted,
     &Device_isArbitraryTriggerOutputPolarityInverted},
};
constexpr EnumValue triggerSources[] = {
    {"IMMediate", "IMM", &Device_setArbitraryTriggerSourceImmediate, &Device_getArbitraryTriggerSourceImmediate},
    {"KEY", "KEY", &Device_setArbitraryTriggerSourceKey, &Device_getArbitraryTriggerSourceKey},
    {"EXTernal", "EXT", &Device_setArbitraryTriggerSourceExternal, &Device_getArbitraryTriggerSourceExternal},
    {"BUS", "BUS", &Device_setArbitraryTriggerSourceBus, &Device_getArbitraryTriggerSourceBus},
    {"SYNChronous", "SYNC", &Device_setArbitraryTriggerSourceSynchronous,
     &Device_getArbitraryTriggerSourceSynchronous},
};
// The keyword is spelt as the instruments have always taken it.
constexpr EnumValue triggerTypes[] = {
    {"SINGle", "SING", &Device_setArbitraryTriggerTypeSingle, &Device_getArbitraryTriggerTypeSingle},
    {"CONTinous", "CONT", &Device_setArbitraryTriggerTypeContinous, &Device_getArbitraryTriggerTypeContinous},
};
constexpr EnumValue segmentSources[] = {
    {"INTernal", "INT", &Device_setIqSegSourceInternal, &Device_isIqSegSourceInternal},
    {"FCPort", "FCP", &Device_setIqSegSourceFcp, &Device_isIqSegSourceFcp},
    {"MF", "MF", &Device_setIqSegSourceMf, &Device_isIqSegSourceMf},
    {"SEQuence", "SEQ", &Device_setIqSegSourceSequence, &Device_isIqSegSourceSequence},
    {"PDW", "PDW", &Device_setIqSegSourcePdw, &Device_isIqSegSourcePdw},
};
constexpr EnumValue segmentTransitions[] = {
    {"SEAMless", "SEAM", &Device_setIqSegTransitionSeamless, &Device_isIqSegTransitionSeamless},
    {"IMMediate", "IMM", &Device_setIqSegTransitionImmediate, &Device_isIqSegTransitionImmediate},
};
// The same keywords as the external trigger's slopes, but without ANY, and with operations of
// their own. The two tables cannot be merged.
constexpr EnumValue inputSlopes[] = {
    {"POSitive", "POS", &Device_setMultiFunctionSegmentSlopePositive, &Device_isMultiFunctionSegmentSlopePositive},
    {"NEGative", "NEG", &Device_setMultiFunctionSegmentSlopeNegative, &Device_isMultiFunctionSegmentSlopeNegative},
};
constexpr Leaf delayModeLeaf = keywordLeaf(delayModes);
constexpr Leaf arbModeLeaf = keywordLeaf(arbModes);
constexpr Leaf triggerSlopeLeaf = keywordLeaf(triggerSlopes, PUSHED, hcupdate_arbTriggerExternalSlope);
constexpr Leaf triggerExternalSourceLeaf = keywordLeaf(triggerExternalSources, PUSHED, hcupdate_arbTriggerExternalSource);
constexpr Leaf triggerPolarityLeaf = keywordLeaf(triggerPolarities, PUSHED, hcupdate_arbTriggerOutputPolarity);
constexpr Leaf triggerSourceLeaf = keywordLeaf(triggerSources, PUSHED, hcupdate_arbTriggerSource);
// The type's setting shows the trigger source on the panel.
constexpr Leaf triggerTypeLeaf = keywordLeaf(triggerTypes, PUSHED, hcupdate_arbTriggerSource);
// This source row has no panel update, while segmentModeLeaf next to it has one and also takes the
// parameter count quirk.
constexpr Leaf segmentSourceLeaf = keywordLeaf(segmentSources, QUIRK_UNMATCHED_113);
constexpr Leaf segmentModeLeaf =
    keywordLeaf(segmentTransitions, QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113 | PUSHED, hcupdate_iqSegTransitionMode);
constexpr Leaf inputSlopeLeaf = keywordLeaf(inputSlopes);

// ---------------------------------------------------------------- ARBitrary: the tables

constexpr PushList aiqSourceIPushes = push_list({hcupdate_aiqSourceI, hcupdate_aiqSourceQ});
// The overall ARB clock stands for two displayed rates, so setting it refreshes both the waveform
// and the FCP sample rate on the panel. The rows that set just one of these rates push only that
// one.
constexpr PushList arbClockPushes = push_list({hcupdate_arbitraryWaveformSampleRate, hcupdate_arbitraryFcpSampleRate});

constexpr auto aiqSourceChildren = tree_children({
    {.keyword = "I",
     .leaf = TYPED_LEAF_PUSHES(Uint32, aiqSourceIPushes, ANY_FORM, Device_getAiqSourceI, Device_setAiqSourceI,
                               Device_getAiqSourceMin, Device_getAiqSourceMax)},
    {.keyword = "Q",
     .leaf = TYPED_LEAF_PUSH_QUIRKS(Uint32, hcupdate_aiqSourceQ, ANY_FORM, Device_getAiqSourceQ, Device_setAiqSourceQ,
                                    Device_getAiqSourceMin, Device_getAiqSourceMax)},
});
// CLOCk has no setter, so the AIQ rate can be read but not set here. STATe is optional in the
// header, so "AIQ ON" and "AIQ:STATe ON" reach the same leaf. Bool rows list their operations as
// ask, enable, disable.
constexpr auto aiqChildren = tree_children({
    TYPED_ROW(Freq, "CLOCk", Device_getArbitraryAiqSampleRate, noSlot, Device_getArbitraryAiqSampleRateMin,
              Device_getArbitraryAiqSampleRateMax),
    {.keyword = "SOURce", .children = aiqSourceChildren},
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH_QUIRKS(Bool, hcupdate_arbAiqState, ANY_FORM, Device_isArbAiqEnabled,
                                    Device_enableArbAiq, Device_disableArbAiq)},
});
constexpr auto arbClockChildren = tree_children({
    {.keyword = "ADJust",
     .leaf = TYPED_LEAF_PUSH_QUIRKS(Bool, hcupdate_arbitraryWaveformSampleRateAdjust, ANY_FORM,
                                    Device_isArbitrarySampleRateAdjustEnabled,
                                    Device_enableArbitrarySampleRateAdjust,
                                    Device_disableArbitrarySampleRateAdjust)},
});
// RELative has noSlot in the first place: the delay can be set and its limits asked, but there is
// no operation for its current value.
constexpr auto arbDelayChildren = tree_children({
    {.keyword = "MODE", .leaf = &delayModeLeaf},
    TYPED_ROW(Time, "RELative", noSlot, Device_setArbitraryDelayRelative, Device_getArbitraryDelayRelativeMin,
              Device_getArbitraryDelayRelativeMax),
});
constexpr auto fcpChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(Bool, hcupdate_arbitraryFcp, Device_isArbitraryFcpEnabled, Device_enableArbitraryFcp,
                             Device_disableArbitraryFcp)},
    {.keyword = "CLOCk",
     .leaf = TYPED_LEAF_PUSH_QUIRKS(Freq, hcupdate_arbitraryFcpSampleRate, ANY_FORM,
                                    Device_getArbitraryFcpSampleRate, Device_setArbitraryFcpSampleRate,
                                    Device_getArbitraryFcpSampleRateMin, Device_getArbitraryFcpSampleRateMax)},
});

// EXTernal:DELay and DELay are one setting.
constexpr const Leaf* triggerDelayLeaf =
    TYPED_LEAF_PUSH(Time, hcupdate_arbitraryTriggerExternalDelay, Device_getArbitraryTriggerDelay,
                    Device_setArbitraryTriggerDelay, Device_getArbitraryTriggerDelayMin,
                    Device_getArbitraryTriggerDelayMax);
constexpr auto triggerExternalChildren = tree_children({
    {.keyword = "DELay", .leaf = triggerDelayLeaf},
    {.keyword = "SLOPe", .leaf = &triggerSlopeLeaf},
    {.keyword = "SOURce", .leaf = &triggerExternalSourceLeaf},
});
// IMMediate may be left out, so INIT alone runs the initiate action. CONTinuous is a Bool setting
// beside it and must be spelt out.
constexpr auto triggerInitChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_initArbitraryTriggerImmediate)},
    TYPED_ROW_PUSH(Bool, "CONTinuous", hcupdate_initiateArbTriggerContinuous,
                   Device_isArbitraryTriggerInitiateContinuousEnabled,
                   Device_enableArbitraryTriggerInitiateContinuous,
                   Device_disableArbitraryTriggerInitiateContinuous),
});
constexpr auto triggerOutputChildren = tree_children({
    TYPED_ROW_PUSH(Time, "DELay", hcupdate_arbTriggerOutputDelay, Device_getArbitraryTriggerOutputDelay,
                   Device_setArbitraryTriggerOutputDelay, Device_getArbitraryTriggerOutputDelayMin,
                   Device_getArbitraryTriggerOutputDelayMax),
    {.keyword = "POLarity", .leaf = &triggerPolarityLeaf},
    TYPED_ROW_PUSH(Time, "PWIDth", hcupdate_arbTriggerOutputPWidth, Device_getArbitraryTriggerOutputWidth,
                   Device_setArbitraryTriggerOutputWidth, Device_getArbitraryTriggerOutputWidthMin,
                   Device_getArbitraryTriggerOutputWidthMax),
});
// The immediate trigger is the default of this branch. It executes a trigger, whereas the
// IMMediate below INIT initiates one; the keywords match but the operations differ. DELay here and
// EXTernal:DELay share one leaf, so a change to triggerDelayLeaf affects both headers.
constexpr auto triggerSequenceChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_executeArbitraryTriggerImmediate)},
    ACTION_ROW("ABORt", Device_abortArbitraryTrigger),
    {.keyword = "DELay", .leaf = triggerDelayLeaf},
    {.keyword = "EXTernal", .children = triggerExternalChildren},
    {.keyword = "INIT", .children = triggerInitChildren},
    {.keyword = "OUTPut", .children = triggerOutputChildren},
    {.keyword = "SOURce", .leaf = &triggerSourceLeaf},
    {.keyword = "TYPE", .leaf = &triggerTypeLeaf},
});
// SEQuence may be left out, so "TRIGger:SOURce" and "TRIGger:SEQuence:SOURce" reach the same leaf.
// Its children must therefore also read well directly below TRIGger.
constexpr auto arbTriggerChildren = tree_children({
    {.keyword = "SEQuence",
     .kind = NodeKind::OptionalBranch,
     .children = triggerSequenceChildren,
     .branch = BRANCH_ARB_TRIGGER_SEQUENCE},
});

constexpr auto waveformDataChildren = tree_children({
    {.keyword = "DELete", .leaf = &deleteWaveformsLeaf},
    // MAXimum answers the sample capacity.
    TYPED_ROW(Uint64, "FREE", Device_getArbitraryWaveformSamplesFree, noSlot, noSlot,
              Device_getArbitraryWaveformSamplesMax),
});
// FREE gives only the current value and leaves the later slots out, unlike FREE below DATA, which
// also binds a maximum.
constexpr auto waveformFileChildren = tree_children({
    {.keyword = "DELete", .leaf = &deleteFileLeaf},
    TYPED_ROW(Uint64, "FREE", Device_getIqFileBytesFree),
    {.keyword = "LIST", .leaf = &fileListLeaf},
});
// COUNt binds the same getter for the value, MINimum and MAXimum, so the three queries return the
// same number. It has no setter.
constexpr auto markerChildren = tree_children({
    {.keyword = "STATe",
     .leaf = TYPED_LEAF_PUSH_QUIRKS(Bool, hcupdate_markerBitsState, ANY_FORM, Device_isMarkerBitsEnabled,
                                    Device_enableMarkerBits, Device_disableMarkerBits)},
    TYPED_ROW(Uint32, "COUNt", Device_getMarkerChannels, noSlot, Device_getMarkerChannels, Device_getMarkerChannels),
});
// DATA and FILE are commands as well as branches: each has a leaf for the upload and children such
// as DELete and FREE. NODE_LEAF_FIRST is set on the nodes of this file that carry both.
constexpr auto waveformChildren = tree_children({
    {.keyword = "CLOCk",
     .leaf = TYPED_LEAF_PUSH_QUIRKS(Freq, hcupdate_arbitraryWaveformSampleRate, ANY_FORM,
                                    Device_getArbitraryWaveformSampleRate, Device_setArbitraryWaveformSampleRate,
                                    Device_getArbitraryWaveformSampleRateMin,
                                    Device_getArbitraryWaveformSampleRateMax)},
    {.keyword = "DATA", .children = waveformDataChildren, .leaf = &waveformDataLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "FILE", .children = waveformFileChildren, .leaf = &waveformFileLeaf, .flags = NODE_LEAF_FIRST},
    TYPED_ROW_PUSH(Bool, "STATe", hcupdate_bbArbWavStat, Device_isArbitraryWaveformModulationEnabled,
                   Device_enableArbitraryWaveformModulation, Device_disableArbitraryWaveformModulation),
    {.keyword = "MARKer", .children = markerChildren},
});

constexpr auto inputChildren = tree_children({
    {.keyword = "SLOPe", .leaf = &inputSlopeLeaf},
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isMultiFunctionInputEnabled, Device_enableMultiFunctionInput,
                        Device_disableMultiFunctionInput)},
    TYPED_ROW(Uint32, "WSEGment", Device_getMultiFunctionInputSegment, Device_setMultiFunctionInputSegment,
              Device_getMultiFunctionInputSegmentMin, Device_getMultiFunctionInputSegmentMax),
});
constexpr auto segmentInputChildren = tree_children({
    {.keyword = "INPut", .children = inputChildren},
});
// The number behind MF goes to Device_setMultiFunctionIndex, the node's index rule. The input rows
// below name no index in their operations, so they depend on that selection having been made
// first.
constexpr auto segmentChildren = tree_children({
    TYPED_ROW(Uint32, "COUNt", Device_getIqSegCount, noSlot, noSlot, Device_getIqSegCountMax),
    {.keyword = "MF",
     .kind = NodeKind::Indexed,
     .children = segmentInputChildren,
     .indexRule = {&Device_setMultiFunctionIndex, IndexUnbound::Selection}},
    {.keyword = "MODE", .leaf = &segmentModeLeaf},
    {.keyword = "SOURce", .leaf = &segmentSourceLeaf},
    // Only the MINimum and MAXimum queries answer.
    TYPED_ROW(Uint32, "REServed", noSlot, noSlot, Device_getIqSegReservedMin, Device_getIqSegReservedMax),
});
constexpr auto sequenceLoadChildren = tree_children({
    {.keyword = "ERRor", .leaf = &sequenceErrorLeaf},
});
// LOAD takes the script and LOAD:ERRor reads the error text afterwards, so a client that sees a
// load fail can ask for the reason. RUN works on a sequence number with its own limits.
constexpr auto sequenceChildren = tree_children({
    {.keyword = "LOAD", .children = sequenceLoadChildren, .leaf = &sequenceLoadLeaf, .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Uint32, "RUN", Device_getIqSequenceRunning, Device_setIqSequenceRunning, Device_getIqSequenceMin,
              Device_getIqSequenceMax),
});

// CLOCk sets the common rate and also has the child ADJust, hence the leaf and the children on one
// node. WSEGment is built the same way, with segmentRow as its leaf.
constexpr auto arbitraryChildren = tree_children({
    {.keyword = "AIQ", .children = aiqChildren},
    {.keyword = "CLOCk",
     .children = arbClockChildren,
     .leaf = TYPED_LEAF_PUSHES(Freq, arbClockPushes, ANY_FORM, Device_getArbitrarySampleRate,
                               Device_setArbitrarySampleRate, Device_getArbitrarySampleRateMin,
                               Device_getArbitrarySampleRateMax),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "DELay", .children = arbDelayChildren},
    {.keyword = "FCP", .children = fcpChildren},
    {.keyword = "MODE", .leaf = &arbModeLeaf},
    {.keyword = "TRIGger", .children = arbTriggerChildren},
    {.keyword = "WAVeform", .children = waveformChildren},
    {.keyword = "WSEGment", .children = segmentChildren, .leaf = &segmentLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "WSEQuence", .children = sequenceChildren},
});

// ---------------------------------------------------------------- AWGN and DM

// The three powers push the whole group, after a setting from the panel
// too.
constexpr PushList cnrPushes =
    push_list({hcupdate_awgnCNR, hcupdate_awgnCarrierPower, hcupdate_awgnNoisePower, hcupdate_powerFixed});
// The lists hold the same four updates and differ in order: each begins with the value its own row
// sets, and the fixed power comes last.
constexpr PushList carrierPushes =
    push_list({hcupdate_awgnCarrierPower, hcupdate_awgnCNR, hcupdate_awgnNoisePower, hcupdate_powerFixed});
constexpr PushList noisePushes =
    push_list({hcupdate_awgnNoisePower, hcupdate_awgnCarrierPower, hcupdate_awgnCNR, hcupdate_powerFixed});
constexpr uint32_t ALL_LINKS = QUIRK_PUSH_ALL_LINKS;

// Selects which of the three powers is the controlled one. The CNR, carrier and noise rows keep
// their own setters whatever is chosen here.
constexpr EnumValue powerControls[] = {
    {"TOTal", "TOT", &Device_setAwgnPowerCtrlTotal, &Device_isAwgnPowerCtrlTotal},
    {"CARRier", "CARR", &Device_setAwgnPowerCtrlCarrier, &Device_isAwgnPowerCtrlCarrier},
    {"NOISe", "NOIS", &Device_setAwgnPowerCtrlNoise, &Device_isAwgnPowerCtrlNoise},
};
constexpr EnumValue filterTypes[] = {
    {"GAUSs", "GAUS", &Device_setDmFiltertypeGauss, &Device_isDmFiltertypeGauss},
    {"RECTangle", "RECT", &Device_setDmFiltertypeRectangle, &Device_isDmFiltertypeRectangle},
    {"RASymmetric", "RAS", &Device_setDmFiltertypeRectasymm, &Device_isDmFiltertypeRectasymm},
    {"DIRac", "DIR", &Device_setDmFiltertypeDirac, &Device_isDmFiltertypeDirac},
    {"COSine", "COS", &Device_setDmFiltertypeRaisedcosine, &Device_isDmFiltertypeRaisedcosine},
    {"RCOSine", "RCOS", &Device_setDmFiltertypeRootraisedcosine, &Device_isDmFiltertypeRootraisedcosine},
};
constexpr EnumValue formats[] = {
    {"QAM8", "QAM8", &Device_setDmFormatQam8, &Device_isDmFormatQam8},
    {"QAM16", "QAM16", &Device_setDmFormatQam16, &Device_isDmFormatQam16},
    {"QAM32", "QAM32", &Device_setDmFormatQam32, &Device_isDmFormatQam32},
    {"QAM64", "QAM64", &Device_setDmFormatQam64, &Device_isDmFormatQam64},
    {"QAM128", "QAM128", &Device_setDmFormatQam128, &Device_isDmFormatQam128},
    {"QAM256", "QAM256", &Device_setDmFormatQam256, &Device_isDmFormatQam256},
    {"QAM512", "QAM512", &Device_setDmFormatQam512, &Device_isDmFormatQam512},
    {"QAM1024", "QAM1024", &Device_setDmFormatQam1024, &Device_isDmFormatQam1024},
    {"QAM2048", "QAM2048", &Device_setDmFormatQam2048, &Device_isDmFormatQam2048},
    {"QAM4096", "QAM4096", &Device_setDmFormatQam4096, &Device_isDmFormatQam4096},
};
// Both error quirks together, for the two DM keyword rows. powerControlLeaf takes only the
// unmatched one, so a wrong parameter count is handled differently there.
constexpr uint32_t STRICT_SETTING = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113;
constexpr Leaf powerControlLeaf = keywordLeaf(powerControls, QUIRK_UNMATCHED_113 | PUSHED, hcupdate_awgnPowerCtrl);
constexpr Leaf filterTypeLeaf = keywordLeaf(filterTypes, STRICT_SETTING | PUSHED, hcupdate_dmFilterType);
constexpr Leaf formatLeaf = keywordLeaf(formats, STRICT_SETTING | PUSHED, hcupdate_dmFormat);

// The digital modulation's IQ memory as a definite-length block (of
// length 0 when there is no file); the send's own results are not the
// row's.
void iqMemoryRow(TreeUnit& u, RowArg)
{
    // A parameter ends the row here, before the block send is started on the link. After that the
    // data leaves through the block sender and not through u.answer, so u.length is not set.
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    (void)scpi_exec_startBdSend_file(u.link, tolv_logicalPath(TOLV_PATH_DM_IQ_MEMORY), nullptr, nullptr);
    (void)scpi_exec_bdSend_asciiHeader(u.link);
}

// The filter taps as a list of numbers through the list streaming (the
// operations handed over as they are; an unbound one is -113 there).
void filterTapsRow(TreeUnit& u, RowArg)
{
    // The error is cleared first because the handler itself does not set one later; the outcome
    // comes from the list parser. The getter is configured for the query and the setter for the
    // command, and mixing them up would call an operation of the wrong direction.
    u.error = 0;
    if (u.mode == SCPI_MODE_QUERY) {
        paramListParser_configure(u.link, ScpiListOperation{Device_getDmFilterTap}, 0);
        u.length = paramListParser_query(u.link, u.cursor, u.answer, u.size, u.cbufFull);
        return;
    }
    paramListParser_configure(u.link, ScpiListOperation{Device_setDmFilterTap}, 0);
    u.length = paramListParser_command(u.link, u.cursor, u.answer, u.size, u.cbufFull);
}

constexpr Leaf iqMemoryLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = iqMemoryRow};
constexpr Leaf filterTapsLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = filterTapsRow};

constexpr auto awgnPowerChildren = tree_children({
    {.keyword = "CARRier",
     .leaf = TYPED_LEAF_PUSHES(Pow, carrierPushes, ALL_LINKS, Device_getAwgnCarrierPower, Device_setAwgnCarrierPower,
                               Device_getAwgnCarrierPowerMin, Device_getAwgnCarrierPowerMax)},
    {.keyword = "CONTrol", .leaf = &powerControlLeaf},
    {.keyword = "NOISe",
     .leaf = TYPED_LEAF_PUSHES(Pow, noisePushes, ALL_LINKS, Device_getAwgnNoisePower, Device_setAwgnNoisePower,
                               Device_getAwgnNoisePowerMin, Device_getAwgnNoisePowerMax)},
});
// STATe is optional, so "AWGN ON" switches the noise generator. CNR uses the same Pow type as the
// two powers and pushes the same group of values.
constexpr auto awgnChildren = tree_children({
    TYPED_ROW_PUSH(Freq, "BANDwidth", hcupdate_awgnBandwidth, Device_getAwgnBandwidth, Device_setAwgnBandwidth,
                   Device_getAwgnBandwidthMin, Device_getAwgnBandwidthMax),
    {.keyword = "CNR",
     .leaf = TYPED_LEAF_PUSHES(Pow, cnrPushes, ALL_LINKS, Device_getAwgnCnr, Device_setAwgnCnr, Device_getAwgnCnrMin,
                               Device_getAwgnCnrMax)},
    {.keyword = "POWer", .children = awgnPowerChildren},
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(Bool, hcupdate_awgnState, Device_isAwgnEnabled, Device_enableAwgn, Device_disableAwgn)},
});

constexpr auto filterChildren = tree_children({
    TYPED_ROW_PUSH(Double, "PARameter", hcupdate_dmFilterParameter, Device_getDmFilterParameter,
                   Device_setDmFilterParameter, Device_getDmFilterParameterMin, Device_getDmFilterParameterMax),
    {.keyword = "TAPS", .leaf = &filterTapsLeaf},
    {.keyword = "TYPE", .leaf = &filterTypeLeaf},
});
constexpr auto patternChildren = tree_children({
    TYPED_ROW_PUSH(Uint32, "LENGth", hcupdate_dmPatternLength, Device_getDmPatternLength, Device_setDmPatternLength,
                   Device_getDmPatternLengthMin, Device_getDmPatternLengthMax),
});
// STATe is not optional here, unlike in AWGN, so the keyword must be written. CLOCk has no setter:
// the sample rate can only be read, while SRATe and OSAMpling can be set.
constexpr auto dmChildren = tree_children({
    TYPED_ROW(Freq, "CLOCk", Device_getDmSampleRate, noSlot, Device_getDmSampleRateMin, Device_getDmSampleRateMax),
    {.keyword = "DATA", .leaf = &iqMemoryLeaf},
    {.keyword = "FILTer", .children = filterChildren},
    {.keyword = "FORMat", .leaf = &formatLeaf},
    {.keyword = "PATTern", .children = patternChildren},
    TYPED_ROW_PUSH(Uint32, "OSAMpling", hcupdate_dmOversampling, Device_getDmOversampling, Device_setDmOversampling,
                   Device_getDmOversamplingMin, Device_getDmOversamplingMax),
    TYPED_ROW_PUSH(Freq, "SRATe", hcupdate_dmSymbolrate, Device_getDmSymbolrate, Device_setDmSymbolrate,
                   Device_getDmSymbolrateMin, Device_getDmSymbolrateMax),
    TYPED_ROW_PUSH(Bool, "STATe", hcupdate_dmStat, Device_isDmEnabled, Device_enableDm, Device_disableDm),
});

// ---------------------------------------------------------------- aliases

// The rest of the unit, behind the node and its separator, runs as a
// command of its own from the root; it queues its own errors, the outer
// unit ends without one. The listing lists the node as a leaf and runs
// nothing (a run would walk the whole tree again below it).
void aliasRow(TreeUnit& u, RowArg)
{
    // With "BB:GENeral:ABC ON", the cursor stands at "ABC ON", and that text runs as a command
    // from the root. The outer error is set to 0 so the unit adds none of its own, and the inner
    // command's answer length becomes this unit's length.
    u.error = 0;
    u.length = scpi_alias(u.link, u.cursor, u.answer, u.size, u.cbufFull, u.ignoreErrors);
}
// FORM_ANY is needed because the alias node cannot tell whether the rest is a setting or a query;
// the command found behind it decides that.
constexpr Leaf aliasLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = aliasRow};

constexpr auto bbChildren = tree_children({
    {.keyword = "ARBitrary", .children = arbitraryChildren},
    {.keyword = "AVIO", .leaf = &aliasLeaf},
    {.keyword = "AWGN", .children = awgnChildren},
    {.keyword = "DM", .children = dmChildren},
    {.keyword = "GENeral", .leaf = &aliasLeaf},
});

}  // namespace

// The only object outside the unnamed namespace, and the entry point to the tables above. A
// constexpr variable has internal linkage by default, so other files can refer to it only if an
// extern declaration comes before this definition.
constexpr Node sourceBbNode{.keyword = "BB", .children = bbChildren};
