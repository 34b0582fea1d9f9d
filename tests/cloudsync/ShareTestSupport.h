/*
 * Builds enciphered values and whole details replies for the sharing tests, and deciphers what the
 * program wrote. Text passes through Encipher, then ShareValue's Base64, then DetailsReply's JSON.
 * Decipher undoes the cipher alone, so a caller has to remove the Base64 first. Nothing is kept
 * between calls, but SystemKey reads the program settings each time.
 */
#pragma once

#include <openssl/blowfish.h>

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/Base64.h"
#include "platform/ProgramSettings.h"

// Share documents written and read with OpenSSL's Blowfish, as a peer and
// the service would, independent of the program's own cipher.
namespace share_test {

// Each 8-byte block is handled on its own (ECB), in place in the by-value copy. A tail shorter
// than 8 bytes is returned unchanged: of 12 bytes the last 4 stay as they were.
inline std::string OpenSslCrypt(const std::string& key, std::string bytes, bool encipher)
{
    BF_KEY bfKey;
    BF_set_key(&bfKey, int(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        auto* block = reinterpret_cast<unsigned char*>(bytes.data() + i);
        BF_ecb_encrypt(block, block, &bfKey, encipher ? BF_ENCRYPT : BF_DECRYPT);
    }
    return bytes;
}

// Zero-padded to a multiple of 8 with at least one zero, enciphered.
inline std::string Encipher(const std::string& key, const std::string& text)
{
    std::string padded = text;
    // 7 bytes become 8 and 8 become 16, so Decipher finds a zero to stop at.
    padded.resize((text.size() / 8 + 1) * 8, '\0');
    return OpenSslCrypt(key, padded, true);
}

// Deciphered, up to the first zero.
inline std::string Decipher(const std::string& key, const std::string& bytes)
{
    const std::string plain = OpenSslCrypt(key, bytes, false);
    // Without a zero, find gives npos and the whole text is returned.
    return plain.substr(0, plain.find('\0'));
}

inline std::string SystemKey()
{
    return GetProgramSettings()->systemKey;
}

// A value of the details reply: "" stays "", else enciphered and Base64
// twice.
inline std::string ShareValue(const std::string& key, const std::string& text)
{
    // "5" becomes 8 cipher bytes, then 12 and finally 16 characters.
    return text.empty() ? "" : Base64Encode(Base64Encode(Encipher(key, text)));
}

struct SharedType {
    std::string ref; // TYPE_UID before Base64
    std::string name;
    std::string icon = "5";
    std::string mask = "0";
    // A type given its own list loses both defaults: {"A"} leaves the other nine empty.
    std::array<std::string, 10> fields{"User", "Password"};
};

struct SharedRecord {
    // Not checked against the types, so a test can name one that is absent.
    std::string ref;
    std::array<std::string, 10> values = {};
    std::string notes = {};
};

inline std::string DetailsReply(const std::string& password, const std::vector<SharedType>& types,
                                const std::vector<SharedRecord>& records)
{
    nlohmann::json encTypes = nlohmann::json::array();
    for (const auto& type : types) {
        // Only TYPE_UID goes unenciphered, with a single Base64 layer.
        nlohmann::json entry = {{"TYPE_UID", Base64Encode(type.ref)},
                                {"NAME", ShareValue(password, type.name)},
                                {"ICONID", ShareValue(password, type.icon)},
                                {"MASK", ShareValue(password, type.mask)}};
        for (int i = 0; i < 10; ++i)
            entry["FIELD" + std::to_string(i + 1)] = ShareValue(password, type.fields[std::size_t(i)]);
        encTypes.push_back(entry);
    }
    nlohmann::json encRecords = nlohmann::json::array();
    for (const auto& record : records) {
        nlohmann::json entry = {{"TYPE_UID", Base64Encode(record.ref)}, {"NOTES", ShareValue(password, record.notes)}};
        for (int i = 0; i < 10; ++i)
            entry["VALUE" + std::to_string(i + 1)] = ShareValue(password, record.values[std::size_t(i)]);
        encRecords.push_back(entry);
    }
    return nlohmann::json{{"intStatus", "1"},
                          {"strErrorMsg", ""},
                          {"arrRecordDetails", {{"arrEncRecords", encRecords}, {"arrEncTypes", encTypes}}}}
        .dump();
}

} // namespace share_test
