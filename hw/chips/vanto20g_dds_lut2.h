// The DDS divider table of the 20 GHz signal source: rows of frequency,
// divider and resolution in ascending frequency; a look-up finds the last
// row at or below a frequency. The built-in table is the only source.
#pragma once

#include <cstdint>

struct Vanto20gDdsLut2Row {
    uint64_t frequency;  // Hz
    uint32_t divider;
    uint32_t resolution;
};

constexpr int VANTO20G_DDS_LUT2_ROWS = 64;  // the search reaches 64 rows

struct Vanto20gDdsLut2 {
    uint32_t count;
    Vanto20gDdsLut2Row rows[VANTO20G_DDS_LUT2_ROWS];
};

// The built-in rows.
extern const Vanto20gDdsLut2Row DDS_DIV_LUT2_DEFAULT[13];

int VANTO20G_DDS_LUT2_loadBuiltin(Vanto20gDdsLut2* table);
int VANTO20G_DDS_LUT2_loadDefaultLut(Vanto20gDdsLut2* table);
// Index of the last row whose frequency is not above hz; 0 when none is.
uint32_t VANTO20G_DDS_LUT2_getDivider(const Vanto20gDdsLut2* table, uint64_t hz);
void VANTO20G_DDS_LUT2_print(const Vanto20gDdsLut2* table);
