// The datagrams between a device port's host stand-in and its simulated
// peer (sim/port_peer), on a Unix-domain SOCK_SEQPACKET socket of the
// instrument root: a type byte, then its payload; words are 32-bit
// little-endian. The peer listens; the stand-in connects when the device
// is opened.
#pragma once

#include <cstdint>

enum DevportWireType : uint8_t {
    // peer to device
    DEVPORT_WIRE_DATA = 0x01,     // data
    DEVPORT_WIRE_DATA_END = 0x02, // data whose last byte carries END (EOI)
    DEVPORT_WIRE_TRIGGER = 0x03,  // group execute trigger (GPIB)
    DEVPORT_WIRE_CLEAR = 0x04,    // device clear
    DEVPORT_WIRE_SIGNAL = 0x05,   // driver signal: the words source and mask (GPIB)
    // device to peer
    DEVPORT_WIRE_ANSWER = 0x81,       // answer data
    DEVPORT_WIRE_ANSWER_MORE = 0x82,  // answer data, more follows
    DEVPORT_WIRE_REQUEST = 0x90,      // driver request: the word request code, then its argument
};

// The front panel's form (/dev/zrhc): a data datagram is one port byte and
// the payload, both ways (1 the push port, 2 the answer port; from the
// device, 0 marks a write made before any port was selected). A notice from
// the device reports a driver request: this byte, the request code as a
// word and, for the receive-port request, the port it answered.
constexpr uint8_t DEVPORT_PANEL_NOTICE = 0xFF;

inline void devport_putWord(uint8_t* at, uint32_t word)
{
    at[0] = uint8_t(word);
    at[1] = uint8_t(word >> 8);
    at[2] = uint8_t(word >> 16);
    at[3] = uint8_t(word >> 24);
}

inline uint32_t devport_getWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
