// Frequency, RF, self test, VCO calibration and status of the analyser.
// So far the stand-in of the start-up self test (a pass) and the file's
// binder table, still empty; the operations and their rows come with the
// frequency code.
#include "device/device_model.h"

const std::span<const OpBinding> device_frequencyBindings{};

int16_t initialSelftest(DeviceRecord*)
{
    return 0;
}
