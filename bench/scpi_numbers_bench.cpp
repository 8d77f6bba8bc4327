// Cost of the number conversions of the exact decimal path and of the
// answer formatters, and of splitting a 1,024-byte list of frequencies.
#include <cstring>
#include <string>

#include "bench/scpi_bench_heap.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_convert.h"

namespace {
// The parsers cut their text in place: each iteration works on a copy.
template <typename Parse>
void parse(benchmark::State& state, const char* input, Parse body)
{
    // The input must fit 63 characters and its terminator, as strcpy does not check. The
    // fixed-size copy in the loop is timed as well and adds the same small cost to each
    // conversion.
    char original[64];
    char text[64];
    strcpy(original, input);
    scpi_bench::countingHeap(state, [&] {
        memcpy(text, original, sizeof text);
        benchmark::DoNotOptimize(body(text));
    });
}

void BM_Str2Double(benchmark::State& state)
{
    double d = 0;
    parse(state, "12.5", [&](char* t) { return scpi_str2double(t, &d); });
}

void BM_Str2Freq(benchmark::State& state)
{
    ZrFrequency f{};
    // These 19 significant digits are more than a double can hold, so the text exercises the
    // fraction below one hertz.
    parse(state, "1.000000000123456789 GHz", [&](char* t) { return scpi_str2zr_freq(t, &f); });
}

void BM_Str2Pow(benchmark::State& state)
{
    ZrPower p = 0;
    parse(state, "-10 dBuV", [&](char* t) { return scpi_str2zr_pow(t, &p, 0); });
}

void BM_Str2Int(benchmark::State& state)
{
    int32_t i = 0;
    // Half above the largest int32_t: rounding up would give 2147483648, which no longer fits, so
    // this is the edge of the range.
    parse(state, "2147483647.5", [&](char* t) { return scpi_str2int(t, &i); });
}

void BM_Freq2Str(benchmark::State& state)
{
    // The second member counts in units of 2^-64: this one is about 0.123456789, so the value is
    // the one BM_Str2Freq parses.
    ZrFrequency f{1000000000, 0x1f9add3739635f00u};
    char buf[64];
    size_t len = 0;
    scpi_bench::countingHeap(state, [&] { benchmark::DoNotOptimize(scpi_zr_freq2str(&f, buf, sizeof buf, &len)); });
}

void BM_Double2Str(benchmark::State& state)
{
    double d = 1234.5678;
    char buf[64];
    size_t len = 0;
    scpi_bench::countingHeap(state, [&] {
        benchmark::DoNotOptimize(scpi_double2str(d, buf, sizeof buf, &len));
    });
}

// About 1,024 bytes of "n.nnnnnn MHz," items, split and converted.
std::string frequencyList()
{
    std::string list;
    // Each item has 15 characters, as in "100.123456 MHz,", so the loop stops after 68 items at
    // 1,020 characters. The resize then only pads with 4 blanks and cuts no item.
    for (int i = 0; list.size() < 1010; ++i)
        list += std::to_string(100 + i) + ".123456 MHz,";
    list.resize(1024, ' ');
    return list;
}

void BM_FrequencyList(benchmark::State& state)
{
    const std::string original = frequencyList();
    static char text[1025];
    int items = 0;
    scpi_bench::countingHeap(state, [&] {
        // The extra byte is the string's terminator, for which text has its 1,025th place.
        memcpy(text, original.data(), original.size() + 1);
        // Counted anew each time, so the counter shows the items of one pass: 68 when all of them
        // convert.
        items = 0;
        char* rest = text;
        char* param = nullptr;
        ZrFrequency f{};
        // rest is both input and output, so each call goes on where the last one stopped; a null
        // rest or a result of 0 or less ends the list. Empty parameters are passed over
        // unconverted.
        while (rest && scpi_getNextParameter(rest, &param, &rest, 0) > 0) {
            if (*param && scpi_str2zr_freq(param, &f) == 0)
                ++items;
        }
        benchmark::DoNotOptimize(f);
    });
    state.counters["items"] = double(items);
}
}  // namespace

BENCHMARK(BM_Str2Double);
BENCHMARK(BM_Str2Freq);
BENCHMARK(BM_Str2Pow);
BENCHMARK(BM_Str2Int);
BENCHMARK(BM_Freq2Str);
BENCHMARK(BM_Double2Str);
BENCHMARK(BM_FrequencyList);
