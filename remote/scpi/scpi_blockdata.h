// Block data: the two transfer records of a link, the IEEE 488.2
// definite-length "#" framing and the binary framing with explicit
// lengths, the start operations the command tree calls, and the feeding
// that the executor does pass after pass.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/zrfile.h"

struct ScpiLink;

// Data source or sink: (context, count, data offset, buffer) -> bytes taken
// (receive) or given (send); a negative result fails a send.
typedef int (*BlockDataChunkHandler)(void* context, int count, unsigned int offset, char* data);
// Runs once when an active transfer stops: (context, logical path).
typedef int (*BlockDataDoneHandler)(void* context, const char* path);

// Flag bits of a transfer.
enum : int {
    BD_ACTIVE = 1,
    BD_ROOT_WRITABLE = 2,
    BD_ZR_WRITABLE = 4,
    BD_STORAGE_WRITABLE = 8,
    BD_SOURCE_FAILED = 16,  // sending: the rest goes out as zero bytes
    BD_SINK_FAILED = 32,    // receiving: the rest is taken and dropped, -200 at the end
    BD_OVER_LIMIT = 64,     // receiving: more than the limit announced; dropped, -223 at the end
};

constexpr int BD_FRAGMENTS = 8;
// The longest definite-length header: "#", the digit 9 and nine digits.
constexpr int BD_ASCII_HEADER_MAX = 11;
constexpr int BD_PATH_SIZE = 232;

struct BlockDataFragment {
    const char* memory;  // NULL = free entry
    unsigned int length;
};

struct BlockDataTransfer {
    int flags;
    unsigned int position;            // bytes moved so far, framing included
    unsigned int binaryHeaderLength;  // bytes of binary header words
    unsigned int dataLength;          // bytes of data announced
    unsigned int limit;               // receiving: most data bytes taken (0: no limit)
    char asciiHeader[16];             // "#" framing header; empty for the binary framing
    FILE* file;
    BlockDataDoneHandler done;
    void* doneContext;
    BlockDataChunkHandler chunk;
    void* chunkContext;
    char path[BD_PATH_SIZE];  // logical path of the transfer
    // Sending: the binary header words (word 1, then the fragment lengths)
    // and the fragment table of a fragmented-memory send.
    uint32_t headerWords[1 + BD_FRAGMENTS];
    BlockDataFragment fragments[BD_FRAGMENTS];
    // Receiving into a file: the temporary file renamed over the target
    // when the last byte is in (file is its stream while open).
    ZrAtomicFile upload;
};

// -1 when the bytes available cannot tell yet; 0 when the text is not a
// definite-length header; else the header length d + 2.
int zrscpi_isArbitraryBlock(const char* text, int available);

void scpi_exec_initBlockDataConfig(BlockDataTransfer* transfer);
int scpi_exec_receivingBlockData(ScpiLink* link);
int scpi_exec_sendingBlockData(ScpiLink* link);

// Receiving. header: the "#" header text as the scanner left it, or NULL /
// "" for the binary framing.
int scpi_exec_startBdReceive_file(ScpiLink* link, const char* path, BlockDataDoneHandler done, void* doneContext,
                                  const char* header);
int scpi_exec_startBdReceive_handler(ScpiLink* link, BlockDataChunkHandler chunk, void* chunkContext,
                                     BlockDataDoneHandler done, void* doneContext, const char* header);
// The most data bytes the receive just started takes (0: no limit); set
// right after the start. A larger block is taken and dropped like one for
// a sink that failed: the target keeps its old content, and -223 "Too much
// data" is queued once the block has passed.
void scpi_exec_setBdReceiveLimit(ScpiLink* link, unsigned int bytes);
int scpi_exec_handleBlockDataReceive(ScpiLink* link, char* bytes, int count);
void scpi_exec_stopBlockDataReceive(ScpiLink* link);
int scpi_exec_cancelBlockDataReceive(ScpiLink* link);

// Sending.
int scpi_exec_startBdSend_handler(ScpiLink* link, unsigned int length, BlockDataChunkHandler chunk,
                                  void* chunkContext, BlockDataDoneHandler done, void* doneContext);
int scpi_exec_bdSend_memoryHandler(void* memory, int count, unsigned int offset, char* buffer);
int scpi_exec_startBdSend_memory(ScpiLink* link, unsigned int length, const void* memory,
                                 BlockDataDoneHandler done, void* doneContext);
void scpi_exec_bd_clearFragments(ScpiLink* link);
int scpi_exec_bd_appendFragment(ScpiLink* link, unsigned int length, const void* memory);
int scpi_exec_bdSend_fragmentedMemoryHandler(void* table, int count, unsigned int offset, char* buffer);
int scpi_exec_startBdSend_fragmentedMemory(ScpiLink* link, BlockDataDoneHandler done, void* doneContext);
int scpi_exec_startBdSend_file(ScpiLink* link, const char* path, BlockDataDoneHandler done, void* doneContext);
int scpi_exec_bdSend_asciiHeader(ScpiLink* link);
int scpi_exec_handleBlockDataSend(ScpiLink* link, char* buffer, int room);
void scpi_exec_stopBlockDataSend(ScpiLink* link);
int scpi_exec_cancelBlockDataSend(ScpiLink* link);

// Device clear: cancels a running receive and a running send (one
// message may have started both).
void scpi_exec_cancelBlockData(ScpiLink* link);

// Reads a file through a chunk handler without a link.
int scpi_exec_startBdReadFile_handler(BlockDataChunkHandler chunk, void* chunkContext, BlockDataDoneHandler done,
                                      void* doneContext, const char* path);
