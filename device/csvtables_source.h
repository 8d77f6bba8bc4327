// The two text formats of the signal-source calibration record: the native
// table (regions with codes; modes 0, 1 and 2) and the table of an EMC test
// system. Both hold decimal integers separated by ";".
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/source_calibration.h"

// Rows are read through a buffer of this size.
constexpr size_t CSVTABLES_ROW_SIZE = 32768;

// Region codes of the native table.
enum CsvtablesRegion : int {
    CSV_REGION_MAIN = 32512,
    CSV_REGION_PE_STAGES = 32513,
    CSV_REGION_ALC_ATT = 32514,
    CSV_REGION_ALC_MARGIN = 32515,
    CSV_REGION_AM = 32516,
    CSV_REGION_GAIN_STAGES = 32550,
    CSV_REGION_ALC_ATT_PER_ZONE = 32551,
    CSV_REGION_MIN_ATTOUT = 32552,
    CSV_REGION_ALC_MARGIN_SUPPORT = 32554,
    CSV_REGION_SECOND_TABLE = 32555,
    CSV_REGION_ACCEPTED = 32600,
    CSV_REGION_OPTION = 32999,
};

// One cell from the cursor to the next ";", line end or end of text (the
// separator is overwritten), as strtoll reads it in base 10; an empty cell
// is 0, trailing characters set *status to -1. At a line end the cursor
// becomes NULL, at the end of the text *status becomes 1. False, without a
// cell, when the cursor is NULL or *status is already nonzero.
bool Csvtables_CsvCellToInt(char** cursor, int64_t* value, int* status);
// True for a NULL or empty row (*status = 1) and for one that starts with a
// line end (*status = 2).
bool Csvtables_CsvIsemptyrow(const char* row, int* status);

// Native table. Mode 0: every region with its code; mode 1: the main table
// and the power-extension stages from stage 4 on; mode 2: those stages only
// (into the record as it is). 0, or the error of the first bad row with
// both point counts 0 (-100: no file, or a row after a blank row).
int Csvtables_Csv2Cal(SourceCalibration* cal, const char* path, int mode);
int Csvtables_Cal2Csv(const SourceCalibration* cal, const char* path, int mode);

// EMC test system's table: frequencies, external attenuation, AM, the main
// table (step attenuation A and ALC setpoint per power point).
int Csvtables_EmtestCsv2Cal(SourceCalibration* cal, const char* path);
int Csvtables_EmtestCal2Csv(const SourceCalibration* cal, const char* path);
