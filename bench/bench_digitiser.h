// The generation-2 digitiser of the simulated instrument for a benchmark:
// a fresh root of its own (a folder with its sim/ subfolder, TOLV_ROOT
// pointed at it) on the fake clock, the instrument powered up, the SPI
// client open and the board initialised; everything undone at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/zrdebug.h"
#include "core/zrmem.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "sim/instrument.h"

struct BenchDigitiser {
    std::filesystem::path root;
    DigitizerBoard board{};
    size_t savedPool = zrmemAllocated;

    // prepare runs on the fresh root before the power-up (files the
    // instrument reads then).
    explicit BenchDigitiser(const char* name, void (*prepare)() = nullptr)
    {
        std::string dir = std::string("/tmp/") + name + "-XXXXXX";
        root = mkdtemp(dir.data()) ? dir : "";
        setenv("TOLV_ROOT", root.c_str(), 1);
        tolv_paths_reset();
        std::error_code ignored;
        std::filesystem::create_directories(root / "sim", ignored);
        if (prepare)
            prepare();
        platform_clock_setFake(true, 0);
        SimInstrumentOptions options;
        options.code = "225-00A316G00-0001";
        sim_instrument_powerUp(options);
        zrspiOpen();
        debugEnabled = 0;
        TOLV_ADFPGA_init(&board, nullptr, 3);
    }
    ~BenchDigitiser()
    {
        zrspiClose();
        sim_instrument_powerDown();
        platform_clock_setFake(false);
        zrmemAllocated = savedPool;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        unsetenv("TOLV_ROOT");
        tolv_paths_reset();
    }
    BenchDigitiser(const BenchDigitiser&) = delete;
    BenchDigitiser& operator=(const BenchDigitiser&) = delete;
};
