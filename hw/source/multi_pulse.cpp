#include "hw/source/multi_pulse.h"

#include "device/device_config.h"
#include "hw/source/zrcont.h"

int multi_pulse_isMultiPulse(ZrcontBoard* board)
{
    if (!board || !device_config_usesOptionFs())
        return 0;
    const PulsemodState* s = board->pulsemod;
    return s->pulseEnabled[0] || s->pulseEnabled[1] || s->pulseEnabled[2];
}

int multi_pulse_isMultiPulseActive(ZrcontBoard* board)
{
    if (!board || !device_config_usesOptionFs())
        return 0;
    return board->pulsemod->multiPulseActive;
}

int multi_pulse_start(ZrcontBoard*)
{
    return 0;
}

int multi_pulse_stop(ZrcontBoard*, int)
{
    return 0;
}

int multi_pulse_updatePolarity(ZrcontBoard*)
{
    return 0;
}
