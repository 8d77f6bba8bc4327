/*
 * Holds a built-in table of 13 rows and copies it into a caller's Vanto20gDdsLut2, which the
 * look-up and the print then read. A load must come first, since both trust count. The look-up
 * works only while the rows ascend in frequency.
 */
#include "hw/chips/vanto20g_dds_lut2.h"

#include "core/zrdebug.h"

// Row 3 lies between rows 2 and 4, on the table's step.
const Vanto20gDdsLut2Row DDS_DIV_LUT2_DEFAULT[13] = {
    {10'000'000'000, 33, 800}, {10'660'000'000, 35, 800}, {11'300'000'000, 37, 800}, {11'950'000'000, 39, 800},
    {12'600'000'000, 41, 800}, {13'250'000'000, 42, 800}, {13'700'000'000, 46, 800}, {14'850'000'000, 49, 800},
    {15'830'000'000, 52, 850}, {16'800'000'000, 55, 880}, {17'770'000'000, 58, 900}, {18'740'000'000, 61, 950},
    {19'700'000'000, 65, 990}};

int VANTO20G_DDS_LUT2_loadBuiltin(Vanto20gDdsLut2* table)
{
    printd("VANTO20G_DDS_LUT2_load(): loading built-in LUT\n");
    VANTO20G_DDS_LUT2_loadDefaultLut(table);
    return 0;
}

int VANTO20G_DDS_LUT2_loadDefaultLut(Vanto20gDdsLut2* table)
{
    constexpr int n = int(sizeof DDS_DIV_LUT2_DEFAULT / sizeof DDS_DIV_LUT2_DEFAULT[0]);
    printd("lut length is: %i\n", n);
    for (int i = 0; i < n; i++) {
        table->rows[i] = DDS_DIV_LUT2_DEFAULT[i];
        printd("Freq is: %lli  Div is: %i  Res is: %i\n", (long long)table->rows[i].frequency,
               int(table->rows[i].divider), int(table->rows[i].resolution));
    }
    table->count = uint32_t(n);
    return 0;
}

uint32_t VANTO20G_DDS_LUT2_getDivider(const Vanto20gDdsLut2* table, uint64_t hz)
{
    uint32_t result = 0;
    for (uint32_t bit = 1u << 5; bit != 0; bit >>= 1) {
        const uint32_t candidate = result | bit;
        if (candidate < table->count && table->rows[candidate].frequency <= hz)
            result = candidate;
    }
    return result;
}

void VANTO20G_DDS_LUT2_print(const Vanto20gDdsLut2* table)
{
    for (uint32_t i = 0; i < table->count && i < uint32_t(VANTO20G_DDS_LUT2_ROWS); i++)
        printd("%lld, %u\n", (long long)table->rows[i].frequency, table->rows[i].divider);
}
