/*
 * Makes attachment files enciphered under a record's key and reads them back, so that a test can
 * tell from the text which key a file was made for. Both directions give CAttachmentCipher the
 * same name derived from the DUID, and both pass the plain text through a scratch file that is
 * removed afterwards.
 */
#include "phonesync/KeyedFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

#include "items/AttachmentCipher.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneMerge.h"

namespace fs = std::filesystem;

std::string PlainFor(const std::string& key)
{
    return "the file made for " + key;
}

void WriteKeyedFile(const fs::path& folder, std::int32_t duid, const std::string& key, const fs::path& scratch,
                    const std::string& content)
{
    const fs::path plain = scratch / "plain";
    std::ofstream(plain, std::ios::binary) << (content.empty() ? PlainFor(key) : content);
    fs::create_directories(folder);
    CAttachmentCipher cipher(key, AttachmentFileName(duid).string(), folder);
    EXPECT_TRUE(cipher.EncryptFromFile(plain));
    fs::remove(plain);
}

std::string DecipheredFile(const fs::path& folder, std::int32_t duid, const std::string& key, const fs::path& scratch)
{
    const fs::path file = folder / AttachmentFileName(duid);
    std::error_code error;
    if (!fs::exists(file, error))
        return "-";
    // An empty file is reported before the cipher is tried, so it is not mistaken for a wrong key.
    if (fs::file_size(file, error) == 0)
        return "empty";
    const fs::path plain = scratch / "deciphered";
    CAttachmentCipher cipher(key, AttachmentFileName(duid).string(), folder);
    if (!cipher.DecryptToFile(plain))
        return "undecipherable";
    std::string text = ReadBytes(plain);
    fs::remove(plain);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}
