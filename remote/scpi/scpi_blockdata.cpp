/*
 * Moves data blocks between a SCPI link and a file, memory or a handler, buffer by buffer. A start
 * function resets the link's receive or send record and sets its sink or source; the handle
 * functions advance position through framing and data, and at the total they call the stop
 * function, which closes up and runs the done handler. Framing is a "#" header when asciiHeader is
 * filled, else binary: a 4-byte header length, the header, a 4-byte data length. A sink or source
 * that fails does not end the transfer, so the byte count on the link stays right.
 */
#include "remote/scpi/scpi_blockdata.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zrdebug.h"
#include "core/zrfile.h"
#include "core/zrstuff.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_context.h"
#include "remote/scpi/scpi_link.h"

namespace {

constexpr int CANCEL_PIECE = 256;
constexpr size_t READ_FILE_BUFFER = 131072;

// The logical path with "." and empty components dropped; false for a
// relative path, a ".." component or one that does not fit. Such a path is
// treated as a file that cannot be opened, so nothing outside the
// instrument tree is write-enabled or reached.
bool normalisePath(const char* path, char* out, size_t size)
{
    if (!path || path[0] != '/' || size < 2)
        return false;
    // Components are copied one by one, each with a single slash before it: "/a//./b/" becomes
    // "/a/b/". The result is what the area tests and tolv_resolvePath get to see.
    size_t n = 0;
    const char* p = path;
    while (*p) {
        while (*p == '/')
            p++;
        const char* start = p;
        while (*p && *p != '/')
            p++;
        size_t len = size_t(p - start);
        if (len == 0 || (len == 1 && start[0] == '.'))
            continue;
        if (len == 2 && start[0] == '.' && start[1] == '.')
            return false;
        // Room for the slash, the component and the closing NUL.
        if (n + 1 + len + 1 > size)
            return false;
        out[n++] = '/';
        memcpy(out + n, start, len);
        n += len;
    }
    // Nothing but slashes and dots names the root.
    if (n == 0)
        out[n++] = '/';
    // Keep a trailing slash: a path ending in "/" names a folder.
    if (p > path && p[-1] == '/' && out[n - 1] != '/') {
        if (n + 2 > size)
            return false;
        out[n++] = '/';
    }
    out[n] = 0;
    return true;
}

// The file of an instrument path, or false.
bool resolveInstrumentPath(const char* logical, char* normal, size_t normalSize, char* resolved, size_t resolvedSize)
{
    return normalisePath(logical, normal, normalSize) && tolv_resolvePath(normal, resolved, resolvedSize) == 0;
}

void storePath(BlockDataTransfer* t, const char* path)
{
    snprintf(t->path, sizeof t->path, "%s", path ? path : "");
}

void setAsciiHeader(BlockDataTransfer* t, const char* header)
{
    if (header && header[0]) {
        snprintf(t->asciiHeader, 13, "%s", header);
        unsigned int length = 0;
        // Skips the "#" and the digit count: "#3120" gives a data length of 120. Without a number
        // behind them the length stays 0.
        if (strlen(t->asciiHeader) > 2 && sscanf(t->asciiHeader + 2, "%u", &length) == 1)
            t->dataLength = length;
    }
}

// Closes just the areas that the start function opened, as noted in the flags, so it has to run
// before the flags are cleared.
void protectFor(int flags)
{
    if (flags & BD_ZR_WRITABLE)
        zrstuffProtectZr();
    if (flags & BD_ROOT_WRITABLE)
        zrstuffProtectRoot();
    if (flags & BD_STORAGE_WRITABLE)
        zrstuffProtectStorage();
}

// The 8 are the two length words. A "#" header counts as 0 because it was read before the transfer
// started, so position then counts data alone. 64 bits keep the sum with the data length from
// wrapping.
uint64_t receiveHeaderPart(const BlockDataTransfer* t)
{
    return t->asciiHeader[0] ? 0 : uint64_t(t->binaryHeaderLength) + 8;
}

// Unlike on receipt, the "#" header counts here, since it goes out through the same position.
uint64_t sendFramingLength(const BlockDataTransfer* t)
{
    return t->asciiHeader[0] ? strlen(t->asciiHeader) : uint64_t(t->binaryHeaderLength) + 8;
}

char littleEndianByte(uint32_t word, uint64_t index)
{
    return char((word >> (8 * index)) & 0xFF);
}

char sendFramingByte(const BlockDataTransfer* t, uint64_t p)
{
    if (t->asciiHeader[0])
        return t->asciiHeader[p];
    // With one fragment h is 8: bytes 0 to 3 carry the header length, 4 to 11 the header words, 12
    // to 15 the data length, and the data start at 16.
    uint64_t h = t->binaryHeaderLength;
    if (p < 4)
        return littleEndianByte(t->binaryHeaderLength, p);
    if (p < 4 + h) {
        uint64_t k = p - 4;
        uint64_t word = k / 4;
        return word < sizeof t->headerWords / sizeof t->headerWords[0] ? littleEndianByte(t->headerWords[word], k % 4)
                                                                         : 0;
    }
    return littleEndianByte(t->dataLength, p - 4 - h);
}

}  // namespace

// Gives the length of a "#" header, 0 when the text is no such header, or -1 when more bytes are
// needed to tell. "#3120" gives 5, "#31" gives -1, and "#0" gives 0.
int zrscpi_isArbitraryBlock(const char* text, int available)
{
    if (available < 1)
        return -1;
    if (text[0] != '#')
        return 0;
    if (available < 2)
        return -1;
    if (text[1] < '1' || text[1] > '9')
        return 0;
    int d = text[1] - '0';
    // Digits already there are checked at once, so a wrong one is refused without waiting for the
    // rest.
    int have = available - 2 < d ? available - 2 : d;
    for (int i = 0; i < have; i++)
        if (text[2 + i] < '0' || text[2 + i] > '9')
            return 0;
    return available < d + 2 ? -1 : d + 2;
}

// Forgets the file pointers without closing them, so a start function must abort or close an open
// file first. Path, fragments and headerWords are left alone; the fragmented send relies on its
// fragments surviving this.
void scpi_exec_initBlockDataConfig(BlockDataTransfer* t)
{
    t->flags = 0;
    t->position = 0;
    t->binaryHeaderLength = 0;
    t->dataLength = 0;
    t->limit = 0;
    memset(t->asciiHeader, 0, sizeof t->asciiHeader);
    t->file = nullptr;
    t->done = nullptr;
    t->doneContext = nullptr;
    t->chunk = nullptr;
    t->chunkContext = nullptr;
    t->upload.file = nullptr;
    t->upload.temp[0] = 0;
}

int scpi_exec_receivingBlockData(ScpiLink* link)
{
    return (link->receive.flags & BD_ACTIVE) ? 1 : 0;
}

int scpi_exec_sendingBlockData(ScpiLink* link)
{
    return (link->send.flags & BD_ACTIVE) ? 1 : 0;
}

// ---- receiving

int scpi_exec_startBdReceive_file(ScpiLink* link, const char* path, BlockDataDoneHandler done, void* doneContext,
                                  const char* header)
{
    BlockDataTransfer* t = &link->receive;
    // Has to come before the reset, which clears the upload's file and temporary name.
    zrfile_abort(&t->upload);  // an upload still open goes without a trace
    scpi_exec_initBlockDataConfig(t);
    storePath(t, path);
    t->done = done;
    t->doneContext = doneContext;
    t->flags = BD_ACTIVE;
    setAsciiHeader(t, header);

    char normal[BD_PATH_SIZE];
    char target[BD_PATH_SIZE + 16];
    // A bad path is not reported here: the transfer starts all the same, its bytes are taken and
    // dropped, and the stop function queues the error.
    if (!resolveInstrumentPath(path, normal, sizeof normal, target, sizeof target)) {
        t->flags |= BD_SINK_FAILED;
    } else {
        // The area must be writable before zrfile_begin. The flag makes the stop function protect
        // it again, whether or not the upload succeeds.
        if (zrstuffIsZrFile(normal)) {
            zrstuffWriteZr();
            t->flags |= BD_ZR_WRITABLE;
        } else if (zrstuffIsRootFile(normal)) {
            zrstuffWriteRoot();
            t->flags |= BD_ROOT_WRITABLE;
        } else if (zrstuffIsStorageFile(normal)) {
            zrstuffWriteStorage();
            t->flags |= BD_STORAGE_WRITABLE;
        }
        // The old file or the new one, whole: the data go into a temporary
        // file renamed over the target when the last byte is in.
        if (zrfile_begin(&t->upload, target) == 0)
            t->file = t->upload.file;
        else
            t->flags |= BD_SINK_FAILED;
    }
    printd("scpi_exec_startBdReceive_file(): %d bytes\n", int(t->dataLength));
    return 0;
}

int scpi_exec_startBdReceive_handler(ScpiLink* link, BlockDataChunkHandler chunk, void* chunkContext,
                                     BlockDataDoneHandler done, void* doneContext, const char* header)
{
    BlockDataTransfer* t = &link->receive;
    zrfile_abort(&t->upload);
    scpi_exec_initBlockDataConfig(t);
    t->path[0] = 0;
    t->chunk = chunk;
    t->chunkContext = chunkContext;
    t->done = done;
    t->doneContext = doneContext;
    t->flags = BD_ACTIVE;
    setAsciiHeader(t, header);
    return 0;
}

namespace {

// Once the length is known: a block over the limit goes to no sink.
void checkLimit(BlockDataTransfer* t)
{
    // A limit of 0 means none. The BD_OVER_LIMIT test makes repeated calls harmless, as the
    // receive function comes here with every buffer of a binary block.
    if (!t->limit || t->dataLength <= t->limit || (t->flags & BD_OVER_LIMIT))
        return;
    printd("scpi_exec_handleBlockDataReceive(): %u bytes over the limit of %u, dropped\n", t->dataLength, t->limit);
    // BD_SINK_FAILED drops the data, BD_OVER_LIMIT turns the final error from -200 into -223.
    t->flags |= BD_OVER_LIMIT | BD_SINK_FAILED;
    if (t->file) {
        t->file = nullptr;
        zrfile_abort(&t->upload);
    }
}

}  // namespace

void scpi_exec_setBdReceiveLimit(ScpiLink* link, unsigned int bytes)
{
    BlockDataTransfer* t = &link->receive;
    // Call it after the start function, which resets the limit to 0. For binary framing the test
    // waits until the data length has arrived.
    if (!(t->flags & BD_ACTIVE))
        return;
    t->limit = bytes;
    if (t->asciiHeader[0])
        checkLimit(t);  // the "#" header gave the length already
}

// Takes up to count bytes and returns how many were used. A chunk handler may leave some, and the
// caller must offer those again at the front of the next call.
int scpi_exec_handleBlockDataReceive(ScpiLink* link, char* bytes, int count)
{
    BlockDataTransfer* t = &link->receive;
    int consumed = 0;
    if (!t->asciiHeader[0]) {
        // Binary framing: header length h, h bytes skipped, data length.
        while (consumed < count) {
            uint64_t p = t->position;
            uint64_t h = t->binaryHeaderLength;
            if (p < 4) {
                // Each byte is ORed into its place by position, so the framing may be split
                // between calls at any byte. The length words must start at 0 for this.
                t->binaryHeaderLength |= uint32_t(static_cast<unsigned char>(bytes[consumed])) << (8 * p);
            } else if (p < 4 + h) {
                uint64_t skip = 4 + h - p;
                uint64_t offered = uint64_t(count - consumed);
                uint64_t n = skip < offered ? skip : offered;
                t->position += unsigned(n);
                consumed += int(n);
                continue;
            } else if (p < 8 + h) {
                // With h = 8 the data length is at bytes 12 to 15; byte 13 gives a shift of 8.
                t->dataLength |= uint32_t(static_cast<unsigned char>(bytes[consumed])) << (8 * (p - 4 - h));
            } else {
                break;
            }
            t->position++;
            consumed++;
        }
        // The framing is still incomplete, so dataLength cannot be used yet; the next call goes on
        // from position.
        if (t->position < receiveHeaderPart(t))
            return consumed;
        checkLimit(t);
    }
    uint64_t total = receiveHeaderPart(t) + t->dataLength;
    uint64_t left = total - t->position;
    uint64_t offered = uint64_t(count - consumed);
    int take = int(left < offered ? left : offered);
    if (take > 0) {
        int taken = take;
        unsigned int offset = unsigned(t->position - receiveHeaderPart(t));
        if (t->flags & BD_SINK_FAILED) {
            // dropped
        } else if (t->file) {
            if (fwrite(bytes + consumed, 1, size_t(take), t->file) != size_t(take))
                t->flags |= BD_SINK_FAILED;  // the rest is taken and dropped
        } else if (t->chunk) {
            // A sink takes 0 to take bytes; what it leaves is offered again
            // at the next call. A negative result fails it: the rest of the
            // block is taken and dropped, and -200 follows at the end.
            int r = t->chunk(t->chunkContext, take, offset, bytes + consumed);
            if (r < 0) {
                t->flags |= BD_SINK_FAILED;
            } else if (uint64_t(take) == left && r == 0) {
                // The whole rest was on offer and nothing was taken. It counts as received, so the
                // block ends instead of waiting for bytes that will not come.
                printd("scpi_exec_handleBlockDataReceive(): last chunk not accepted, skipping %d bytes\n", take);
            } else {
                taken = r < take ? r : take;  // more than offered never moves past the offer
            }
        }
        t->position += unsigned(taken);
        consumed += taken;
    }
    // Also ends a block of length 0, as soon as its framing is in.
    if (t->position >= total)
        scpi_exec_stopBlockDataReceive(link);
    return consumed;
}

void scpi_exec_stopBlockDataReceive(ScpiLink* link)
{
    BlockDataTransfer* t = &link->receive;
    bool active = t->flags & BD_ACTIVE;
    // Tells a finished block from a cancelled one. Only a complete file without a failure replaces
    // the target; otherwise the temporary file is dropped and the old one stays.
    bool complete = t->position >= receiveHeaderPart(t) + t->dataLength;
    if (t->file) {
        t->file = nullptr;
        if (complete && !(t->flags & BD_SINK_FAILED)) {
            if (zrfile_commit(&t->upload) != 0)
                t->flags |= BD_SINK_FAILED;
        } else {
            zrfile_abort(&t->upload);
        }
    }
    // After the commit or abort, which still need the area writable.
    protectFor(t->flags);
    if (active && (t->flags & BD_SINK_FAILED))
        scpi_parser_error((t->flags & BD_OVER_LIMIT) ? -223 : -200);
    // The done handler runs after a failure or a cancel too, behind the error already queued. Its
    // own nonzero result is queued as a further error.
    if (active && t->done) {
        int r = t->done(t->doneContext, t->path);
        if (r)
            scpi_parser_error(r);
    }
    // Cleared last, so the transfer counts as active during the done handler. That handler must
    // not start another receive on this link, as its flags would be wiped here.
    t->flags = 0;
}

int scpi_exec_cancelBlockDataReceive(ScpiLink* link)
{
    // A cancel is a stop before the total is reached, which makes the stop function abort the
    // upload.
    scpi_exec_stopBlockDataReceive(link);
    return 0;
}

// ---- sending

int scpi_exec_startBdSend_handler(ScpiLink* link, unsigned int length, BlockDataChunkHandler chunk,
                                  void* chunkContext, BlockDataDoneHandler done, void* doneContext)
{
    BlockDataTransfer* t = &link->send;
    // A send still open gives up its file here without its done handler being called.
    if (t->file)
        fclose(t->file);
    scpi_exec_initBlockDataConfig(t);
    t->path[0] = 0;
    t->flags = BD_ACTIVE;
    t->dataLength = length;
    t->chunk = chunk;
    t->chunkContext = chunkContext;
    t->done = done;
    t->doneContext = doneContext;
    return 0;
}

int scpi_exec_bdSend_memoryHandler(void* memory, int count, unsigned int offset, char* buffer)
{
    // An empty send (a trace of no points) may come with no memory at all;
    // a send with a length and no memory is all zeros.
    if (count <= 0)
        return 0;
    if (!memory)
        return -1;
    memcpy(buffer, static_cast<const char*>(memory) + offset, size_t(count));
    return count;
}

// The memory is not copied but read as the buffers go out, so it must stay valid until the done
// handler runs.
int scpi_exec_startBdSend_memory(ScpiLink* link, unsigned int length, const void* memory,
                                 BlockDataDoneHandler done, void* doneContext)
{
    return scpi_exec_startBdSend_handler(link, length, scpi_exec_bdSend_memoryHandler, const_cast<void*>(memory),
                                         done, doneContext);
}

// Call this before a new set of fragments: appending takes the first slot without memory, so old
// entries would otherwise go out first.
void scpi_exec_bd_clearFragments(ScpiLink* link)
{
    for (BlockDataFragment& f : link->send.fragments)
        f = BlockDataFragment{nullptr, 0};
}

int scpi_exec_bd_appendFragment(ScpiLink* link, unsigned int length, const void* memory)
{
    for (BlockDataFragment& f : link->send.fragments) {
        if (!f.memory) {
            f.memory = static_cast<const char*>(memory);
            f.length = length;
            return 0;
        }
    }
    return -200;
}

// Treats the fragments as one run of bytes. With lengths 100 and 50, offset 120 lies 20 bytes into
// the second; a request for 64 gets the 30 left there. A call never crosses into the next
// fragment, and the send function takes the shorter count.
int scpi_exec_bdSend_fragmentedMemoryHandler(void* table, int count, unsigned int offset, char* buffer)
{
    const BlockDataFragment* fragments = static_cast<const BlockDataFragment*>(table);
    uint64_t start = 0;
    for (int i = 0; i < BD_FRAGMENTS && fragments[i].memory; i++) {
        uint64_t end = start + fragments[i].length;
        if (offset >= start && offset < end) {
            uint64_t left = end - offset;
            int n = int(uint64_t(count) < left ? uint64_t(count) : left);
            memcpy(buffer, fragments[i].memory + (offset - start), size_t(n));
            return n;
        }
        start = end;
    }
    return 0;
}

int scpi_exec_startBdSend_fragmentedMemory(ScpiLink* link, BlockDataDoneHandler done, void* doneContext)
{
    BlockDataTransfer* t = &link->send;
    unsigned int total = 0;
    for (const BlockDataFragment& f : t->fragments)
        total += f.length;
    // Has to come before the header is built, because the reset inside it sets binaryHeaderLength
    // to 0.
    scpi_exec_startBdSend_handler(link, total, scpi_exec_bdSend_fragmentedMemoryHandler, t->fragments, done,
                                  doneContext);
    int used = 0;
    t->headerWords[0] = 1;
    while (used < BD_FRAGMENTS && t->fragments[used].memory) {
        t->headerWords[1 + used] = t->fragments[used].length;
        used++;
    }
    // One leading word and one length word per fragment: two fragments make 12 bytes.
    t->binaryHeaderLength = unsigned(4 + 4 * used);
    return 0;
}

int scpi_exec_startBdSend_file(ScpiLink* link, const char* path, BlockDataDoneHandler done, void* doneContext)
{
    BlockDataTransfer* t = &link->send;
    // Starts with length 0 and no handler; path and file are filled in afterwards because the
    // start clears both.
    scpi_exec_startBdSend_handler(link, 0, nullptr, nullptr, done, doneContext);
    storePath(t, path);
    char normal[BD_PATH_SIZE];
    char resolved[BD_PATH_SIZE + 16];
    if (resolveInstrumentPath(path, normal, sizeof normal, resolved, sizeof resolved))
        t->file = fopen(resolved, "rb");
    struct stat st;
    if (t->file && fstat(fileno(t->file), &st) == 0) {
        t->dataLength = unsigned(st.st_size);
    } else {
        // The send stays active with length 0, so the receiver gets an empty block and the done
        // handler still runs.
        if (t->file)
            fclose(t->file);
        t->file = nullptr;
        printd("scpi_exec_startBdSend_file(): could not open file\n");
    }
    return 0;
}

// Switches the send to "#" framing: a length of 1234 gives "#41234". Call it after the start
// function, which sets the length and clears the header, and before the first byte goes out.
int scpi_exec_bdSend_asciiHeader(ScpiLink* link)
{
    BlockDataTransfer* t = &link->send;
    // The "#" form has no place for the header of a fragmented send.
    if (t->binaryHeaderLength != 0)
        return -200;
    char digits[12];
    snprintf(digits, sizeof digits, "%u", t->dataLength);
    snprintf(t->asciiHeader, sizeof t->asciiHeader, "#%d%s", int(strlen(digits)), digits);
    return 0;
}

int scpi_exec_handleBlockDataSend(ScpiLink* link, char* buffer, int room)
{
    BlockDataTransfer* t = &link->send;
    int written = 0;
    uint64_t framing = sendFramingLength(t);
    // One byte at a time from position, so a small buffer can end anywhere inside the framing and
    // the next call goes on there.
    while (written < room && t->position < framing)
        buffer[written++] = sendFramingByte(t, t->position++);
    if (t->position < framing)
        return written;

    uint64_t left = framing + t->dataLength - t->position;
    uint64_t space = uint64_t(room - written);
    int count = int(left < space ? left : space);
    if (count > 0) {
        char* dst = buffer + written;
        unsigned int offset = unsigned(t->position - framing);
        if (!(t->flags & BD_SOURCE_FAILED) && t->file) {
            size_t got = fread(dst, 1, size_t(count), t->file);
            // The length has already been announced, so a file that ends early is filled up with
            // zeros, and so is the rest of the block.
            if (got < size_t(count)) {
                t->flags |= BD_SOURCE_FAILED;
                memset(dst + got, 0, size_t(count) - got);
            }
        } else if (!(t->flags & BD_SOURCE_FAILED) && t->chunk) {
            int given = t->chunk(t->chunkContext, count, offset, dst);
            // A negative result switches to zeros for the rest. A smaller count is no failure:
            // position moves by what was given, and the next call asks for the remainder.
            if (given < 0) {
                t->flags |= BD_SOURCE_FAILED;
                memset(dst, 0, size_t(count));
            } else if (given < count) {
                count = given;
            }
        } else if (t->flags & BD_SOURCE_FAILED) {
            memset(dst, 0, size_t(count));
        }
        t->position += unsigned(count);
        written += count;
    }
    if (t->position >= framing + t->dataLength)
        scpi_exec_stopBlockDataSend(link);
    return written;
}

// Closes the file and runs the done handler, at the end of the block as well as on a cancel. The
// handler's result is not used, unlike on receipt.
void scpi_exec_stopBlockDataSend(ScpiLink* link)
{
    BlockDataTransfer* t = &link->send;
    bool active = t->flags & BD_ACTIVE;
    if (t->file) {
        fclose(t->file);
        t->file = nullptr;
    }
    protectFor(t->flags);
    if (active && t->done)
        t->done(t->doneContext, t->path);
    t->flags = 0;
}

int scpi_exec_cancelBlockDataSend(ScpiLink* link)
{
    BlockDataTransfer* t = &link->send;
    uint64_t framing = sendFramingLength(t);
    char piece[CANCEL_PIECE];
    // The source runs to its end, so producers see their whole stream.
    while (t->position < framing + t->dataLength && !(t->flags & BD_SOURCE_FAILED)) {
        // Data bytes already fetched from the source. Framing not yet sent is passed over, since
        // nothing more goes out.
        uint64_t data = t->position > framing ? t->position - framing : 0;
        uint64_t left = t->dataLength - data;
        int n = int(left < CANCEL_PIECE ? left : CANCEL_PIECE);
        if (n == 0)
            break; // only the header was left: the source has nothing to give
        int got = 0;
        if (t->file)
            got = int(fread(piece, 1, size_t(n), t->file));
        else if (t->chunk)
            got = t->chunk(t->chunkContext, n, unsigned(data), piece);
        // A source that gives nothing or fails ends the loop, which would otherwise never finish.
        if (got <= 0)
            break;
        t->position = unsigned(framing + data + uint64_t(got));
    }
    scpi_exec_stopBlockDataSend(link);
    return 0;
}

void scpi_exec_cancelBlockData(ScpiLink* link)
{
    if (scpi_exec_receivingBlockData(link))
        scpi_exec_cancelBlockDataReceive(link);
    if (scpi_exec_sendingBlockData(link))
        scpi_exec_cancelBlockDataSend(link);
}

// ---- reading a file for a handler

int scpi_exec_startBdReadFile_handler(BlockDataChunkHandler chunk, void* chunkContext, BlockDataDoneHandler done,
                                      void* doneContext, const char* path)
{
    // Reads the whole file within this call and feeds it to the chunk handler, without using a
    // link's transfer record.
    printd("scpi_exec_startBdReadFile_handler attempting to read %s\n", path ? path : "");
    char normal[BD_PATH_SIZE];
    char resolved[BD_PATH_SIZE + 16];
    bool valid = resolveInstrumentPath(path, normal, sizeof normal, resolved, sizeof resolved);
    bool storage = valid && zrstuffIsStorageFile(normal);
    if (storage)
        zrstuffReadStorage();
    FILE* file = valid ? fopen(resolved, "rb") : nullptr;
    if (!file) {
        // A refused path never reached fopen, so errno says nothing about it. The value is saved
        // before the output call can change it.
        int e = valid ? errno : ENOENT;
        printd("scpi_exec_startBdReadFile_handler file open error %d (%s)\n", e, strerror(e));
        if (storage)
            zrstuffProtectStorage();
        return -200;
    }
    // Static, hence shared by all calls: the chunk handler must not start another read through
    // this function.
    static char buffer[READ_FILE_BUFFER];
    size_t kept = 0;
    bool failed = false;
    if (chunk) {
        for (;;) {
            // Reads on behind the bytes the handler left. With 200000 bytes and 131000 of the
            // first 131072 taken, 72 are kept and 68928 follow; the 69000 do not fill the buffer,
            // so that pass is the last.
            size_t got = fread(buffer + kept, 1, sizeof buffer - kept, file);
            size_t filled = kept + got;
            bool lastPass = got == 0 || filled < sizeof buffer;
            size_t offset = 0;
            while (offset < filled) {
                // The offset counts from the start of this buffer, not of the file.
                int r = chunk(chunkContext, int(filled - offset), unsigned(offset), buffer + offset);
                if (r <= 0)
                    break;
                offset += size_t(r);
            }
            kept = filled - offset;
            memmove(buffer, buffer + offset, kept);
            // If the handler took nothing from a full buffer there is no room to read on, so the
            // loop ends.
            if (lastPass || kept == sizeof buffer)
                break;
        }
    }
    // fread gives a short count for an error and for the end of the file alike; ferror tells them
    // apart and must be asked before the fclose.
    if (ferror(file))
        failed = true;
    if (fclose(file) != 0)
        failed = true;
    if (storage)
        zrstuffProtectStorage();
    if (failed) {
        printd("scpi_exec_startBdReadFile_handler file read error %d (%s)\n", errno, strerror(errno));
        return -200;
    }
    printd("scpi_exec_startBdReadFile_handler reading complete\n");
    // Reached only after a read without errors. The done handler gets the path as the caller wrote
    // it, and its result becomes the result of the call.
    return done ? done(doneContext, path) : 0;
}
