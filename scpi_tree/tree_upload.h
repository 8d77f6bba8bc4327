// Uploads and downloads of the source side: every row that names a file by
// a client's name, hands a path buffer to a path operation, takes a block
// header as a parameter or starts a block-data receive goes through these
// few functions, so the checks are the same everywhere.
//
// 1. Names: upload_name unquotes the parameter (scpi_str2chararray) and
//    takes 1 to 64 bytes of printable ASCII (0x20-0x7E) without '/', '\',
//    '*', '?', '[' or ']', not beginning with '.' or a blank; anything else
//    is -224. A row whose empty name has a meaning (the current list) asks
//    for it with UploadName::EmptyAllowed.
// 2. Paths: the path operations write into a zero-filled buffer passed as
//    char (&)[N], so the capacity is part of the slot's type
//    (DEVICE_FILE_PATH_SIZE for lists and flatness tables,
//    DEVICE_IQ_PATH_SIZE for the I/Q files; device/device_table.h).
//    upload_checkPath refuses (-224) a result without a NUL inside the
//    buffer, one with a "." or ".." component, and one outside the row's
//    folder where it has one. The receive's own ".." refusal stays behind it.
// 3. Headers: a header parameter must be a whole definite-length "#" header
//    (zrscpi_isArbitraryBlock takes all of it), else -224.
// 4. Receive start: upload_receive is called where the row starts its
//    receive, and also when the row fails after its parameters were
//    fetched. With error 0 and a sink, the sink receives. Otherwise a "#"
//    block starts nothing: the executor takes it and queues -168 behind
//    the row's error. A block in the binary framing (no header parameter)
//    is received with no sink, so it is taken and dropped: the executor
//    cannot see where such a block ends, and the client sends it whatever
//    the row answered. The row's error is its own in every case.
//    upload_readFile starts a file read only when its chunk operation is
//    bound (-113 otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"

struct ScpiLink;

// ---- 1. names
constexpr size_t UPLOAD_NAME_MAX = 64;

enum class UploadName : uint8_t {
    Required,      // the empty name is -224
    EmptyAllowed,  // the empty name has the row's meaning
};

// True when the text is a name the instrument takes (rule 1).
bool upload_isName(const char* text, UploadName empty = UploadName::Required);
// The quoted parameter unquoted in place into *name and checked; 0 or -224.
int upload_name(char* parameter, const char** name, UploadName empty = UploadName::Required);

// ---- 2. paths
// Without a folder the path is checked for its NUL and its components only.
constexpr int UPLOAD_NO_FOLDER = -1;

// The buffer's bytes as a path operation left them (size bytes, zero-filled
// before the call); 0 when it holds a NUL, no "." or ".." component, and
// lies inside the folder's logical path (a TolvPathId) when one is given;
// else -224.
int upload_checkPathBytes(const char* buffer, size_t size, int folder);

template <size_t N>
int upload_checkPath(const char (&buffer)[N], int folder = UPLOAD_NO_FOLDER)
{
    return upload_checkPathBytes(buffer, N, folder);
}

// Calls a path operation with the name (the operation's own error comes
// back as it is) and checks what it wrote. The buffer is zero-filled first.
// The slot's last parameter is the buffer, char (&)[N].
template <typename... A, size_t N, typename... P>
int upload_path(int32_t (*op)(A...), char (&buffer)[N], int folder, P&&... args)
{
    static_assert(std::is_same_v<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>, char (&)[N]>,
                  "path operation: the buffer must be the slot's char (&)[N]");
    memset(buffer, 0, N);
    int32_t result = op(std::forward<P>(args)..., buffer);
    if (result)
        return result;
    return upload_checkPath(buffer, folder);
}

// ---- 3. headers
// 0 when the parameter is one whole definite-length header, else -224.
int upload_checkHeader(const char* parameter);

// ---- 4. receive start
// Where a good upload goes: a file (logical path) or a chunk sink.
struct UploadSink {
    const char* path = nullptr;  // receive into this file ...
    BlockDataChunkHandler chunk = nullptr;  // ... or through this sink
    void* chunkContext = nullptr;
    BlockDataDoneHandler done = nullptr;
    void* doneContext = nullptr;
};

// header: the row's header parameter (the "#" framing), or NULL when the
// row takes none (the binary framing). sink: NULL when its operations are
// not all bound. The row keeps its own error.
void upload_receive(ScpiLink* link, int error, const char* header, const UploadSink* sink);

// A file read through its chunk operation: not started (-113) while the
// operation is unbound, else the start's result.
int upload_readFile(bool chunkBound, const char* path, BlockDataChunkHandler chunk, void* chunkContext,
                    BlockDataDoneHandler done, void* doneContext);

// ---- adapters of the device's sink and completion slots (called as they
// are, never cast): the device record is the context.
template <auto& Slot>
int upload_chunkOf(void* device, int count, unsigned int offset, char* data)
{
    return Slot(static_cast<DeviceRecord*>(device), count, offset, data);
}

template <auto& Slot>
int upload_doneOf(void* device, const char* path)
{
    using Done = std::remove_cvref_t<decltype(Slot)>;
    if constexpr (std::is_invocable_v<Done, DeviceRecord*, const char*>)
        return Slot(static_cast<DeviceRecord*>(device), path);
    else
        return Slot(static_cast<DeviceRecord*>(device));
}
