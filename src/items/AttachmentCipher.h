#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CBlowfish;

// The folder that holds the attachment files. The application folders install
// the real provider at start-up; without one the folder is empty and a cipher
// made from a key and a file name alone has nothing to work on.
using AttachmentFolderProvider = std::function<std::filesystem::path()>;
void SetAttachmentFolderProvider(AttachmentFolderProvider provider);
std::filesystem::path GetAttachmentFolder();
// The program's private temporary folder, installed the same way; empty
// without a provider.
void SetTempFolderProvider(AttachmentFolderProvider provider);
std::filesystem::path GetTempFolder();

// One record's attachment file: the plain file's bytes, zero-padded to a
// multiple of 8, enciphered with Blowfish in ECB mode under the record's own
// attachment key. No header and no length: deciphering gives the padded bytes.
// Every file written is written beside its target and renamed over it, with
// mode 0600, so a failure never leaves a half-written or emptied file behind.
class CAttachmentCipher {
public:
    // Keyed with the key's bytes up to its first zero; the attachment file is
    // the file name (in the legacy code page) in the attachments folder. With an
    // empty key, file name or folder the object has no cipher and every file
    // operation fails.
    CAttachmentCipher(std::string_view key, std::string_view fileName);
    CAttachmentCipher(std::string_view key, std::string_view fileName, const std::filesystem::path& filesFolder);
    ~CAttachmentCipher();
    CAttachmentCipher(const CAttachmentCipher&) = delete;
    CAttachmentCipher& operator=(const CAttachmentCipher&) = delete;

    bool HasCipher() const { return m_cipher != nullptr; }
    const std::filesystem::path& GetFilePath() const { return m_filePath; }
    // Why the last file operation failed; empty after a success.
    const std::string& LastError() const { return m_lastError; }

    // Enciphers the plain file into the attachment file. The old attachment
    // file stays as it was unless the whole new one was written.
    [[nodiscard]] bool EncryptFromFile(const std::filesystem::path& plainPath);
    // Deciphers the attachment file into the plain file, zero padding included.
    [[nodiscard]] bool DecryptToFile(const std::filesystem::path& plainPath);
    // Writes the plain file's ciphertext as one line of base64 into the text file.
    [[nodiscard]] bool EncryptToBase64File(const std::filesystem::path& plainPath,
                                           const std::filesystem::path& textPath);
    // Reads base64 text (white space at its start skipped; decoding stops where
    // Base64Decode stops), deciphers its whole blocks and writes every decoded
    // byte into the plain file.
    [[nodiscard]] bool DecryptBase64File(const std::filesystem::path& textPath, const std::filesystem::path& plainPath);

    // The ciphertext of the bytes zero-padded to a multiple of 8; empty for no
    // bytes or no cipher. Only `length` bytes are read.
    std::vector<std::uint8_t> EncipherChunk(const std::uint8_t* bytes, std::size_t length) const;
    // The same number of bytes: the whole blocks deciphered, a partial last
    // block as zeros; empty for no bytes or no cipher.
    std::vector<std::uint8_t> DecipherChunk(const std::uint8_t* bytes, std::size_t length) const;

private:
    bool Fail(std::string reason);
    template <typename Transform>
    bool TransformFile(const std::filesystem::path& sourcePath, const std::filesystem::path& targetPath,
                       Transform transform);

    std::unique_ptr<CBlowfish> m_cipher;
    std::filesystem::path m_filePath;
    std::string m_lastError;
};
