#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "items/Md5.h"
#include "items/Sha256.h"

// Our digests beside OpenSSL's in the same run; compare bytes_per_second.
// OpenSSL uses the processor's SHA instructions where it has them.
namespace {

std::vector<std::uint8_t> Input(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = std::uint8_t(i * 131 + 7);
    return data;
}

void Sha256Ours(benchmark::State& state, Sha256Engine engine)
{
    const auto data = Input(std::size_t(state.range(0)));
    for (auto _ : state) {
        CSha256 context(engine);
        context.Update(data.data(), data.size());
        auto digest = context.Final();
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// With the processor's SHA instructions when it has them.
void BM_Sha256_Ours(benchmark::State& state)
{
    if (!CSha256::HardwareAvailable())
        state.SetLabel("portable: no SHA instructions");
    Sha256Ours(state, Sha256Engine::Best);
}

void BM_Sha256_OursPortable(benchmark::State& state)
{
    Sha256Ours(state, Sha256Engine::Portable);
}

void BM_Md5_Ours(benchmark::State& state)
{
    const auto data = Input(std::size_t(state.range(0)));
    for (auto _ : state) {
        CMD5 context;
        context.Update(data.data(), data.size());
        context.Final();
        benchmark::DoNotOptimize(context.Digest());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// One context and one fetched digest for the whole run, as a program that
// hashes many short texts would keep them: at 64 bytes the set-up would
// otherwise be most of the figure.
void OpenSslDigest(benchmark::State& state, const char* name)
{
    const auto data = Input(std::size_t(state.range(0)));
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void BM_Sha256_OpenSsl(benchmark::State& state)
{
    OpenSslDigest(state, "SHA256");
}

void BM_Md5_OpenSsl(benchmark::State& state)
{
    OpenSslDigest(state, "MD5");
}

BENCHMARK(BM_Sha256_Ours)->Arg(64)->Arg(16384);
BENCHMARK(BM_Sha256_OursPortable)->Arg(64)->Arg(16384);
BENCHMARK(BM_Sha256_OpenSsl)->Arg(64)->Arg(16384);
BENCHMARK(BM_Md5_Ours)->Arg(64)->Arg(16384);
BENCHMARK(BM_Md5_OpenSsl)->Arg(64)->Arg(16384);

} // namespace
