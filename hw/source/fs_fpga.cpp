#include "hw/source/fs_fpga.h"

#include "core/zrdebug.h"

FsFpgaInstance fs_fpga_inst;
FsFpgaInstance* fs_fpga_ptr = nullptr;
FsFpgaBase fsBase;

int32_t (*fsFpgaLog_callback)(const char* format, va_list arguments) = nullptr;

int FS_FPGA_init(FsFpgaInstance* instance)
{
    printd("FS_FPGA_init()\n");
    *instance = FsFpgaInstance{};
    instance->usable = 1;
    fs_fpga_ptr = instance;
    fsBase.enabled = 1;
    // No transport yet: the self-test's first read fails.
    return -200;
}

int FS_ZRCONT_setRegisterBits(FsFpgaInstance*, int, int, uint32_t)
{
    return 0;
}

int FS_ZRCONT_clearRegisterBits(FsFpgaInstance*, int, int, uint32_t)
{
    return 0;
}

int FS_ZRCONT_readRegister(FsFpgaInstance*, int condition, int reg, int length, uint32_t*)
{
    printd("FS_ZRCONT_readRegister() error: err %d, cond %d, regAddr %d, length %d\n", -365, condition, reg, length);
    return -365;
}

int FS_FPGA_readRegister(int condition, int reg, int length, uint32_t* out)
{
    if (!fsBase.enabled)
        return -200;
    return FS_ZRCONT_readRegister(fs_fpga_ptr, condition, reg, length, out);
}

int FS_FPGA_setClkExt(FsFpgaInstance* instance)
{
    if (instance)
        instance->externalClock = 1;
    return 0;
}

int FS_FPGA_setClkInt(FsFpgaInstance* instance)
{
    if (instance)
        instance->externalClock = 0;
    return 0;
}

int FS_FPGA_isClkExt(const FsFpgaInstance* instance)
{
    return instance && instance->externalClock ? 1 : 0;
}

int FS_FPGA_isClkInt(const FsFpgaInstance* instance)
{
    return instance && !instance->externalClock ? 1 : 0;
}

int FS_FPGA_setFlushModeNever(void)
{
    return 0;
}

int FS_FPGA_setFlushModeAlways(void)
{
    return 0;
}
