// Checks latte::sixDecimals against fmt's "{:.6f}" of the single widened to
// double, and its `exact` against reading that text back, for every 32-bit
// pattern (about ten minutes on six threads) or every STRIDE-th one:
//   float-text-check [STRIDE [THREADS]]
// Prints the patterns checked and the first mismatches; exits 1 on any.
#include "latte/float_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Worker threads share out the bit patterns and pass each to this check, which builds the
// reference text and exactness and compares both with latte's result. The text is left in
// `expected`, which the worker reuses for its next pattern and prints on a mismatch. Totals meet
// in atomics that main reads after joining.
bool matches(uint32_t bits, std::string& expected)
{
    const double value = double(std::bit_cast<float>(bits));
    expected = fmt::format("{:.6f}", value);
    float readBack = 0;
    const auto [end, error] = std::from_chars(expected.data(), expected.data() + expected.size(), readBack);
    // "inf" also parses back to the same bits, so finiteness is tested separately. Comparing bits
    // keeps -0 apart from 0; 1e-7 prints as "0.000000", reads back as 0 and is not exact.
    const bool exact = std::isfinite(value) && error == std::errc() && end == expected.data() + expected.size() &&
                       std::bit_cast<uint32_t>(readBack) == bits;
    const latte::SixDecimals made = latte::sixDecimals(bits);
    return made.text() == expected && made.exact == exact;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    const unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : 6;
    if (stride == 0 || threads == 0)
    {
        std::printf("Usage: float-text-check [STRIDE [THREADS]]\n");
        return 1;
    }
    constexpr uint64_t patterns = uint64_t(1) << 32;
    std::atomic<uint64_t> checked{0};
    std::atomic<uint64_t> mismatches{0};
    std::mutex print;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                std::string expected;
                uint64_t count = 0;
                // Threads interleave without overlap: with stride 3 and 2 threads, thread 1 takes
                // 3, 9, 15. The 64-bit counter can pass the last pattern, where a 32-bit one would
                // wrap and never end.
                for (uint64_t bits = uint64_t(t) * stride; bits < patterns; bits += uint64_t(threads) * stride)
                {
                    ++count;
                    // The counter moves only on a mismatch and keeps counting after the first 20,
                    // which alone are printed.
                    if (!matches(uint32_t(bits), expected) && mismatches++ < 20)
                    {
                        const latte::SixDecimals made = latte::sixDecimals(uint32_t(bits));
                        const std::lock_guard lock(print);
                        std::printf("0x%08x: fmt \"%s\", made \"%.*s\" exact %d\n", unsigned(bits), expected.c_str(),
                                    int(made.size), made.chars.data(), int(made.exact));
                    }
                }
                // Added once per thread, so the loop does not contend for the shared counter.
                checked += count;
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    std::printf("%llu patterns checked, %llu mismatches\n", static_cast<unsigned long long>(checked.load()),
                static_cast<unsigned long long>(mismatches.load()));
    return mismatches == 0 ? 0 : 1;
}
