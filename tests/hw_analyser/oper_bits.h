// The digitiser's OPERation bits as the board sets and clears them through
// its status seam, for the capture and counter tests: register on SetUp,
// unregister on TearDown.
#pragma once

#include <atomic>
#include <cstdint>

#include "hw/analyser/tolv_adfpga.h"

struct OperBits {
    static std::atomic<uint16_t>& bits()
    {
        static std::atomic<uint16_t> value{0};
        return value;
    }
    static void set(StatusRegister*, uint16_t b) { bits() |= b; }
    static void clear(StatusRegister*, uint16_t b) { bits() &= uint16_t(~b); }
    static uint16_t condition(StatusRegister*) { return bits().load(); }
    static void attach()
    {
        bits() = 0;
        TOLV_ADFPGA_setStatusRegisterOps(set, clear, condition);
    }
    static void detach() { TOLV_ADFPGA_setStatusRegisterOps(nullptr, nullptr, nullptr); }
};
