/*
 * Four timings pass over one shared list of texts, in two pairs: the first pair stops at the raw
 * bytes, the second goes on to wide text. Each fetches the list before its timed loop, so building
 * it is not measured. The first fetch also installs the bench password, so it has to come before
 * the key store is asked for a cipher.
 */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <random>
#include <vector>

#include "items/CipherKeyStore.h"
#include "items/UserBytes.h"
#include "platform/TextConversion.h"

// Reading item texts through their buffers against deciphering the same bytes
// with a ready cipher: the difference is the key store's cost per read.
namespace {

constexpr std::size_t kTexts = 100000;

const std::vector<UserBytes>& Texts()
{
    static const std::vector<UserBytes> texts = [] {
        InstallBenchPassword();
        std::mt19937 gen(42);
        std::vector<UserBytes> out(kTexts);
        for (auto& bytes : out) {
            // A remainder of 0 to 23 gives lengths of 8 to 31 letters; the fixed seed repeats the
            // same texts in every run.
            std::string text(8 + gen() % 24, 'a');
            for (auto& c : text)
                c = char('a' + gen() % 26);
            (void)bytes.SetRaw(text);
        }
        return out;
    }();
    return texts;
}

void BM_GetRaw_UserBytes(benchmark::State& state)
{
    const auto& texts = Texts();
    // Kept outside the loops so that one string serves every read.
    std::string text;
    for (auto _ : state) {
        for (const auto& bytes : texts) {
            bytes.GetRawInto(text);
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kTexts));
}
BENCHMARK(BM_GetRaw_UserBytes)->Unit(benchmark::kMillisecond);

void BM_GetRaw_ReadyCipher(benchmark::State& state)
{
    const auto& texts = Texts();
    // Fetched once before the loop, so the passes below pay for deciphering and not for asking the
    // key store.
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    std::string text;
    for (auto _ : state) {
        for (const auto& bytes : texts) {
            cipher->DecryptInto(bytes.Data(), std::size_t(bytes.Length()), text);
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kTexts));
}
BENCHMARK(BM_GetRaw_ReadyCipher)->Unit(benchmark::kMillisecond);

void BM_GetText_UserBytes(benchmark::State& state)
{
    const auto& texts = Texts();
    for (auto _ : state) {
        for (const auto& bytes : texts) {
            auto text = bytes.GetText();
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kTexts));
}
BENCHMARK(BM_GetText_UserBytes)->Unit(benchmark::kMillisecond);

void BM_GetText_ReadyCipher(benchmark::State& state)
{
    const auto& texts = Texts();
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    for (auto _ : state) {
        for (const auto& bytes : texts) {
            // Builds a new narrow string and then a new wide one for each text, unlike the raw
            // pair, which refills one string.
            auto text = Utf8ToWide(cipher->DecryptToString(bytes.Data(), std::size_t(bytes.Length())));
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kTexts));
}
BENCHMARK(BM_GetText_ReadyCipher)->Unit(benchmark::kMillisecond);

} // namespace
