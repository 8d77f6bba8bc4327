#include "loader/loader.h"

#include <cstdio>

#include "core/zrmem.h"
#include "device/device_error.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/spi/zrspi.h"
#include "platform/instrument_paths.h"
#include "platform/threads.h"

namespace {
constexpr uint32_t kGeneration1Version = 1;  // the board with the reference PLL, W25Q flash
constexpr uint32_t kGeneration2Version = 3;  // S25FL flash
}  // namespace

int tolvloader_logError(int code, const char* text)
{
    FILE* f = fopen(tolv_path(TOLV_PATH_DEV_FWUPDATE), "a");
    if (!f)
        return code;
    fprintf(f, "%d: %s\n", code, text ? text : "");
    fclose(f);
    return code;
}

int tolvloader_main(int argc, char** argv)
{
    // Before anything else, so the transfers never wait for paging.
    platform_lockAllMemory();
    if (argc != 4) {
        puts("TOLV_ADFPGA - FPGA configuration and soft core firmware loader");
        puts("    ZR SPI and GPIO kernel module must be loaded");
        printf("    Usage: %s <ADFPGA Version = 1|2> <FPGA binary> <soft core binary>\n", argc > 0 ? argv[0] : "");
        return -1;
    }
    globalErrorHandler_setHook(tolvloader_logError);
    // Without the driver (or with the firmware holding it) every transfer
    // fails and the update reports its steps' failures.
    zrspiOpen();
    DigitizerBoard board{};
    TOLV_ADFPGA_init(&board, nullptr, argv[1][0] == '2' ? kGeneration2Version : kGeneration1Version);
    TOLV_ADFPGA_updateFpgaConfig(&board, argv[2], argv[3]);
    zrspiClose();
    globalErrorHandler_setHook(nullptr);
    return 0;
}

// ---- replacements of firmware modules the loader does not contain

// No memory pool: the digitiser board's sample buffers stay NULL.
void* zrmemAlloc(size_t)
{
    return nullptr;
}

int zrmemFree(void*)
{
    return -200;
}
