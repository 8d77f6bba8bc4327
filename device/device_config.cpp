/*
 * Keeps the instrument's codes, model-name extension, counters and tuning values in files, and
 * answers questions about the device from single characters of the codes. readSN fills the code
 * buffers; the string getters call it on first use, but codeAt and the predicates read the buffers
 * as they stand, so a load must come first. A code change runs from setSN through the buffers to
 * writeSN, which stores both code files and reads them back. Setters open storage with
 * zrstuffWriteZr and end with zrstuffProtectZr; storeString and storeBinary leave that pair to
 * their caller. The mutex covers the extension text alone, not the codes.
 */
#include "device/device_config.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "core/zrdebug.h"
#include "core/zrfile.h"
#include "core/zrstuff.h"
#include "platform/code_file.h"
#include "platform/instrument_paths.h"

char device_config_sn[DEVICE_CONFIG_SN_SIZE] = "";
char device_config_channel[DEVICE_CONFIG_CHANNELS][DEVICE_CONFIG_SN_SIZE] = {};
const char device_config_fwversion[8] = "0.4.181";
// While this is non-zero, getFWVersion reports "0.0.1" in place of the real version, so the
// version reads that way until init has set it to 0.
std::atomic<int> device_config_fwStatus{-1};
std::atomic<int> device_config_reset_cause{0};
// Affects only reportedSn. The raw code in device_config_sn never takes the marker, so writeSN
// does not store it.
int fallbackEnabled = 0;

namespace {
constexpr const char* defaultCode = "000-000000000-0000";
constexpr const char* fallbackMarker = "RECO";
// Index of the last group in a code laid out like the default: three characters, a dash, nine
// characters and a dash come to 14. The marker turns the default into 000-000000000-RECO.
constexpr int unitNumberPosition = 14;

// The main code as reported: the raw code, with the fallback marker when
// the reader set it. Only readSN writes it.
char reportedSn[DEVICE_CONFIG_SN_SIZE] = "";

// The stored extension; the getters only read it.
std::mutex extensionMutex;
char modelNameExt[DEVICE_CONFIG_EXT_SIZE] = "";

bool fileExists(const char* path)
{
    // Any stat failure counts as absent, not just a missing file.
    struct stat st;
    return stat(path, &st) == 0;
}

// "SNCH<i>-" for i in 0 to 7: the channel, else -1.
int channelPrefix(const char* text)
{
    // The callers skip exactly six characters after a match ("SNCH3-" gives 3), so both this
    // buffer and those offsets rely on single-digit channel numbers.
    for (int i = 0; i < DEVICE_CONFIG_CHANNELS; i++) {
        char prefix[8];
        snprintf(prefix, sizeof prefix, "SNCH%d-", i);
        if (strncmp(text, prefix, strlen(prefix)) == 0)
            return i;
    }
    return -1;
}

// Precondition: text with its NUL fits the code buffer, as nothing is checked here. The kept tail
// matters because codeAt reads by position and ignores the NUL: after the text "12", position 4
// still gives '0' from the default.
void setCode(char* code, const char* text)
{
    strcpy(code, defaultCode);
    // strcpy over the default: the positions behind a short code's NUL keep
    // the default's characters.
    memcpy(code, text, strlen(text) + 1);
}
}  // namespace

// ---- the codes

void device_config_readSN(void)
{
    // Defaults go in first, so a file that cannot be opened, or a channel without a line, leaves a
    // complete code instead of the one from an earlier load.
    strcpy(device_config_sn, defaultCode);
    for (auto& channel : device_config_channel)
        strcpy(channel, defaultCode);
    strcpy(reportedSn, device_config_sn);

    FILE* f = fopen(tolv_path(TOLV_PATH_DEV_SN), "r");
    if (!f)
        return;
    char line[DEVICE_CONFIG_SN_SIZE];
    if (tolv_readCodeLine(f, line, sizeof line))
        setCode(device_config_sn, line);
    fclose(f);
    strcpy(reportedSn, device_config_sn);

    f = fopen(tolv_path(TOLV_PATH_DEV_SN_ALL), "r");
    if (!f)
        return;
    // Lines without a channel prefix are passed over. That includes the first line writeSN puts
    // here, the main code, which is taken from the other file.
    while (tolv_readCodeLine(f, line, sizeof line)) {
        int channel = channelPrefix(line);
        if (channel >= 0)
            setCode(device_config_channel[channel], line + 6);
    }
    fclose(f);
    if (fallbackEnabled)
        memcpy(reportedSn + unitNumberPosition, fallbackMarker, 4);
}

const char* device_config_getSN(void)
{
    // A NUL first character means "not read yet". The pointer returned is to the shared buffer, so
    // a later readSN changes the text behind it.
    if (device_config_sn[0] == 0)
        device_config_readSN();
    return reportedSn;
}

const char* device_config_getSubSN(const char* name)
{
    if (device_config_sn[0] == 0)
        device_config_readSN();
    // The name must match in full and without the dash: "SNCH3" gives channel 3, while "SNCH3-" or
    // a null name falls through to the main code as reported.
    if (name) {
        for (int i = 0; i < DEVICE_CONFIG_CHANNELS; i++) {
            char exact[8];
            snprintf(exact, sizeof exact, "SNCH%d", i);
            if (strcmp(name, exact) == 0)
                return device_config_channel[i];
        }
    }
    return reportedSn;
}

namespace {
// One whole file through the atomic write: the old file or the new one,
// whole, whatever happens. print writes the content; false when a print
// wrote nothing (the file then stays as it was).
template <typename Print>
bool storeWhole(const char* path, Print print)
{
    ZrAtomicFile f;
    // Each successful begin is ended by exactly one abort or commit. A failed commit is reported
    // just like a failed print.
    if (zrfile_begin(&f, path) != 0)
        return false;
    if (!print(f.file)) {
        zrfile_abort(&f);
        return false;
    }
    return zrfile_commit(&f) == 0;
}
}  // namespace

int device_config_writeSN(void)
{
    zrstuffWriteZr();
    bool ok = storeWhole(tolv_path(TOLV_PATH_DEV_SN), [](FILE* f) { return fprintf(f, "%s", device_config_sn) > 0; });
    // The call stands before "&& ok" so that the second file is written even when the first one
    // failed. The print loop uses the same order to put out every channel line after a failed one.
    ok = storeWhole(tolv_path(TOLV_PATH_DEV_SN_ALL),
                    [](FILE* f) {
                        bool printed = fprintf(f, "%s\n", device_config_sn) > 0;
                        for (int i = 0; i < DEVICE_CONFIG_CHANNELS; i++)
                            printed = fprintf(f, "SNCH%d-%s\n", i, device_config_channel[i]) > 0 && printed;
                        return printed;
                    }) &&
         ok;
    zrstuffProtectZr();
    if (!ok)
        return -1;

    // readSN overwrites device_config_sn, so the expected code is set aside before the files are
    // read back. Only the main code is compared.
    char written[DEVICE_CONFIG_SN_SIZE];
    strcpy(written, device_config_sn);
    device_config_readSN();
    return strcmp(written, device_config_sn) == 0 ? 0 : -1;
}

int device_config_setSN(const char* old, const char* newCode, int* done)
{
    if (done)
        *done = 0;
    // Reading again makes the check run against the stored code and drops unsaved changes in the
    // buffers. The old code must match the reported form, marker included, even when the new code
    // is for a channel.
    device_config_readSN();
    if (!old || !newCode || strcmp(reportedSn, old) != 0) {
        printd("device_config_setSN() error: stored/old/new: %s/%s/%s\n", reportedSn, old ? old : "",
               newCode ? newCode : "");
        return -113;
    }
    // "SNCH3-" in front of the new code directs it to channel 3 and is cut off before storing;
    // without such a prefix the main code is replaced.
    int channel = channelPrefix(newCode);
    const char* code = channel >= 0 ? newCode + 6 : newCode;
    // The buffers hold 32 characters; a longer code is refused rather than
    // stored cut.
    if (strlen(code) >= DEVICE_CONFIG_SN_SIZE)
        return -113;
    setCode(channel >= 0 ? device_config_channel[channel] : device_config_sn, code);
    if (device_config_writeSN() != 0)
        return -113;
    if (done)
        *done = 1;
    return 0;
}

// ---- start-up, version, options

int device_config_init(void)
{
    device_config_reset_cause = 0;
    device_config_readSN();
    device_config_loadModelNameExt();
    // With the update file present, fwStatus is left as it was and the result is 0. Without it the
    // status becomes 0, which releases the real version number, and the result is -1.
    if (fileExists(tolv_path(TOLV_PATH_DEV_FWUPDATE)))
        return 0;
    device_config_fwStatus = 0;
    return -1;
}

const char* device_config_getFWVersion(void)
{
    return device_config_fwStatus != 0 ? "0.0.1" : device_config_fwversion;
}

// dst has no length parameter and must hold at least 52 bytes: 40 characters of fixed options, 11
// for the three optional ones, and the NUL.
int device_config_getOptionsString(char* dst)
{
    strcpy(dst, "0,AM,PULSE,BURST,APN,TRAN,TSTAB,VCO,SPEC");
    if (device_config_usesOption_TOLV_LN())
        strcat(dst, ",LN");
    if (device_config_usesOption_TOLV_GPIB())
        strcat(dst, ",GPIB");
    if (device_config_usesOption_TOLV_LO())
        strcat(dst, ",LO");
    return sortCsvLine(dst, ',');
}

// ---- model-name extension

namespace {
// The two forms of a stored text: "" unless byte 1 is a character other
// than ']'; then the text from byte 1, with one final ']' removed (plain)
// or ensured (bracketed, with '[' in front).
void extensionForm(const char* stored, bool bracketed, char out[DEVICE_CONFIG_EXT_SIZE + 2])
{
    // Byte 0 is skipped without being checked, as the stored text normally starts with '['. "[AB]"
    // and "[AB" both give AB plain and [AB] bracketed; "[]" gives an empty text in both forms.
    out[0] = 0;
    if (stored[0] == 0 || stored[1] == 0 || stored[1] == ']')
        return;
    const char* text = stored + 1;
    size_t n = strlen(text);
    bool closed = text[n - 1] == ']';
    if (bracketed)
        snprintf(out, DEVICE_CONFIG_EXT_SIZE + 2, "[%s%s", text, closed ? "" : "]");
    else
        snprintf(out, DEVICE_CONFIG_EXT_SIZE + 2, "%.*s", int(closed ? n - 1 : n), text);
}

const char* extensionCopy(bool bracketed)
{
    // One buffer per form and thread lets the result outlive the lock. It holds until the same
    // thread asks for the same form again; the other form does not disturb it.
    thread_local char form[2][DEVICE_CONFIG_EXT_SIZE + 2];
    char* out = form[bracketed ? 1 : 0];
    std::lock_guard<std::mutex> lock(extensionMutex);
    extensionForm(modelNameExt, bracketed, out);
    return out;
}
}  // namespace

const char* device_config_getModelNameExt_bracketed(void)
{
    return extensionCopy(true);
}

const char* device_config_getModelNameExt(void)
{
    return extensionCopy(false);
}

int device_config_loadModelNameExt(void)
{
    std::lock_guard<std::mutex> lock(extensionMutex);
    // Cleared before the open, so a missing file leaves no extension instead of the previous one.
    // Only the first line of the file counts.
    memset(modelNameExt, 0, sizeof modelNameExt);
    FILE* f = fopen(tolv_path(TOLV_PATH_CUST_MODEL_NAME_EXT), "r");
    if (!f)
        return -200;
    if (!fgets(modelNameExt, int(sizeof modelNameExt), f))
        modelNameExt[0] = 0;
    fclose(f);
    // At most 14 characters stay, so the bracketed form always fits.
    modelNameExt[14] = 0;
    modelNameExt[15] = 0;
    for (char& c : modelNameExt)
        if (c == '\n')
            c = 0;
    return 0;
}

int device_config_storeModelNameExt(void)
{
    // The text is copied under the lock and written after its release, so getters do not wait for
    // the file access.
    char copy[DEVICE_CONFIG_EXT_SIZE];
    {
        std::lock_guard<std::mutex> lock(extensionMutex);
        memcpy(copy, modelNameExt, sizeof copy);
    }
    zrstuffWriteZr();
    device_config_storeString(tolv_path(TOLV_PATH_CUST_MODEL_NAME_EXT), copy);
    return zrstuffProtectZr();
}

int device_config_setModelNameExt(const char* text)
{
    {
        // This inner block has to end before the store call, which locks the same non-recursive
        // mutex. A null text becomes "[]", which the getters return as empty. A long text loses
        // its closing bracket at the cut, and extensionForm puts it back.
        std::lock_guard<std::mutex> lock(extensionMutex);
        memset(modelNameExt, 0, sizeof modelNameExt);
        snprintf(modelNameExt, sizeof modelNameExt, "[%s]", text ? text : "");
        modelNameExt[14] = 0;
    }
    return device_config_storeModelNameExt();
}

// ---- reset counter

int device_config_initResetCounter(void)
{
    int32_t zero = 0;
    zrstuffWriteZr();
    int rc = device_config_storeBinary(tolv_path(TOLV_PATH_DEV_RESET_COUNTER), &zero, sizeof zero);
    zrstuffProtectZr();
    return rc;
}

int device_config_loadResetCounter(void)
{
    // A missing or short file counts as 0 here, whereas the increment below treats it as an error
    // and does not create the file.
    int32_t value = 0;
    if (device_config_loadBinary(tolv_path(TOLV_PATH_DEV_RESET_COUNTER), &value, sizeof value) != 0)
        return 0;
    return value;
}

int device_config_incrementResetCounter(void)
{
    int32_t value = 0;
    if (device_config_loadBinary(tolv_path(TOLV_PATH_DEV_RESET_COUNTER), &value, sizeof value) != 0)
        return -200;
    // Adding as unsigned avoids signed overflow: 2147483647 is followed by -2147483648.
    value = int32_t(uint32_t(value) + 1u);
    printf("counter %i\n", int(value));
    zrstuffWriteZr();
    int rc = device_config_storeBinary(tolv_path(TOLV_PATH_DEV_RESET_COUNTER), &value, sizeof value);
    zrstuffProtectZr();
    return rc;
}

// ---- VCO sensitivity

namespace {
const char* vcoSensitivityPath(int board)
{
    // Board 0 has its own file; every other number shares the second one.
    return tolv_path(board == 0 ? TOLV_PATH_DEV_VCOSENSA : TOLV_PATH_DEV_VCOSENSB);
}
}  // namespace

int device_config_getVcoSensitivity(double* value, int board)
{
    FILE* f = fopen(vcoSensitivityPath(board), "r");
    if (!f)
        return -200;
    // A file that opens but holds no number still returns 0 and leaves *value untouched, so the
    // caller should set a default beforehand.
    double read = 0.0;
    if (fscanf(f, "%lf", &read) == 1 && value)
        *value = read;
    fclose(f);
    return 0;
}

int device_config_setVcoSensitivity(double value, int board)
{
    zrstuffWriteZr();
    // "%lf" keeps six decimals: 12.3456789 is stored as 12.345679.
    const bool ok = storeWhole(vcoSensitivityPath(board), [value](FILE* f) { return fprintf(f, "%lf\n", value) > 0; });
    zrstuffProtectZr();
    return ok ? 0 : -200;
}

// ---- file routines

int device_config_loadString(const char* path, char* buf, size_t len)
{
    if (!buf || len == 0)
        return -200;
    FILE* f = fopen(path, "r");
    if (!f)
        return -200;
    // One byte is held back for the NUL. A longer file is cut without an error, and line ends stay
    // in the text.
    size_t n = fread(buf, 1, len - 1, f);
    buf[n] = 0;
    fclose(f);
    return 0;
}

int device_config_loadBinary(const char* path, void* buf, size_t len)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return -200;
    // A file shorter than len fails, though buf may already be partly overwritten. A longer one
    // passes, and the rest is ignored.
    size_t n = fread(buf, 1, len, f);
    fclose(f);
    return n == len ? 0 : -200;
}

int device_config_storeString(const char* path, const char* text)
{
    // Stores the characters without the NUL; loadString adds it again.
    return path && text ? zrfile_writeWhole(path, text, strlen(text)) : -200;
}

int device_config_storeBinary(const char* path, const void* data, size_t len)
{
    return path && data ? zrfile_writeWhole(path, data, len) : -200;
}

// ---- noise-source calibration text

int device_config_loadZRNSCalibration(char* buf, size_t* len)
{
    FILE* f = fopen(tolv_path(TOLV_PATH_DEV_ZRNS_CALIBRATION), "rb");
    if (!f || !buf || !len || *len == 0) {
        if (f)
            fclose(f);
        printd("reading calibration -> failed\n");
        return -200;
    }
    // *len is the buffer size on entry and the text length on return. The NUL needs a byte as
    // well: a text of 100 bytes is refused with a room of 100, and *len then returns 100, so the
    // caller can retry with 101.
    size_t room = *len;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (size < 0 || size_t(size) >= room) {
        // The caller's buffer cannot hold the whole text: read nothing
        // rather than past its end.
        fclose(f);
        *len = size < 0 ? 0 : size_t(size);
        buf[0] = 0;
        printd("reading calibration -> failed\n");
        return -200;
    }
    size_t n = fread(buf, 1, size_t(size), f);
    fclose(f);
    buf[n] = 0;
    *len = size_t(size);
    printd("reading calibration -> '%s'\n", buf);
    return n == size_t(size) ? 0 : -200;
}

int device_config_storeZRNSCalibration(const char* text)
{
    zrstuffWriteZr();
    int rc = text ? device_config_storeString(tolv_path(TOLV_PATH_DEV_ZRNS_CALIBRATION), text) : -200;
    zrstuffProtectZr();
    return rc;
}

// ---- tuning values

namespace {
// "%s%d" of the base path and the index in a 132-byte buffer; the base
// alone at index 0 where the file has it so. False when it does not fit.
bool tuningPath(char path[132], TolvPathId base, int index, bool baseAtZero)
{
    // snprintf returns the length the whole path would need, so 132 or more means it was cut.
    // Index 3 appends "3"; index 0 appends "0" unless the base name alone stands for it.
    int n = (index == 0 && baseAtZero) ? snprintf(path, 132, "%s", tolv_path(base))
                                       : snprintf(path, 132, "%s%d", tolv_path(base), index);
    return n > 0 && n < 132;
}

template <typename T>
int loadTuning(T* value, TolvPathId base, int index, bool baseAtZero)
{
    char path[132];
    if (!tuningPath(path, base, index, baseAtZero))
        return -200;
    return device_config_loadBinary(path, value, sizeof(T));
}

template <typename T>
int storeTuning(T value, TolvPathId base, int index, bool baseAtZero)
{
    char path[132];
    // The path is checked before storage is opened for writing, so this early return has nothing
    // to protect again.
    if (!tuningPath(path, base, index, baseAtZero))
        return -200;
    zrstuffWriteZr();
    int rc = device_config_storeBinary(path, &value, sizeof(T));
    zrstuffProtectZr();
    return rc;
}
}  // namespace

int device_config_loadRefDat(uint32_t* value)
{
    return device_config_loadBinary(tolv_path(TOLV_PATH_DEV_REF_DAT), value, sizeof *value);
}

int device_config_storeRefDat(uint32_t value)
{
    zrstuffWriteZr();
    int rc = device_config_storeBinary(tolv_path(TOLV_PATH_DEV_REF_DAT), &value, sizeof value);
    zrstuffProtectZr();
    return rc;
}

// Each row of the .def yields a load and store pair. The row's type fixes the number of bytes in
// the file: after a change to a wider type, existing files are too short and load returns -200.
#define DEVICE_CONFIG_TUNING(name, type, path, baseAtZero)              \
    int device_config_load##name(type* value, int index)                \
    {                                                                   \
        return loadTuning(value, path, index, baseAtZero);              \
    }                                                                   \
    int device_config_store##name(type value, int index)                \
    {                                                                   \
        return storeTuning(value, path, index, baseAtZero);             \
    }
#include "device/device_config_tuning.def"
#undef DEVICE_CONFIG_TUNING

// ---- predicates

namespace {
constexpr CodePredicate analyserRows[] = {
#define CODE_PREDICATE(name, pos, test, chars) {"device_config_" #name, pos, CodeTest::test, chars},
#include "device/device_config_predicates.def"
#undef CODE_PREDICATE
};

// Built from the same .def as analyserRows, so each constant is the index of its own row, whatever
// the order of the rows.
enum PredicateIndex : size_t {
#define CODE_PREDICATE(name, pos, test, chars) PREDICATE_##name,
#include "device/device_config_predicates.def"
#undef CODE_PREDICATE
};

bool isChannel(int channel)
{
    return channel >= 0 && channel < DEVICE_CONFIG_CHANNELS;
}

// One test on one character; NUL fails every test but Set and AllBut.
bool testChar(CodeTest test, const char* chars, char c)
{
    // Compared as unsigned, so that characters from 0x80 up rank above ASCII rather than as
    // negative values.
    const auto code = static_cast<unsigned char>(c);
    bool listed = c != 0 && strchr(chars, c) != nullptr;
    switch (test) {
    case CodeTest::None:
        return true;
    case CodeTest::AnyOf:
    case CodeTest::FamilyOf:  // the family half is tested by the caller
        return listed;
    case CodeTest::Set:
        // strchr finds the terminating NUL too.
        return strchr(chars, c) != nullptr;
    case CodeTest::Above:
        return code > static_cast<unsigned char>(chars[0]);
    case CodeTest::Below:
        return c != 0 && code < static_cast<unsigned char>(chars[0]);
    case CodeTest::Range:
        // Both ends are included: chars "27" accepts '2' to '7'.
        return c != 0 && code >= static_cast<unsigned char>(chars[0]) && code <= static_cast<unsigned char>(chars[1]);
    case CodeTest::AllBut:
        return !listed;
    }
    return false;
}

bool testClause(CodeTest test, const char* chars, int position, int channel, int zPosition)
{
    if (test == CodeTest::FamilyOf) {
        // FamilyOf needs two things: '2' or '5' as the first character, and a listed character at
        // the clause's own position.
        char family = device_config_codeAt(0, channel);
        if (family != '2' && family != '5')
            return false;
    }
    return testChar(test, chars, device_config_codeAt(position, channel, zPosition));
}
}  // namespace

char device_config_codeAt(int position, int channel, int zPosition)
{
    // A 'Z' in the main code at zPosition hands the question to the channel's code; a negative
    // zPosition means the position asked for. With 'Z' at 8, channel 2 reads its own character 8,
    // while channel -1 gets the 'Z' itself. A position outside the buffer gives NUL.
    if (zPosition < 0)
        zPosition = position;
    if (position < 0 || position >= int(DEVICE_CONFIG_SN_SIZE) || zPosition >= int(DEVICE_CONFIG_SN_SIZE))
        return 0;
    if (device_config_sn[zPosition] == 'Z' && isChannel(channel))
        return device_config_channel[channel][position];
    return device_config_sn[position];
}

int device_config_testCode(const CodePredicate& predicate, int channel)
{
    if (!testClause(predicate.test, predicate.chars, predicate.position, channel, predicate.zPosition))
        return 0;
    // Both clauses must hold when there is a second. It looks for the 'Z' at its own position, as
    // the predicate's zPosition applies to the first clause alone.
    if (predicate.test2 != CodeTest::None &&
        !testClause(predicate.test2, predicate.chars2, predicate.position2, channel, -1))
        return 0;
    return 1;
}

// The third use of the .def makes one function per row. They pass channel -1, so they test the
// main code and never a channel's.
#define CODE_PREDICATE(name, pos, test, chars)                                 \
    int device_config_##name(void)                                             \
    {                                                                          \
        return device_config_testCode(analyserRows[PREDICATE_##name], -1);     \
    }
#include "device/device_config_predicates.def"
#undef CODE_PREDICATE

int device_config_getSourcesCount(void)
{
    // '2' to '8' give 2 to 8; any other character, 'Z' and NUL included, counts as one source.
    char c = device_config_codeAt(8, -1);
    if (c >= '2' && c <= '8')
        return c - '0';
    return 1;
}
