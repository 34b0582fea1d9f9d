/*
 * Measures enciphering a 1 MiB attachment through CAttachmentCipher and through a hand-written
 * OpenSSL loop, and then our chunk cipher on memory alone. Both file benchmarks build their own
 * BenchFolder before the loop and encipher its plain.bin to 1.tfa again on each pass. The define
 * has to stand before the OpenSSL include, which reads it to silence the deprecation warnings on
 * the BF functions.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "items/AttachmentCipher.h"

// Enciphering a 1 MiB attachment, beside a reference that does the same work
// with OpenSSL's Blowfish: read in 4096-byte chunks, write beside the target,
// flush and rename. Compare the time columns for the ratio.
namespace fs = std::filesystem;

namespace {

// A whole number of 4096-byte chunks, 256 of them, so a full read of the file needs no padding.
constexpr std::size_t kFileSize = 1 << 20;
constexpr char kKey[] = "r7#Kq!2mZp@9xLw$4Tb";

// Owns a temporary folder and the input file in it for the length of one benchmark run, and
// deletes both when it goes out of scope.
struct BenchFolder {
    fs::path root;
    fs::path plain;
    BenchFolder()
    {
        // mkdtemp writes the chosen name over the six X characters, so it needs a modifiable
        // string; the result is read back from the same one.
        std::string pattern = (fs::temp_directory_path() / "tw-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = pattern;
        plain = root / "plain.bin";
        std::vector<char> data(kFileSize);
        // Gives fixed content that is the same on each run. The cast keeps the low 8 bits: 7, 138,
        // then 269 - 256 = 13.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 131 + 7);
        std::ofstream(plain, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    ~BenchFolder()
    {
        // The overload with an error code reports failure without throwing, which would end the
        // program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void BM_EncryptFile1MiB_Ours(benchmark::State& state)
{
    BenchFolder folder;
    CAttachmentCipher cipher(kKey, "1.tfa", folder.root);
    for (auto _ : state) {
        if (!cipher.EncryptFromFile(folder.plain))
            state.SkipWithError(cipher.LastError().c_str());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileSize));
}
BENCHMARK(BM_EncryptFile1MiB_Ours)->Unit(benchmark::kMillisecond);

void BM_EncryptFile1MiB_OpenSsl(benchmark::State& state)
{
    BenchFolder folder;
    BF_KEY key;
    // sizeof counts the closing zero byte of the literal, which is not part of the key. The key
    // schedule is made once, outside the timing.
    BF_set_key(&key, int(sizeof(kKey) - 1), reinterpret_cast<const unsigned char*>(kKey));
    const fs::path target = folder.root / "1.tfa";
    // In the same folder as the target, so that the rename stays within one file system.
    const std::string part = (folder.root / ".part").string();
    std::vector<unsigned char> chunk(4096);
    for (auto _ : state) {
        const int in = ::open(folder.plain.c_str(), O_RDONLY);
        const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ssize_t got;
        while ((got = ::read(in, chunk.data(), chunk.size())) > 0) {
            // Rounds up to whole 8-byte blocks and fills the gap with zeros: 13 bytes read give 20
            // & ~7 = 16, so bytes 13 to 15 are cleared. The chunk size is itself a multiple of 8,
            // so the padding fits the buffer.
            const std::size_t padded = (std::size_t(got) + 7) & ~std::size_t(7);
            std::fill(chunk.begin() + got, chunk.begin() + long(padded), 0);
            for (std::size_t i = 0; i < padded; i += 8)
                BF_ecb_encrypt(chunk.data() + i, chunk.data() + i, &key, BF_ENCRYPT);
            if (::write(out, chunk.data(), padded) != ssize_t(padded))
                state.SkipWithError("write failed");
        }
        ::fsync(out);
        ::close(out);
        ::close(in);
        // Comes after the flush and the close, and replaces the target left by the previous pass.
        std::rename(part.c_str(), target.c_str());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileSize));
}
BENCHMARK(BM_EncryptFile1MiB_OpenSsl)->Unit(benchmark::kMillisecond);

// The cipher alone, without the file system.
void BM_EncipherChunks1MiB_Ours(benchmark::State& state)
{
    CAttachmentCipher cipher(kKey, "1.tfa", "/unused");
    std::vector<std::uint8_t> data(kFileSize, 0x5A);
    for (auto _ : state) {
        // 1048576 / 4096 = 256 calls per pass, the chunk size that the OpenSSL file loop uses too.
        for (std::size_t i = 0; i < kFileSize; i += 4096)
            benchmark::DoNotOptimize(cipher.EncipherChunk(data.data() + i, 4096));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileSize));
}
BENCHMARK(BM_EncipherChunks1MiB_Ours)->Unit(benchmark::kMillisecond);

} // namespace
