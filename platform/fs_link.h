// The carrier between the firmware and the FS FPGA of the signal sources
// with the FS option. The firmware composes the FS command frames itself;
// a link delivers them: immediate frames one at a time, the buffered
// stream as the buffers its consumer hands over, RAM writes, and register
// reads.
//
// The instrument's own build has no carrier: nothing attaches, and the
// transport treats the link as absent. The PC build attaches the
// simulated FS FPGA (sim/fs_fpga) when the serial code fits one.
#pragma once

#include <cstddef>
#include <cstdint>

struct FsLinkOps {
    // One frame of the immediate path; 0 or a negative error.
    int (*frame)(void* context, const uint8_t* bytes, size_t n);
    // A buffer of the stream as the consumer hands it over; 0 or negative.
    int (*stream)(void* context, const uint8_t* bytes, size_t n);
    // RAM write: selector, mode (0 starts at offset 0, others append), bytes.
    int (*writeRam)(void* context, int selector, int mode, const uint8_t* bytes, size_t n);
    // Register read: the value (up to 8 bytes, least significant first in
    // the number) or a negative result.
    int (*readRegister)(void* context, int condition, int reg, int length, uint64_t* value);
};

// Attaches (ops NULL: detaches). The context is handed to every call.
void fs_link_attach(const FsLinkOps* ops, void* context);
bool fs_link_attached(void);

// Without a link each of these returns -1.
int fs_link_frame(const uint8_t* bytes, size_t n);
int fs_link_stream(const uint8_t* bytes, size_t n);
int fs_link_writeRam(int selector, int mode, const uint8_t* bytes, size_t n);
int fs_link_readRegister(int condition, int reg, int length, uint64_t* value);
