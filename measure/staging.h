// The decade stage plan: which offsets each digitiser stage covers, its
// FFT size and how many cross-correlations it accumulates, built from the
// active record's minimum offset and correlations and sent to the digitiser;
// and the offset and correlation setters that rebuild it.
//
// The plan lives in meas_data.stagePlan and on the board. It is rebuilt by
// config_reset and by a setter of the active mode only; a mode switch keeps
// the last plan, so each measurement that needs a current plan rebuilds it
// at its start. A running measurement re-reads stageCount and
// stagingFactor while the executor may restage: both are written with
// relaxed atomic stores and read with staging_stageCount/staging_factor.
// config_staging publishes the whole plan with relaxed stores
// (staging_copy); a reader beside a restage reads with relaxed loads
// (staging_stageLow, staging_copy), and may see stages of both plans.
#pragma once

#include "measure/meas_records.h"

struct DeviceRecord;

// The digitiser's sample rate of each stage (Hz), stage 0 the widest.
inline constexpr double STAGE_SAMPLE_RATE[MEAS_MAX_STAGES] = {250e6, 12.5e6, 1.25e6, 125e3, 12.5e3,
                                                              1250.0, 125.0, 12.5,   1.25};

// ---- the two plans as pure functions of (minimum offset, correlations)
// Digitisers of nine stages. A minimum below the last stage's threshold
// (0.01 Hz, also zero, negative or NaN) makes stage 8 the last stage, down
// to that minimum.
void staging_planNineStages(StagePlan* plan, double offsetMin, int correlations);
// Digitisers of eight stages; stageSampleRate is left as it is.
void staging_planEightStages(StagePlan* plan, double offsetMin, int correlations);

int staging_stageCount(const StagePlan* plan);
int staging_factor(const StagePlan* plan);
// Every field copied with relaxed loads and stores: config_staging builds
// the plan aside and publishes it so; a reader beside a running restage
// takes its snapshot so.
void staging_copy(StagePlan* to, const StagePlan* from);
// A stage's lower limit, read with a relaxed load.
double staging_stageLow(const StagePlan* plan, int stage);

// ---- the plan of the active record
// Builds the plan (nine or eight stages, by Device_getFdStagesMax) and
// sends it: the stage count, per stage its correlations and FFT size, then
// the channel mode of the active measurement method. Returns 0.
int config_staging(DeviceRecord* device);
// The nine-stage plan of the active record, with its debug lines.
void getStaging_9stages(DeviceRecord* device, StagePlan* plan);
// The eight-stage plan of the active record.
void getStaging(StagePlan* plan);

// ---- setters: each stores into its mode's record (an offset also marks
// the grid stale) and restages only while its mode is active (PN: PN or
// INTN). PN and VCO store what they are given; AN, FN and BN clamp the
// minimum to [0.01, the family's maximum of the minimum] and the maximum
// to [0.1, 40 MHz]. Return 0.
int configPN_setOffsetMin(DeviceRecord* device, double hz);
int configPN_setOffsetMax(DeviceRecord* device, double hz);
int configPN_setCorrelations(DeviceRecord* device, int correlations);
int configVCO_setOffsetMin(DeviceRecord* device, double hz);
int configVCO_setOffsetMax(DeviceRecord* device, double hz);
int configVCO_setCorrelations(DeviceRecord* device, int correlations);
int configAN_setOffsetMin(DeviceRecord* device, double hz);
int configAN_setOffsetMax(DeviceRecord* device, double hz);
int configAN_setCorrelations(DeviceRecord* device, int correlations);
int configFN_setOffsetMin(DeviceRecord* device, double hz);
int configFN_setOffsetMax(DeviceRecord* device, double hz);
int configFN_setCorrelations(DeviceRecord* device, int correlations);
int configBN_setOffsetMin(DeviceRecord* device, double hz);
int configBN_setOffsetMax(DeviceRecord* device, double hz);
int configBN_setCorrelations(DeviceRecord* device, int correlations);
