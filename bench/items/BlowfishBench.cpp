/*
 * Compares our Blowfish with OpenSSL's in two parts: enciphering a 16 KiB buffer block by block
 * with a ready key, and preparing the key alone. The bulk pairs set the key up before the loop, so
 * the two costs stay apart. The define has to precede the OpenSSL include to silence its
 * deprecation warnings.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "items/Blowfish.h"

// Each figure runs beside OpenSSL's Blowfish in the same process; compare the
// bytes_per_second (or time) columns for the ratio.
namespace {

// A multiple of the 8-byte block, 2048 blocks, so neither side has to pad.
constexpr std::size_t kBuffer = 16 * 1024;
// The array holds 17 bytes with the closing zero; the calls pass 16 to leave that one out.
const std::uint8_t kBlowfishKey[] = "benchmark key 16";

void BM_Ecb16KiB_Ours(benchmark::State& state)
{
    BlowfishState bf;
    BlowfishInitKey(bf, kBlowfishKey, 16);
    std::vector<std::uint8_t> buffer(kBuffer, 0x5A);
    for (auto _ : state) {
        // Works in place, so each pass enciphers the output of the one before. DoNotOptimize then
        // keeps the compiler from dropping the work as unused.
        BlowfishCryptBufferInPlace(bf, buffer.data(), std::uint32_t(buffer.size()), true);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBuffer));
}
BENCHMARK(BM_Ecb16KiB_Ours);

void BM_Ecb16KiB_OpenSsl(benchmark::State& state)
{
    BF_KEY key;
    BF_set_key(&key, 16, kBlowfishKey);
    std::vector<std::uint8_t> buffer(kBuffer, 0x5A);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBuffer; i += 8)
            BF_ecb_encrypt(buffer.data() + i, buffer.data() + i, &key, BF_ENCRYPT);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBuffer));
}
BENCHMARK(BM_Ecb16KiB_OpenSsl);

void BM_KeySchedule_Ours(benchmark::State& state)
{
    BlowfishState bf;
    for (auto _ : state) {
        BlowfishInitKey(bf, kBlowfishKey, 16);
        // Reading one word of the finished schedule makes the result count as used.
        benchmark::DoNotOptimize(bf.P[0]);
    }
}
BENCHMARK(BM_KeySchedule_Ours);

void BM_KeySchedule_OpenSsl(benchmark::State& state)
{
    BF_KEY key;
    for (auto _ : state) {
        BF_set_key(&key, 16, kBlowfishKey);
        benchmark::DoNotOptimize(key.P[0]);
    }
}
BENCHMARK(BM_KeySchedule_OpenSsl);

} // namespace
