// The target's ABI as the firmware relies on it: 32-bit ARM (ARMv5TE, soft
// float, Linux EABI). Built only in the target build (preset armel) and run
// under the emulator; the host build has other widths.
//
// Records whose size a peer relies on (a kernel-driver request, a file or
// wire format) get their static_assert here, next to the facts below, added
// by the owner of the record when it lands (the finder answer, further
// ioctl records). A record holding a pointer has its stated size
// only here; the host may be wider.
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <type_traits>

#include "core/zrfreq.h"
#include "core/zrtypes.h"
#include "kmod/zrko_ioctl.h"

// ---- widths and layout
static_assert(std::is_unsigned_v<char>, "the target's char is unsigned");
static_assert(CHAR_BIT == 8);
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long long) == 8);
static_assert(sizeof(long) == 4, "long is 32 bits on the target: use int64_t for anything wider");
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4 && sizeof(uintptr_t) == 4);
static_assert(sizeof(long double) == 8 && LDBL_MANT_DIG == DBL_MANT_DIG,
              "long double is the same as double on the target");
// The EABI aligns 64-bit members on 8 bytes (the old ARM ABI and i386 do not).
static_assert(alignof(int64_t) == 8 && alignof(double) == 8);
// Linux EABI enums are full words, not the smallest type that fits.
enum TargetAbiEnum { TargetAbiEnumA };
static_assert(sizeof(TargetAbiEnum) == 4);
static_assert(sizeof(wchar_t) == 4);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
// The target's C library has 32-bit times and file offsets.
static_assert(sizeof(time_t) == 4 && sizeof(off_t) == 4);

// ---- records of the firmware
static_assert(sizeof(ZrAbsTime) == 8 && sizeof(ZrTime) == 8);
static_assert(sizeof(ZrFrequency) == 16 && alignof(ZrFrequency) == 8);
// The kernel driver's requests, as its ioctl handler reads them.
static_assert(sizeof(ZrkoTransfer) == 20);
static_assert(sizeof(ZrkoTimerRequest) == 36);
static_assert(sizeof(ZrkoTimerWrite) == 12);
static_assert(sizeof(ZrkoCaptureRecord) == 12);

namespace {

TEST(TargetAbi, CharIsUnsigned)
{
    const char bytes[] = "\xe9\x80";
    EXPECT_EQ(int(bytes[0]), 0xe9);
    EXPECT_GT(bytes[1], 0);
    std::string s = "\xff";
    EXPECT_EQ(s[0] + 1, 0x100);
}

// Conversions through long stop at 32 bits: a frequency in Hz or a 64-bit
// count must go through the long long forms.
TEST(TargetAbi, LongConversionsAre32Bit)
{
    errno = 0;
    EXPECT_EQ(strtol("50000000000", nullptr, 10), LONG_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(LONG_MAX, 2147483647L);
    errno = 0;
    EXPECT_EQ(strtoll("50000000000", nullptr, 10), 50000000000LL);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(strtoul("-1", nullptr, 10), 4294967295UL);

    volatile double hz = 5e10;
    EXPECT_EQ(llround(hz), 50000000000LL);

    char text[32];
    snprintf(text, sizeof text, "%ld %lu", LONG_MIN, ULONG_MAX);
    EXPECT_STREQ(text, "-2147483648 4294967295");
    EXPECT_EQ(std::to_string(size_t(-1)), "4294967295");
}

// long double is double: no extra precision to lean on.
TEST(TargetAbi, LongDoubleIs64Bit)
{
    volatile long double one = 1.0L;
    volatile long double tiny = 1e-17L;
    EXPECT_EQ(one + tiny, one);
    EXPECT_EQ(strtold("0.1", nullptr), static_cast<long double>(0.1));
    char text[40];
    snprintf(text, sizeof text, "%.20Lg", static_cast<long double>(0.1));
    EXPECT_STREQ(text, "0.10000000000000000555");
}

// Soft float keeps no exception flags: overflow or NaN must be found by
// looking at the value, never with fetestexcept.
TEST(TargetAbi, NoFloatingPointExceptionFlags)
{
    volatile double zero = 0.0;
    feclearexcept(FE_ALL_EXCEPT);
    volatile double nan = zero / zero;
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(fetestexcept(FE_INVALID), 0);
}

// Flags polled from real-time code are at most 32 bits: those are lock-free
// on the target (through the kernel's compare-and-swap helper); 64-bit
// atomics work but take libatomic's lock.
TEST(TargetAbi, OnlyWordAtomicsAreLockFree)
{
    std::atomic<bool> flag{false};
    std::atomic<uint32_t> word{0};
    EXPECT_TRUE(flag.is_lock_free());
    EXPECT_TRUE(word.is_lock_free());
    word.fetch_add(3);
    uint32_t expected = 3;
    EXPECT_TRUE(word.compare_exchange_strong(expected, 7));
    EXPECT_EQ(word.load(), 7u);

    std::atomic<int64_t> wide{int64_t(1) << 40};
    EXPECT_FALSE(wide.is_lock_free());
    wide.fetch_add(1);
    EXPECT_EQ(wide.load(), (int64_t(1) << 40) + 1);
}

}  // namespace
