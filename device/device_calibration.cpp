// The device model's calibration hooks: the load of the calibration file
// with its check copy, the calibration date file, and the corrections the
// measurement engine calls; their binder table.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/calibration_tolv.h"
#include "device/csvtables_tolv20g.h"
#include "device/device_config.h"
#include "device/device_model.h"
#include "measure/automeasure_table.h"
#include "platform/instrument_paths.h"

// The Part's layout note: a pointer to the record is one to its
// calibration. The operations still go through the member.
static_assert(offsetof(DeviceRecord, calibration) == 0);

namespace {
constexpr const char* CALIBRATION_DATE_DEFAULT = "2000/01/01/00/00";

// The check copy of the calibration file, byte for byte. When the source
// cannot be opened nothing is written, so an older copy stays.
void copyCheckFile(const char* from, const char* to)
{
    FILE* in = fopen(from, "rb");
    if (!in)
        return;
    const int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0)
            close(fd);
        fclose(in);
        printd("loadCalibrationData(): cannot write %s\n", to);
        return;
    }
    fchmod(fd, 0644);
    char buffer[4096];
    size_t n;
    bool failed = false;
    while (!failed && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
        failed = fwrite(buffer, 1, n, out) != n;
    failed = ferror(in) || failed;
    if (fclose(out) != 0 || failed)
        printd("loadCalibrationData(): the copy %s is incomplete\n", to);
    fclose(in);
}

bool fileMissing(const char* path)
{
    struct stat st;
    return stat(path, &st) != 0 && errno == ENOENT;
}

// Gain stage of an LNA gain: the upper bound (inclusive) of each stage.
constexpr int stageBounds1C[] = {19, 25, 45};
constexpr int stageBounds[] = {11, 19, 31, 43, 55};

template <size_t N>
int stageOf(int gainDb, const int (&bounds)[N])
{
    int stage = 0;
    while (stage < int(N) && gainDb > bounds[stage])
        stage++;
    return stage;
}

// Reads the calibration file into the device's block, copies it for
// checking and registers the block for the board drivers. A missing file
// leaves the built-in data in force (0); a file that cannot be read or holds
// no region this reader knows also leaves them, but is -200.
int32_t loadCalibrationData(DeviceRecord* d)
{
    const char* path = tolv_path(TOLV_PATH_CALIBRATION_CSV);
    int regions = 0;
    const int status = Csvtables_TOLV20G_read(d, &d->calibration, path, &regions);
    copyCheckFile(path, tolv_path(TOLV_PATH_CALIBRATION_CHECK_CSV));
    calibration_tolv_registerDeviceCalibration(d);
    if (status == -100 && fileMissing(path))
        return 0;
    if (status != 0 || regions == 0) {
        printd("loadCalibrationData(): %s unreadable or without calibration data (%d, %d regions)"
               " -> built-in calibration\n",
               path, status, regions);
        return -200;
    }
    return 0;
}

int setCalibrationDate(DeviceRecord*, const char* text)
{
    zrstuffWriteZr();
    FILE* f = fopen(tolv_path(TOLV_PATH_CALIBRATION_DATE_CSV), "w");
    if (!f) {
        zrstuffProtectZr();
        return -200;
    }
    const bool written = fprintf(f, "%s\n", text) >= 0;
    const bool closed = fclose(f) == 0;
    zrstuffProtectZr();
    return written && closed ? 0 : -200;
}

// The first word of the file, at most 255 characters and the NUL (the
// caller's buffer is the command tree's 256 bytes).
int getCalibrationDate(DeviceRecord*, char* text)
{
    FILE* f = fopen(tolv_path(TOLV_PATH_CALIBRATION_DATE_CSV), "r");
    int words = 0;
    if (f) {
        words = fscanf(f, "%255s", text);
        fclose(f);
    }
    if (words != 1 || text[0] == '\0')
        strcpy(text, CALIBRATION_DATE_DEFAULT);
    return 0;
}

int calibrateTOLVFrequency(DeviceRecord* d, double* frequencyHz, double* uncorrectedHz)
{
    return calibration_tolv_calibrateFrequency(d, frequencyHz, uncorrectedHz);
}

int calibrateTOLVSpectrumRF(DeviceRecord* d, int count, double startFrequencyHz, const float* offsets,
                            float* values)
{
    return calibration_tolv_calibrateSpectrumRF(d, count, startFrequencyHz, offsets, values);
}

// The settings it needs are read before the calibration lock is taken.
int calibrateTOLVGain(DeviceRecord* d, int count, const float* frequencies, float* values)
{
    const int gainDb = Device_getLnaGain(d);
    const int stage = device_config_usesTOLV_ALG_1C() ? stageOf(gainDb, stageBounds1C) : stageOf(gainDb, stageBounds);
    const double centre = Automeasure_config_getFrequency(d);
    const uint8_t preamp = uint8_t(Device_isPreamplifierEnabled(d) != 0);
    const int ifPath = Device_getIFPath(d);
    return calibration_tolv_calibrateGain(d, centre, preamp, ifPath, stage, gainDb, count, frequencies, values);
}

constexpr OpBinding bindings[] = {
    OP_BIND(Device_loadCalibrationData, loadCalibrationData),
    OP_BIND(Device_setCalibrationDate, setCalibrationDate),
    OP_BIND(Device_getCalibrationDate, getCalibrationDate),
    OP_BIND(Device_calibrateTOLVFrequency, calibrateTOLVFrequency),
    OP_BIND(Device_calibrateTOLVSpectrumRF, calibrateTOLVSpectrumRF),
    OP_BIND(Device_calibrateTOLVGain, calibrateTOLVGain),
};
}  // namespace

const std::span<const OpBinding> device_calibrationBindings{bindings};
