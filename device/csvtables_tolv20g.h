// The reader of the analyser's calibration file: ";"-separated rows in
// numbered regions, each region filling one part of the calibration block.
//
// Rows are what one fgets of 32,768 bytes returns (a longer line goes on as
// a further row). Cells are the non-empty ";" tokens of a row, the last one
// keeping the line end; values are read with strtod and rounded to float
// precision, counts and dates with strtol. Every count and index from the
// file is checked against the block's capacities before anything is stored.
// The reader holds the calibration mutex for the whole reset-and-read, and
// its row buffers are static.
#pragma once

#include <cstdio>

#include "device/calibration_tolv.h"

// Region codes, in the order the reader tests them.
enum TolvCalibrationRegion : int {
    CAL_REGION_SINGLE = 33001,
    CAL_REGION_CREATION_DATE = 33003,
    CAL_REGION_SENSITIVITY = 33008,
    CAL_REGION_POWER = 33002,
    CAL_REGION_POWER_MULTI_HEADER = 33100,
    CAL_REGION_POWER_MULTI_D1 = 33110,
    CAL_REGION_POWER_MULTI_D2 = 33120,
    CAL_REGION_POWER_MULTI_D3 = 33130,
    CAL_REGION_POWER_MULTI_D4 = 33140,
    CAL_REGION_SPECTRUM_RF = 33301,
    CAL_REGION_GAIN = 33000,
    CAL_REGION_GAIN_MULTI_1GNO = 33201,
    CAL_REGION_GAIN_MULTI_3G = 33202,
    CAL_REGION_GAIN_MULTI_1GPRE = 33203,
    CAL_REGION_SUPPLY = 33004,
};

// Resets calibration, then fills it from the file. 0 when it stopped at the
// end of the file, 1 before (a read error, or a row that ends before its
// first separator), -100 when the file cannot be opened.
int Csvtables_TOLV20G_Csv2Cal(DeviceRecord* device, TolvCalibration* calibration, const char* path);
// The same, and the number of regions it knew (row 0 of a known code).
int Csvtables_TOLV20G_read(DeviceRecord* device, TolvCalibration* calibration, const char* path, int* regionsKnown);

// The older reader: lists the region markers, stores nothing. 0, 1 or -100.
int Csvtables_TOLV_Csv2Cal(TolvCalibration* calibration, const char* path);

// The digits of the row's first cell (non-digits skipped); 0 for none, -1
// for a row that ends before any separator (end of file), and an unknown
// code for more than nine digits. Stored in *code when nonzero.
int extractRegion(const char* row, int* code);

// The region readers. row is the region's row 0 (the reader's buffer); the
// readers that take the file read their further rows from it.
int extractTOLVSingleCalibration(DeviceRecord* device, const char* row, TolvCalibration* calibration);
int extractTOLVCreationDate(DeviceRecord* device, const char* row, TolvCalibration* calibration);
int extractTOLVSensitivityCalibration(DeviceRecord* device, const char* row, TolvCalibration* calibration);
int extractTOLVPowerCalibration(FILE* file, char* row, TolvCalibration* calibration);
int extractTOLVPowerHeader(FILE* file, char* row, TolvCalibration* calibration);
int extractTOLVPowerMultiCalibration(FILE* file, char* row, TolvCalibration* calibration, int detector);
int extractTOLVSpectrumRFCalibration(FILE* file, char* row, TolvCalibration* calibration);
// The gain reader asks the device for its default stage count (a header
// that gives 0 lines).
int extractTOLVGainCalibration(DeviceRecord* device, FILE* file, char* row, TolvCalibration* calibration);
// set: 0 1GNO, 1 3G, 2 1GPRE.
int extractTOLVMultiGainCalibration(FILE* file, char* row, TolvCalibration* calibration, int set);
// Rows 0 to 11 of the SUPPLY region; 0, or -200 for a dropped row.
int extractTolvDutSupplyCalibration(char* row, int rowWithinRegion, TolvCalibration* calibration);

// board 0 A, 1 B; range 0 10 MHz, 1 100 MHz, 2 1000 MHz. Board A ends
// selected.
void setSensitivity(DeviceRecord* device, int board, int range, float value);

// The SUPPLY rows' splitter: a cell starts after any run of blanks and ";",
// ends at the next blank or ";" (overwritten with a NUL), and the next cell
// starts after the first ";" from this cell's start. 0 and the cell, or -1
// when none is left.
int csvtables_getCell(char** cell, char** next);
// Skips the blanks and ";" before *cell and ends it at the next one.
void csvtables_stripCell(char** cell);
