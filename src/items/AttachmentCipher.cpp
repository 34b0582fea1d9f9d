/*
 * Enciphers a plain file into a record's attachment file and back, either as raw ciphertext or as
 * base64 text. The constructor sets up cipher and path together, and each file operation checks
 * for the cipher before it opens anything. The raw pair streams through TransformFile one chunk at
 * a time, while the base64 pair holds the whole ciphertext in memory. Sources pass
 * OpenRegularFile, and output goes through CReplacingFile, whose Commit must come last, since a
 * return before it throws the new file away. Two process-wide slots, each with its own lock, hold
 * the folder providers.
 */
#include "items/AttachmentCipher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "items/Base64.h"
#include "items/Blowfish.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"

namespace fs = std::filesystem;

namespace {

// Chunks keep only this much plain text in memory at a time.
constexpr std::size_t kChunkSize = 4096;

// A provider that any thread may read while the application installs it.
class CFolderSlot {
public:
    void Set(AttachmentFolderProvider provider)
    {
        std::lock_guard lock(m_mutex);
        m_provider = std::move(provider);
    }

    fs::path Get() const
    {
        AttachmentFolderProvider provider;
        {
            // The provider is copied under the lock but called after it is released, so a slow
            // provider holds up no other thread and one that calls back into the slot cannot
            // deadlock.
            std::lock_guard lock(m_mutex);
            provider = m_provider;
        }
        return provider ? provider() : fs::path();
    }

private:
    mutable std::mutex m_mutex;
    AttachmentFolderProvider m_provider;
};

CFolderSlot g_attachmentFolder;
CFolderSlot g_tempFolder;

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string ErrnoText(const char* what, const fs::path& path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Sole owner of a descriptor, with -1 for none. Copying is off because two owners would close the
// same number twice, the second time perhaps after it was given to another file.
class CFileHandle {
public:
    explicit CFileHandle(int fd = -1) : m_fd(fd) {}
    ~CFileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Only regular files: a device or a pipe could be read for ever. Opening does
// not wait for a pipe's writer (no effect on regular files).
int OpenRegularFile(const fs::path& path, std::string& error)
{
    CFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        error = ErrnoText("cannot open", path, errno);
        return -1;
    }
    struct stat info {};
    // The check is made on the open descriptor, not on the path, so the file examined is the very
    // one that will be read.
    if (::fstat(file.Get(), &info) != 0) {
        error = ErrnoText("cannot examine", path, errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file: " + path.string();
        return -1;
    }
    return file.Release();
}

// Fills the buffer unless the file ends first: a short read in the middle of a
// file would otherwise pad a chunk that is not the last one.
bool ReadFull(int fd, std::uint8_t* buffer, std::size_t want, std::size_t& got)
{
    got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, buffer + got, want - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno still holds the code from read here, and the callers build their message from
            // it.
            return false;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return true;
}

// A file written beside its target and renamed over it only by Commit; until
// then the target keeps its old content, and a file never committed is removed.
class CReplacingFile {
public:
    ~CReplacingFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_tempPath.c_str());
        }
    }

    bool Open(const fs::path& target, std::string& error)
    {
        m_target = target;
        // The new file must be in the target's own folder, because rename works only within one
        // file system. A bare name such as a.bin has no parent path, so the current folder stands
        // in.
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        // A short fixed pattern, so a long target name never makes it too long.
        std::string pattern = (folder / ".tw-part-XXXXXX").string();
        // mkostemp creates the file with mode 0600: plain copies are secret.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            error = ErrnoText("cannot create a file beside", target, errno);
            return false;
        }
        m_fd = fd;
        m_tempPath = pattern;
        return true;
    }

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error)
    {
        while (length > 0) {
            // write may take only part of the data. With 4096 bytes to go and 1000 taken, the next
            // call starts 1000 bytes further on with 3096 left.
            const ssize_t n = ::write(m_fd, data, length);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = ErrnoText("cannot write", m_target, errno);
                return false;
            }
            data += n;
            length -= std::size_t(n);
        }
        return true;
    }

    bool Commit(std::string& error)
    {
        // The data is flushed before the rename, or a crash could leave the target's name on a
        // file whose content never reached the disk. On failure m_fd is still set, so the
        // destructor closes and removes the file.
        if (::fsync(m_fd) != 0) {
            error = ErrnoText("cannot flush", m_target, errno);
            return false;
        }
        // From here on the destructor no longer acts, since a descriptor must not be closed twice
        // even when close fails. Each failure below therefore removes the file itself.
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            error = ErrnoText("cannot close", m_target, errno);
            ::unlink(m_tempPath.c_str());
            return false;
        }
        if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
            error = ErrnoText("cannot replace", m_target, errno);
            ::unlink(m_tempPath.c_str());
            return false;
        }
        // Makes the rename itself durable; the new file is complete either way.
        const fs::path folder = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
        CFileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0)
            (void)::fsync(dir.Get());
        return true;
    }

private:
    int m_fd = -1;
    fs::path m_target;
    std::string m_tempPath;
};

// Clears a buffer of plain text when it goes out of scope.
template <typename Buffer> class CWipeOnExit {
public:
    // Keeps a reference, so the object must be declared after its buffer: it is then destroyed
    // first and clears memory that still exists, on early returns and exceptions too.
    explicit CWipeOnExit(Buffer& buffer) : m_buffer(buffer) {}
    ~CWipeOnExit() { SecureZero(m_buffer.data(), m_buffer.size()); }
    CWipeOnExit(const CWipeOnExit&) = delete;
    CWipeOnExit& operator=(const CWipeOnExit&) = delete;

private:
    Buffer& m_buffer;
};

} // namespace

void SetAttachmentFolderProvider(AttachmentFolderProvider provider)
{
    g_attachmentFolder.Set(std::move(provider));
}

fs::path GetAttachmentFolder()
{
    return g_attachmentFolder.Get();
}

void SetTempFolderProvider(AttachmentFolderProvider provider)
{
    g_tempFolder.Set(std::move(provider));
}

fs::path GetTempFolder()
{
    return g_tempFolder.Get();
}

CAttachmentCipher::CAttachmentCipher(std::string_view key, std::string_view fileName)
    : CAttachmentCipher(key, fileName, (key.empty() || fileName.empty()) ? fs::path() : GetAttachmentFolder())
{
}

CAttachmentCipher::CAttachmentCipher(std::string_view key, std::string_view fileName, const fs::path& filesFolder)
{
    // find gives npos when there is no zero byte, and substr then keeps the whole key. A key that
    // starts with a zero byte becomes empty and is refused below.
    key = key.substr(0, key.find('\0'));
    if (key.empty() || fileName.empty() || filesFolder.empty())
        return;
    m_cipher = std::make_unique<CBlowfish>(key);
    m_filePath = filesFolder / fs::path(WideToUtf8(AnsiToWide(fileName)));
}

// Defined here because the header only declares CBlowfish, and unique_ptr needs the complete type
// to delete it.
CAttachmentCipher::~CAttachmentCipher() = default;

// Gives false so that a caller can record the reason and return in one statement.
bool CAttachmentCipher::Fail(std::string reason)
{
    m_lastError = std::move(reason);
    return false;
}

std::vector<std::uint8_t> CAttachmentCipher::EncipherChunk(const std::uint8_t* bytes, std::size_t length) const
{
    // The last test keeps length + 7 below from wrapping round to a small size.
    if (!m_cipher || bytes == nullptr || length == 0 || length > SIZE_MAX - 7)
        return {};
    // Rounds up to whole blocks: 5 becomes 12 and then 8, while 8 becomes 15 and then 8 again. The
    // fresh buffer is all zeros, so the bytes after the copy are the padding.
    std::vector<std::uint8_t> out((length + 7) & ~std::size_t(7), 0);
    std::memcpy(out.data(), bytes, length);
    BlowfishCryptBlocks(m_cipher->State(), out.data(), out.size(), true);
    return out;
}

std::vector<std::uint8_t> CAttachmentCipher::DecipherChunk(const std::uint8_t* bytes, std::size_t length) const
{
    if (!m_cipher || bytes == nullptr || length == 0)
        return {};
    std::vector<std::uint8_t> out(length, 0);
    // Rounds down: of 13 bytes, 8 are copied and deciphered, and the other 5 keep the zeros the
    // buffer was made with.
    const std::size_t whole = length & ~std::size_t(7);
    std::memcpy(out.data(), bytes, whole);
    BlowfishCryptBlocks(m_cipher->State(), out.data(), whole, false);
    return out;
}

// Streams a file through a chunk transform into a file written beside its
// target. `transform` works in place and gives how many bytes to write.
template <typename Transform>
bool CAttachmentCipher::TransformFile(const fs::path& sourcePath, const fs::path& targetPath, Transform transform)
{
    m_lastError.clear();
    if (!m_cipher)
        return Fail("no attachment key or file name");
    // The source is opened first: a missing source must not touch the old file.
    CFileHandle source(OpenRegularFile(sourcePath, m_lastError));
    if (source.Get() < 0)
        return false;
    CReplacingFile target;
    if (!target.Open(targetPath, m_lastError))
        return false;

    std::vector<std::uint8_t> chunk(kChunkSize);
    CWipeOnExit wipe(chunk);
    for (;;) {
        std::size_t got = 0;
        if (!ReadFull(source.Get(), chunk.data(), kChunkSize, got))
            return Fail(ErrnoText("cannot read", sourcePath, errno));
        // Reached when the size is an exact multiple of the chunk size, or zero; an empty source
        // thus commits an empty target.
        if (got == 0)
            break;
        const std::size_t length = transform(chunk.data(), got);
        if (!target.Write(chunk.data(), length, m_lastError))
            return false;
        if (got < kChunkSize)
            break;
    }
    return target.Commit(m_lastError);
}

bool CAttachmentCipher::EncryptFromFile(const fs::path& plainPath)
{
    return TransformFile(plainPath, m_filePath, [this](std::uint8_t* chunk, std::size_t got) {
        // The chunk size is a multiple of 8, so only the last chunk is ever padded and the padding
        // always fits the buffer: 4093 bytes grow to 4096.
        const std::size_t padded = (got + 7) & ~std::size_t(7);
        std::memset(chunk + got, 0, padded - got);
        BlowfishCryptBlocks(m_cipher->State(), chunk, padded, true);
        return padded;
    });
}

bool CAttachmentCipher::DecryptToFile(const fs::path& plainPath)
{
    return TransformFile(m_filePath, plainPath, [this](std::uint8_t* chunk, std::size_t got) {
        // The file keeps no length, so every byte read is written; a partial
        // last block (a damaged file) reads as zeros.
        const std::size_t whole = got & ~std::size_t(7);
        BlowfishCryptBlocks(m_cipher->State(), chunk, whole, false);
        std::memset(chunk + whole, 0, got - whole);
        return got;
    });
}

bool CAttachmentCipher::EncryptToBase64File(const fs::path& plainPath, const fs::path& textPath)
{
    m_lastError.clear();
    if (!m_cipher)
        return Fail("no attachment key or file name");
    if (textPath.empty())
        return Fail("no text file");
    CFileHandle source(OpenRegularFile(plainPath, m_lastError));
    if (source.Get() < 0)
        return false;
    try {
        std::vector<std::uint8_t> ciphertext;
        struct stat info {};
        // The size only saves reallocations; the loop reads to the real end of the file, so the
        // result does not depend on it.
        if (::fstat(source.Get(), &info) == 0 && info.st_size > 0)
            ciphertext.reserve((std::size_t(info.st_size) + 7) & ~std::size_t(7));
        std::vector<std::uint8_t> chunk(kChunkSize);
        CWipeOnExit wipe(chunk);
        for (;;) {
            std::size_t got = 0;
            if (!ReadFull(source.Get(), chunk.data(), kChunkSize, got))
                return Fail(ErrnoText("cannot read", plainPath, errno));
            if (got == 0)
                break;
            const std::size_t padded = (got + 7) & ~std::size_t(7);
            std::memset(chunk.data() + got, 0, padded - got);
            BlowfishCryptBlocks(m_cipher->State(), chunk.data(), padded, true);
            ciphertext.insert(ciphertext.end(), chunk.begin(), chunk.begin() + long(padded));
            if (got < kChunkSize)
                break;
        }
        // Encoded in one go, since 4096 is not a multiple of 3: encoding chunk by chunk would put
        // padding in the middle, where Base64Decode stops. Ten plain bytes become 16 of ciphertext
        // and 24 characters of text.
        const std::string text = Base64EncodeBytes(ciphertext.data(), ciphertext.size());
        CReplacingFile target;
        if (!target.Open(textPath, m_lastError) ||
            !target.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), m_lastError))
            return false;
        return target.Commit(m_lastError);
    } catch (const std::bad_alloc&) {
        return Fail("file too large for memory: " + plainPath.string());
    }
}

bool CAttachmentCipher::DecryptBase64File(const fs::path& textPath, const fs::path& plainPath)
{
    m_lastError.clear();
    if (!m_cipher)
        return Fail("no attachment key or file name");
    if (textPath.empty())
        return Fail("no text file");
    CFileHandle source(OpenRegularFile(textPath, m_lastError));
    if (source.Get() < 0)
        return false;
    try {
        std::string text;
        struct stat info {};
        if (::fstat(source.Get(), &info) == 0 && info.st_size > 0)
            text.reserve(std::size_t(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(source.Get(), buffer, sizeof(buffer));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Fail(ErrnoText("cannot read", textPath, errno));
            }
            if (n == 0)
                break;
            text.append(buffer, std::size_t(n));
        }
        // Base64Decode stops at the first character outside the alphabet, so a leading line break
        // would otherwise give an empty result. White space further on still ends the decoding.
        std::size_t start = 0;
        while (start < text.size() && IsAsciiSpace(text[start]))
            ++start;
        std::string plain = Base64Decode(std::string_view(text).substr(start));
        CWipeOnExit wipe(plain);
        auto* data = reinterpret_cast<std::uint8_t*>(plain.data());
        // Text that decodes to 12 bytes gives 8 deciphered ones and 4 zeros, and all 12 are
        // written. Text that decodes to nothing writes an empty file.
        const std::size_t whole = plain.size() & ~std::size_t(7);
        BlowfishCryptBlocks(m_cipher->State(), data, whole, false);
        std::memset(data + whole, 0, plain.size() - whole);

        CReplacingFile target;
        if (!target.Open(plainPath, m_lastError) || !target.Write(data, plain.size(), m_lastError))
            return false;
        return target.Commit(m_lastError);
    } catch (const std::bad_alloc&) {
        return Fail("file too large for memory: " + textPath.string());
    }
}
