/*
 * Saves instrument settings as replayable command text, runs them again and deletes them. Storing
 * walks the device's newline-separated header list, sends each header through the parser as a
 * query and writes the answer behind it; recalling feeds the resulting lines back to the same
 * parser. Both paths go through one nested parse that sets aside the link and journal state,
 * because the command that asked may itself still be executing on that link. Storing and deleting
 * change the disk only between zrstuffWriteZr and zrstuffProtectZr, so every exit in between has
 * to restore the protection.
 */
#include "remote/scpi/scpi_store.h"

#include <cstring>

#include "core/zrdebug.h"
#include "core/zrfile.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/state_reporter.h"

namespace {

// Set while a settings file runs: recall does not nest.
bool recalling = false;

bool validNumber(int n)
{
    return n >= 0 && n <= SCPI_SETTINGS_MAX;
}

// The host path of settings file n.
void settingsPath(int n, char* out, size_t size)
{
    // The number is appended without padding (7 gives "7", not "007"). Store, recall and delete
    // must all take the name from here to meet the same file.
    snprintf(out, size, "%s%d", tolv_path(TOLV_PATH_CUST_SAV_PREFIX), n);
}

constexpr size_t PATH_SIZE = 512;

}  // namespace

int scpi_nestedParse(ScpiLink* link, char* text, char* answer, int answerSize, int* installed)
{
    // What the nested parse must not leave changed.
    const ScpiContinuation continuation = link->continuation;
    const int flags = link->flags;
    char storedPath[SCPI_STORED_PATH_SIZE];
    memcpy(storedPath, link->storedPath, sizeof storedPath);
    // Kept as an offset into storedPath; a null cursor counts as 0 and comes back pointing at the
    // start of the path.
    const ptrdiff_t cursor = link->pathCursor ? link->pathCursor - link->storedPath : 0;
    char collector[STATE_REPORTER_HEADER_SIZE];
    memcpy(collector, state_reporter.collector, sizeof collector);
    const uint8_t collectorEnabled = state_reporter.collectorEnabled;
    const uint8_t cbufFull = scpi_analyse_cbufFull;

    // Cleared first, so that a non-null continuation after the parse can only come from the parse
    // itself.
    link->continuation.continuation = nullptr;
    link->continuation.state = 0;
    link->continuation.index = 0;
    link->continuation.mode = 0;
    link->continuation.operation = ScpiListOperation{};
    link->flags = 0;
    link->storedPath[0] = '\0';
    link->pathCursor = link->storedPath;
    scpi_analyse_setCbufFull(0);

    answer[0] = '\0';
    // Without a bound parser the length is 0 and the answer stays the empty string set above.
    int n = scpi_execute_parser ? scpi_execute_parser(link, text, answer, answerSize, 0, 1) : 0;
    // Has to be read before the caller's continuation is put back over it.
    if (installed)
        *installed = link->continuation.continuation != nullptr;

    link->continuation = continuation;
    link->flags = flags;
    memcpy(link->storedPath, storedPath, sizeof storedPath);
    link->pathCursor = link->storedPath + cursor;
    memcpy(state_reporter.collector, collector, sizeof collector);
    state_reporter.collectorEnabled = collectorEnabled;
    scpi_analyse_setCbufFull(cbufFull);
    return n;
}

void scpi_nestedQuery(ScpiLink* link, char* query, char* value)
{
    int installed = 0;
    int n = scpi_nestedParse(link, query, value, SCPI_NESTED_ANSWER_SIZE, &installed);
    // The length decides where the text ends: 5 puts the NUL at value[5], while a length of the
    // whole area or more is cut to the last byte.
    if (installed || n <= 0)
        value[0] = '\0';
    else
        value[n < SCPI_NESTED_ANSWER_AREA ? n : SCPI_NESTED_ANSWER_AREA - 1] = '\0';
}

int scpi_getAndStoreSetting(ScpiLink* link, FILE* file, const char* header)
{
    char query[SCPI_RECALL_LINE_MAX + 1];
    int q = snprintf(query, sizeof query, ":%s?", header);
    // The ":" and "?" take two characters, so a header of 125 fits with its NUL; one of 126 or 127
    // passes the caller's check but is skipped here, and no line is written.
    if (q < 0 || size_t(q) >= sizeof query) {
        printd("scpi_getAndStoreSetting(): header %s too long\n", header);
        return 0;
    }
    // A list answer is not stored: the line gets an empty answer.
    char answer[SCPI_NESTED_ANSWER_AREA];
    scpi_nestedQuery(link, query, answer);
    fprintf(file, ":%s %s\n", header, answer);
    return 0;
}

int scpi_storeDeviceSettings(ScpiLink* link, int n)
{
    if (!validNumber(n) || !isBound(Device_getStoredScpiParameters))
        return -113;
    const char* list = Device_getStoredScpiParameters(nullptr);
    if (!list)
        return -113;
    char path[PATH_SIZE];
    settingsPath(n, path, sizeof path);
    zrstuffWriteZr();
    // The old settings or the new ones, whole, whatever happens meanwhile.
    ZrAtomicFile atomic;
    if (zrfile_begin(&atomic, path) != 0) {
        printd("scpi_storeDeviceSettings(): opening %s for writing failed\n", path);
        zrstuffProtectZr();
        return -200;
    }
    FILE* file = atomic.file;
    const char* p = list;
    // Each round consumes a header and its newline, so blank entries are passed over and a last
    // header without a newline still counts.
    while (*p) {
        const char* end = strchr(p, '\n');
        size_t length = end ? size_t(end - p) : strlen(p);
        char header[SCPI_RECALL_LINE_MAX + 1];
        if (length > 0 && length < sizeof header) {
            memcpy(header, p, length);
            header[length] = '\0';
            scpi_getAndStoreSetting(link, file, header);
        } else if (length > 0) {
            printd("scpi_storeDeviceSettings(): header of %zu characters skipped\n", length);
        }
        p += length;
        if (*p == '\n')
            p++;
    }
    fputs("\n", file);
    // Commits while writing is still enabled; a failure here becomes the result of the store.
    const int rc = zrfile_commit(&atomic);
    zrstuffProtectZr();
    return rc;
}

int scpi_recallDeviceSettings(ScpiLink* link, int n)
{
    (void)link;  // the lines run on the File link whoever asked
    if (!validNumber(n))
        return -113;
    // A stored line can itself be a recall command, which arrives here through the nested parse.
    if (recalling) {
        printd("scpi_recallDeviceSettings(): *RCL %d inside a recall refused\n", n);
        return -221;
    }
    char path[PATH_SIZE];
    settingsPath(n, path, sizeof path);
    FILE* file = fopen(path, "r");
    if (!file)
        return 0;
    // Set only once the file is open, since the returns above would leave it set and block later
    // recalls; the loop below has no early exit.
    recalling = true;
    char line[SCPI_RECALL_LINE_MAX + 1];
    char answer[SCPI_NESTED_ANSWER_AREA];
    int length = 0;
    bool tooLong = false;
    for (int c = getc(file); c != EOF; c = getc(file)) {
        if (c != '\n') {
            // From the 128th character on, the rest is dropped but still read up to the newline,
            // so the tail of a long line never runs as a command of its own.
            if (length < SCPI_RECALL_LINE_MAX)
                line[length++] = char(c);
            else
                tooLong = true;
            continue;
        }
        line[length] = '\0';
        if (tooLong)
            printd("scpi_recallDeviceSettings(): line longer than %d characters skipped\n", SCPI_RECALL_LINE_MAX);
        else if (length > 0)
            scpi_nestedParse(&link_file, line, answer, SCPI_NESTED_ANSWER_SIZE, nullptr);
        length = 0;
        tooLong = false;
    }
    // A last line without its newline is not run.
    recalling = false;
    fclose(file);
    return 0;
}

int scpi_deleteDeviceSettings(ScpiLink* link, int n)
{
    (void)link;
    if (!validNumber(n))
        return -113;
    char path[PATH_SIZE];
    settingsPath(n, path, sizeof path);
    zrstuffWriteZr();
    remove(path);
    zrstuffProtectZr();
    return 0;
}
