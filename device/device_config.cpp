#include "device/device_config.h"

std::atomic<int> device_config_reset_cause{0};

namespace {
constexpr const char* defaultSerialCode = "000-000000000-0000";
constexpr int defaultPort = 18;
}  // namespace

int device_config_init(void)
{
    device_config_reset_cause = 0;
    return -1;  // no loader log
}

const char* device_config_getSN(void)
{
    return defaultSerialCode;
}

const char* device_config_getModelNameExt_bracketed(void)
{
    return "";
}

int device_config_loadBootDelay(double* seconds)
{
    if (seconds)
        *seconds = 0.0;
    return -200;  // no boot-delay file
}

int device_config_initResetCounter(void)
{
    return 0;
}

int device_config_getLanConfig(void)
{
    return 0;
}

int device_config_getPort(void)
{
    return defaultPort;
}

int device_config_getMses(void)
{
    return 0;
}

int device_config_usesFp(void)
{
    return 0;
}

int device_config_usesFpStm(void)
{
    return 0;
}

int device_config_usesGPIB(void)
{
    return 0;
}

int device_config_usesBattery(void)
{
    return 0;
}
