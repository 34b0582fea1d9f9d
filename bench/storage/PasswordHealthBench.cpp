/*
 * Measures a password review against bare block decryption over one shared set of generated
 * logins. The first benchmark to run builds the set, and the others reuse it, so all of them work
 * on identical records. The two review benchmarks differ only in the rule they pass to Analyze,
 * while the reference walks the same list and deciphers fields 2 and 9 itself. Each reports
 * records per second. The define has to precede the OpenSSL header, which reads it to silence
 * deprecation warnings for the Blowfish calls.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "storage/PasswordHealth.h"

// The password review over 10,000 web logins, quick and thorough, beside the
// least any review must do: OpenSSL's Blowfish deciphering the same password
// and date bytes once. Compare the times for the ratio.
namespace {

constexpr int kLogins = 10000;

// The owner creates the records and the lists refer to them; being declared first, it would be
// destroyed last.
struct Vault {
    CItemOwner owner;
    CTypesList types;
    CRecordList records;
};

// Random 8 to 16 character passwords, one in ten shared by a few records,
// dates spread over ten years in the records' long form.
Vault& Logins()
{
    // Built on first use and kept until the process ends, so building it falls outside the timed
    // loops. The password is installed before any field is set, as the reference deciphers with
    // that same key.
    static Vault* vault = [] {
        InstallBenchPassword();
        auto* v = new Vault;
        Require(v->types.AddDefaultTypesNow(v->owner));
        CTypeItem* webLogins = v->types.FindByName(L"Web Logins");
        static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
        std::mt19937 gen(7);
        std::vector<std::string> shared;
        for (int i = 0; i < kLogins; ++i) {
            std::string password;
            // The pool starts empty, so the first password is always new. About one new password
            // in twenty joins it: of 10000 records roughly 1000 draw from the pool, which grows to
            // some 450 entries.
            if (!shared.empty() && gen() % 10 == 0) {
                password = shared[gen() % shared.size()];
            } else {
                // Length is 8 plus 0 to 8, and characters run from '!' to '~', the 94 printable
                // ASCII characters without the blank.
                password.resize(8 + gen() % 9);
                for (auto& c : password)
                    c = char('!' + gen() % 94);
                if (gen() % 20 == 0)
                    shared.push_back(password);
            }
            char date[40];
            // Days stop at 28 so that each date exists in every month; years run from 2015 to
            // 2025, as in "March 05, 2019".
            std::snprintf(date, sizeof date, "%s %.2d, %.4d", months[gen() % 12], int(1 + gen() % 28),
                          int(2015 + gen() % 11));
            auto* record = v->owner.Create<CRecord>();
            Require(record->SetFieldValueRaw(0, "login " + std::to_string(i)));
            Require(record->SetFieldValueRaw(2, password));
            Require(record->SetFieldValueRaw(9, date));
            record->SetTypeItem(webLogins);
            v->records.AddItem(record);
        }
        return v;
    }();
    return *vault;
}

void Analyze(benchmark::State& state, PasswordStrengthRule rule)
{
    auto& vault = Logins();
    for (auto _ : state) {
        auto result = AnalyzePasswordHealth(vault.records, vault.types, rule);
        benchmark::DoNotOptimize(result.weakPasswords.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kLogins);
}

void BM_AnalyzePasswordHealth_Quick(benchmark::State& state)
{
    Analyze(state, PasswordStrengthRule::Quick);
}
BENCHMARK(BM_AnalyzePasswordHealth_Quick)->Unit(benchmark::kMillisecond);

void BM_AnalyzePasswordHealth_Thorough(benchmark::State& state)
{
    Analyze(state, PasswordStrengthRule::Thorough);
}
BENCHMARK(BM_AnalyzePasswordHealth_Thorough)->Unit(benchmark::kMillisecond);

void BM_Reference_DecipherPasswordsAndDates_OpenSsl(benchmark::State& state)
{
    auto& vault = Logins();
    BF_KEY key;
    // The key schedule is prepared once, outside the loop, so only block decryption and the walk
    // over the records are timed.
    BF_set_key(&key, int(std::string(kBenchPassword).size()), reinterpret_cast<const unsigned char*>(kBenchPassword));
    std::vector<unsigned char> plain;
    for (auto _ : state) {
        for (int i = 0; i < vault.records.GetCount(); ++i) {
            const CRecord* record = vault.records.GetRecordAt(i);
            for (int field : {2, 9}) {
                const auto& bytes = record->GetFieldValue(field);
                plain.resize(std::size_t(bytes.Length()));
                // Blowfish works on 8-byte blocks: 16 bytes give blocks at 0 and 8, and the bound
                // keeps a shorter tail from being read past its end.
                for (std::size_t at = 0; at + 8 <= plain.size(); at += 8)
                    BF_ecb_encrypt(bytes.Data() + at, plain.data() + at, &key, BF_DECRYPT);
                benchmark::DoNotOptimize(plain.data());
            }
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kLogins);
}
BENCHMARK(BM_Reference_DecipherPasswordsAndDates_OpenSsl)->Unit(benchmark::kMillisecond);

} // namespace
