// Board-4 synthesiser path configuration: the 56-bit control register's
// setters made from the rows of tolv_is4_paths.def, the process-wide path
// state they record, the PFD dividers, the LF and HF output attenuators
// and the reset pulse.
#include <cmath>
#include <initializer_list>

#include "core/zrstuff.h"
#include "device/device_ioupdate.h"
#include "hw/analyser/tolv_is4.h"

// These globals record what the setters last asked for, for whichever board was written last. They
// change even when a chip has no address and gets nothing.
int32_t TOLV_IS_4_selectedHFFilter = 0;
uint8_t TOLV_IS_4_selectedVCO_HF = 0;
uint8_t TOLV_IS_4_selectedVCO_LF = 0;
uint8_t TOLV_IS_4_selectedDDS_LF = 0;
uint8_t TOLV_IS_4_PFDAmplifierEnabled = 0;
int32_t TOLV_IS_4_selectedPFD = 0;
int32_t TOLV_IS_4_vcoTuneSource = 0;
int32_t TOLV_IS_4_referenceSelection = 0;
uint8_t TOLV_IS_OCXO100MEnabled = 0;
uint8_t TOLV_IS_OCXO100MAuxEnabled = 0;
uint8_t TOLV_IS_OCXO100MOutEnabled = 0;
uint8_t TOLV_IS_OCXO10MEnabled = 0;
double TOLV_IS_4_lfdat_attenuation_db = 0.0;
uint8_t TOLV_IS_4_lfAmpEnabled = 0;
uint8_t TOLV_IS_4_hfAmpEnabled = 0;
uint8_t TOLV_IS_4_vcoMuted = 0;
uint8_t TOLV_IS_4_vcoReferenceEnabled = 0;
uint8_t TOLV_IS_4_vcoPFDEnabled = 0;
// Both dividers start at 1 because divider() never yields 0.
uint8_t TOLV_IS_4_pfdDivVCO = 1;
uint8_t TOLV_IS_4_pfdDivRef = 1;

namespace {
constexpr uint32_t WAIT_1S = 1'000'000;
constexpr uint32_t N_LOW = 33;  // VCO-side divider, value bit 0 lowest
constexpr uint32_t R_LOW = 41;  // reference-side divider, value bit 6 lowest

using Setter = int (*)(SynthBoard4State*);

// One row of the table: its nested setters, its bits; the caller writes
// the variables and applies.
void pathRow(SynthBoard4State* s, std::initializer_list<Setter> nested, std::initializer_list<uint32_t> set,
             std::initializer_list<uint32_t> cleared)
{
    // Nested setters run first, so this row's own bits win over theirs where they overlap. Within
    // a row the cleared list comes last, so a bit in both lists ends cleared.
    for (Setter f : nested)
        f(s);
    for (uint32_t b : set)
        is4_set(s, b);
    for (uint32_t b : cleared)
        is4_clear(s, b);
}

// Fits a request into the seven divider bits: 0 becomes 1, and 128 to 255 become 127.
uint8_t divider(uint8_t value)
{
    return value == 0 ? 1 : (value & 0x80) ? 127 : value;
}

// Steps of 0.5 dB, held to the attenuators' 63.
uint32_t steps(double db)
{
    // Truncates rather than rounds: 10.3 dB gives 20.6, so 20 steps or 10 dB. The limits are
    // tested while the value is still a double, so 40 dB gives 63 steps (31.5 dB) and negatives
    // give 0.
    const double twice = std::trunc(2.0 * db);
    return twice <= 0.0 ? 0u : twice >= 63.0 ? 63u : uint32_t(twice);
}
}  // namespace

// Turns a row's parenthesised list into a braced one, so (a, b) passes through IS4_PATH as one
// argument and expands to {a, b}.
#define IS4_LIST(...) {__VA_ARGS__}
#define IS4_PATH(name, nested, set, cleared, vars)                         \
    int name(SynthBoard4State* s)                                          \
    {                                                                      \
        pathRow(s, IS4_LIST nested, IS4_LIST set, IS4_LIST cleared);       \
        (void)(vars);                                                      \
        return TOLV_IS_4_applyPreset(s);                                   \
    }
#define IS4_QUERY(name, expression) \
    int name(void)                  \
    {                               \
        return (expression) ? 1 : 0; \
    }
#include "hw/analyser/tolv_is4_paths.def"
#undef IS4_QUERY
#undef IS4_PATH
#undef IS4_LIST

void is4_set(SynthBoard4State* s, uint32_t bit)
{
    SRI_presetSetBit(&s->shiftRegister, bit);
}

void is4_clear(SynthBoard4State* s, uint32_t bit)
{
    SRI_presetClearBit(&s->shiftRegister, bit);
}

int TOLV_IS_4_applyPreset(SynthBoard4State* s)
{
    // Without a chip address only the transfer is skipped; the IO update still goes out and the
    // result is still 0.
    if (is4_addressed(s->shiftRegister.slave))
        SRI_applyPreset(&s->shiftRegister);
    Device_ioupdate();
    return 0;
}

int TOLV_IS_4_setPFDDivider(SynthBoard4State* s, uint8_t n, uint8_t r)
{
    n = divider(n);
    r = divider(r);
    // The two fields run in opposite directions: n = 3 sets bits 33 and 34, while r = 2 sets bit
    // 46, since r's bit 0 lands on 47. Bit 40 between them is left alone.
    for (uint32_t k = 0; k < 7; ++k) {
        SRI_presetBitValue(&s->shiftRegister, N_LOW + k, (n >> k) & 1);
        SRI_presetBitValue(&s->shiftRegister, R_LOW + k, (r >> (6 - k)) & 1);
    }
    // The corrected values are recorded, so the getters return 1 after a request for 0.
    TOLV_IS_4_pfdDivVCO = n;
    TOLV_IS_4_pfdDivRef = r;
    return TOLV_IS_4_applyPreset(s);
}

uint8_t TOLV_IS_4_getPFDDividerVCO(void)
{
    return TOLV_IS_4_pfdDivVCO;
}

uint8_t TOLV_IS_4_getPFDDividerREF(void)
{
    return TOLV_IS_4_pfdDivRef;
}

int TOLV_IS_4_pulseReset(SynthBoard4State* s)
{
    if (is4_addressed(s->shiftRegister.slave))
        SRI_setBit(&s->shiftRegister, 17);
    Device_ioupdate();
    // Blocks the caller for a full second with bit 17 set, even when no chip is addressed.
    zrstuff_delay_us_spi(WAIT_1S);
    if (is4_addressed(s->shiftRegister.slave))
        SRI_clearBit(&s->shiftRegister, 17);
    return 0;
}

int TOLV_IS_4_setLFDatt(SynthBoard4State* s, double db)
{
    // The request is kept as given, so the getter returns it without the rounding and limit that
    // steps() applies.
    TOLV_IS_4_lfdat_attenuation_db = db;
    if (is4_addressed(s->lfAttenuator.slave))
        DAT31_setAttenuation(&s->lfAttenuator, steps(db));
    return 0;
}

double TOLV_IS_4_getLFDatt(SynthBoard4State*)
{
    return TOLV_IS_4_lfdat_attenuation_db;
}

int TOLV_IS_4_setHFDatt(SynthBoard4State* s, double db)
{
    if (!is4_addressed(s->hfAttenuator.slave))
        return 0;
    return ADRF57X0_setAttenuation(&s->hfAttenuator, steps(db));
}

double TOLV_IS_4_getHFDatt(SynthBoard4State* s)
{
    // The driver counts in the same half-dB steps that steps() produces, so 20 reads back as 10
    // dB.
    return ADRF57X0_getAttenuation(&s->hfAttenuator) * 0.5;
}
