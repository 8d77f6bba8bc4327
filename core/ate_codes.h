// Measurement result codes and the test-set item, shared by the SCPI engine
// (its error formatter and the test-set list parser) and the measurement
// engine, so that neither has to link the other.
#pragma once

#include <cstdint>

// A measurement failure is the SCPI error -200 with a sub-code n in bits 16
// to 27: -(n x 65536 + 200).
constexpr int32_t ateErrorCode(int32_t n)
{
    return -(n * 65536 + 200);
}

enum AteErrorCode : int32_t {
    ATE_ERR_NO_MEASUREMENT_RUNNING = ateErrorCode(1),
    ATE_ERR_NO_SIGNAL = ateErrorCode(2),
    ATE_ERR_NO_VALID_BEAT = ateErrorCode(3),
    ATE_ERR_LOCK_FAILED = ateErrorCode(4),
    ATE_ERR_MEASUREMENT_FAILED = ateErrorCode(5),
    ATE_ERR_TIMEOUT = ateErrorCode(6),
};

struct AteErrorString {
    int code;
    const char* text;
};

// The texts of the codes above, ended by {0, NULL}.
extern const AteErrorString ateerr_strings[];

// Sub-code n of a code (bits 16 to 27 of its negation); 0 for an ordinary
// SCPI error.
int ateerr_subCode(int code);
// Text of a measurement code; NULL when the table has none.
const char* ateerr_text(int code);

// One item of a test-set list: what a measurement reports (code) and, for
// code 0, at which offset.
struct AteTestSetItem {
    int code;
    double value;
};
static_assert(sizeof(AteTestSetItem) == 16, "the list parser and the engine copy items as 16-byte records");

enum AteTestSetCode : int {
    ATE_TESTSET_SPOT = 0,  // value: the offset in Hz
    ATE_TESTSET_FREQUENCY = 1,
    ATE_TESTSET_POWER = 2,
    ATE_TESTSET_JITTER = 3,
    ATE_TESTSET_INTEGRAL = 4,
    ATE_TESTSET_RESIDUAL_PM = 5,  // "D"
    ATE_TESTSET_RMS_PHASE = 6,    // "R"
    ATE_TESTSET_RESIDUAL_FM = 7,  // "M"
    ATE_TESTSET_END = 8,
};
