/*
 * Runs one frequency-noise measurement: it finds the carrier, sets up the analog path, levels the
 * IF gain and hands over to the shared capture loop. fnMeasureFull does the outer steps and passes
 * each early failure to noise_finish; measureFrequencyNoise does the inner ones, from centre
 * frequency and stage plan to the captures. fn_calcOutputArrays turns the accumulators in
 * meas_data into running means and, from these, the corrected traces. The spectrum getters pass
 * straight on to their amplitude-noise counterparts.
 */
#include "measure/fn_measure.h"

#include <algorithm>
#include <cmath>

#include "core/ate_codes.h"
#include "core/zrdebug.h"
#include "core/zrtypes.h"
#include "device/device_table.h"
#include "measure/an_measure.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"
#include "measure/pn_crosscorr.h"
#include "measure/pn_results.h"
#include "measure/staging.h"
#include "remote/scpi/statusregister.h"

namespace {

constexpr int PATH_FN = 7;
constexpr int CHANNEL_B = 2;
constexpr int UNDEFINED_HEADER = -113;
constexpr double SEARCH_GATE_S = 0.01;
constexpr int FN_STAGE = 3;

}  // namespace

int fnMeasureFull(DeviceRecord* device)
{
    StepTime start;
    if (!noise_beginRun(device, QUESTIONABLE_POWER_LOW | QUESTIONABLE_POWER_OVERLOAD, &start))
        return noise_finish(UNDEFINED_HEADER);

    PnConfig* p = configPNPtr;
    printd("***************************** INIT: Start FN Measurement **************************\n");
    p->skipPowerReading = 1;
    // A search needs both flags; with either at 0 the run goes straight to the carrier and power
    // step.
    if (p->autoFrequency && p->doFrequency) {
        const ZrTime gate = SEARCH_GATE_S;
        Device_setCounterTimeout(device, &gate);
        if (!noise_searchFrequency(device))
            return noise_finish(ATE_ERR_NO_SIGNAL);
    }
    if (!noise_carrierAndPower(device))
        return noise_finish(ATE_ERR_NO_SIGNAL);
    Device_setPath(device, PATH_FN);
    Device_enableRf(device);
    // Must follow Device_enableRf, which takes no channel: method 0 leaves channel B off, and the
    // reverse order could switch it on again.
    if (p->measurementMethod == 0)
        Device_disableRfOneChannel(device, CHANNEL_B);
    Device_printAnalogPathInfo(device);

    // As an argument, measureFrequencyNoise runs to its end before noise_endRun is entered, which
    // then receives its result code.
    return noise_endRun(device, "FN", measureFrequencyNoise(device), start);
}

int measureFrequencyNoise(DeviceRecord* device)
{
    PnConfig* p = configPNPtr;
    const FnConfig& fn = configFN;
    fn_measure_setCenterFreq(device, p->frequency);
    // The plan of this record: a mode switch keeps the previous mode's.
    config_staging(device);
    // Takes the plan that config_staging has just made, so the two calls cannot be swapped.
    prepareOutputArrays(device, &meas_data.stagePlan);
    Device_setLnaGain(device, 0);
    const bool dithering = fn.ifDitherMode != AN_IF_DITHER_OFF;
    if (dithering)
        an_measure_setIFFreqFromDitherTable(device, fn.ifDitherMode, true, true, nullptr, nullptr);
    else
        an_measure_setIFFreqOffset(device, fn.ifFrequencyA, fn.ifFrequencyB, fn.tuneVoltageA, fn.tuneVoltageB);
    an_measure_adjustInputAttenuation(device, FN_STAGE, false, 1.0, fn.compressionBackoff, fn.alg4A != 0);

    DeviceIfLevel io(device, NoiseMode::FN);
    // Comes after the IF and attenuation settings, which affect the level it has to scale; on
    // failure no capture loop is started.
    const AutoscaleResult scaled = fn_autoscale(io, dithering);
    if (scaled.error != 0) {
        printd("   > ERROR: AM noise autoscaling failed (%d)\n", scaled.error);
        return scaled.error;
    }

    CaptureLoopSettings s;
    s.mode = NoiseMode::FN;
    s.ditherMode = fn.ifDitherMode;
    s.averages = p->iterations;
    s.correlations = p->correlations;
    s.fs0 = Device_getFdSamplingFreq(device, 0);
    return noise_captureLoop(device, io, s);
}

void fn_measure_setCenterFreq(DeviceRecord* device, double carrierHz)
{
    an_measure_setCenterFreq(device, carrierHz);
}

void fn_subsampleFdBuffer(DeviceRecord* device, double* re, double* im, int points, int* error)
{
    // Stands in when the caller passes no error pointer; the code is then lost to that caller.
    int ignored = 0;
    noise_subsample(device, re, im, points, error != nullptr ? error : &ignored);
}

void fn_calcOutputArrays(DeviceRecord* device, int ditherMode, int iteration, int correlations, double fs0)
{
    MeasData& m = meas_data;
    const double n = noise_capturesSummed(correlations);
    const bool dithering = ditherMode != AN_IF_DITHER_OFF;
    const double* acc1 = m.accumulators[0];
    const double* acc2 = m.accumulators[1];
    // Without dithering there is only one setting, so the second pair points at the first, x2
    // equals x1 and the minimum changes nothing.
    const double* acc3 = dithering ? m.accumulators[2] : acc1;
    const double* acc4 = dithering ? m.accumulators[3] : acc2;
    for (int i = 0; i < m.pointCount; i++) {
        const double x1 = std::sqrt(acc1[i] * acc1[i] + acc2[i] * acc2[i]);
        const double x2 = std::sqrt(acc3[i] * acc3[i] + acc4[i] * acc4[i]);
        // The smaller magnitude wins point by point, so a spur that appears at only one dither
        // setting is left out of the trace.
        const double main = 10.0 * noise_log10Floored(std::min(x1, x2) / n);
        const double imag = 10.0 * noise_log10Floored(std::min(std::fabs(acc2[i]), std::fabs(acc4[i])) / n);
        m.workTrace1[i] = noise_blend(m.workTrace1[i], iteration, main);
        m.workTrace2[i] = noise_blend(m.workTrace2[i], iteration, imag);
    }
    // A prescaler below 1 counts as 1, as in the phase-noise share.
    const unsigned prescaler = std::max(Device_getPrescaler(device), 1u);
    // For a prescaler of 4 this is 12.04 - 9.03 = 3.01 dB; for 1 it is -9.03 dB.
    const double k = 20.0 * std::log10(double(prescaler)) - 9.03;
    for (int i = 0; i < m.pointCount; i++) {
        // With fs0 at 100 times the offset the first term is 40 dB, so a prescaler of 4 gives
        // 43.01 dB in all. An offset of 0 would divide by zero.
        const double correction = 20.0 * std::log10(fs0 / double(m.offsetGrid[i])) + k;
        // The correction goes only into the output traces. The work traces stay uncorrected,
        // because the next iteration blends into them and would otherwise count it again.
        m.pnTrace[i] = float(double(m.workTrace1[i]) + correction);
        m.imagTrace[i] = float(double(m.workTrace2[i]) + correction);
    }
}

int fn_measure_getSpectrumData(DeviceRecord* device, float** data)
{
    return an_measure_getSpectrumData(device, data);
}

int fn_measure_getSpectrumImagData(DeviceRecord* device, float** data)
{
    return an_measure_getSpectrumImagData(device, data);
}

int fn_measure_getSpectrumPowerData(DeviceRecord* device, float** data)
{
    return an_measure_getSpectrumPowerData(device, data);
}

int fn_measure_getSpectrumFreq(DeviceRecord* device, float** data)
{
    return an_measure_getSpectrumFreq(device, data);
}
