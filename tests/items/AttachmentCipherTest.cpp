/*
 * Checks CAttachmentCipher against OpenSSL's Blowfish and its base64 text against the base64
 * command, so that the class is not judged only by its own inverse. The fixture gives each test a
 * fresh temporary folder, with Files for the attachment and work for plain, text and output files.
 * The failure tests first write good files, then provoke an error and require the old bytes to be
 * unchanged. SeededBytes repeats the same bytes for the same seed and size, which lets a test
 * rebuild its expected data.
 */
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "items/AttachmentCipher.h"
#include "items/Base64.h"
#include "support/Hex.h"
#include "support/FileSizeLimit.h"

namespace fs = std::filesystem;

namespace {

using ByteVec = std::vector<std::uint8_t>;

constexpr std::string_view kKey = "r7#Kq!2mZp@9xLw$4Tb"; // 19 characters, as attachments get
constexpr std::string_view kName = "1f3a.tfa";

// A file that cannot be opened reads as empty, without a failure being reported here.
ByteVec ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return ByteVec(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const ByteVec& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Rounds the size up to the 8-byte block of Blowfish: 10 gives 17 / 8 * 8 = 16. Sizes 0 and 8 stay
// as they are, so full blocks get no extra padding block.
ByteVec ZeroPadded(ByteVec bytes)
{
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

// OpenSSL's Blowfish in ECB mode over whole blocks: the independent reference.
ByteVec OpenSslEcb(std::string_view key, const ByteVec& data, bool encipher)
{
    BF_KEY bfKey;
    BF_set_key(&bfKey, int(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    ByteVec out(data.size());
    // Only whole blocks are processed; a shorter tail would stay zero in out, so data to encipher
    // is passed through ZeroPadded first.
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8)
        BF_ecb_encrypt(data.data() + i, out.data() + i, &bfKey, encipher ? BF_ENCRYPT : BF_DECRYPT);
    return out;
}

ByteVec CoreutilsBase64Decode(const fs::path& textFile)
{
    const std::string command = "base64 -d '" + textFile.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    ByteVec out;
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    // The exit status of the command is known only at pclose, so text that base64 rejects is
    // reported here, while the bytes read so far are still returned.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

// Keeps only the permission bits, without the file type, so the result compares directly with
// 0600. If stat fails, the zeroed struct makes it return 0.
unsigned FileMode(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

class AttachmentCipherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters in place, so it needs a modifiable
        // string, and m_root can be set only afterwards.
        std::string pattern = (fs::temp_directory_path() / "tw-attach-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_files = m_root / "Files";
        m_work = m_root / "work";
        fs::create_directories(m_files);
        fs::create_directories(m_work);
    }

    void TearDown() override
    {
        // A test that stops early may leave the folder locked, and files in a locked folder cannot
        // be deleted, so it is unlocked before the removal. The error code keeps a failed cleanup
        // from throwing.
        SetFilesFolderWritable(true);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Plain chmod does not stop root; the immutable flag does.
    bool SetFilesFolderWritable(bool writable)
    {
        // Mode 0500 takes away only the right to write, so the tests can still list the folder and
        // read the attachment in it.
        if (::geteuid() != 0)
            return ::chmod(m_files.c_str(), writable ? 0700 : 0500) == 0;
        const int fd = ::open(m_files.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            // Changes just the immutable bit of the flags read above, so any other flags on the
            // folder survive. File systems without such flags make the call return false.
            flags = writable ? (flags & ~FS_IMMUTABLE_FL) : (flags | FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    // Calls with the default name overwrite the same plain.bin. A test that needs two source files
    // at once has to name them.
    fs::path Plain(const ByteVec& bytes, const std::string& name = "plain.bin")
    {
        const fs::path path = m_work / name;
        WriteBytes(path, bytes);
        return path;
    }

    fs::path Attachment() const { return m_files / kName; }

    // The attachments folder holds only the attachment: no leftover part files.
    void ExpectOnlyTheAttachment() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_files))
            names.push_back(entry.path().filename().string());
        // Comparing the whole list catches a missing attachment as well as an extra file.
        EXPECT_EQ(names, std::vector<std::string>{std::string(kName)});
    }

    fs::path m_root, m_files, m_work;
};

} // namespace

TEST_F(AttachmentCipherTest, FileIsTheEcbCiphertextOfTheZeroPaddedPlainFile)
{
    // The sizes lie on and around the 8-byte block and around 4096, with an empty file and a long
    // one at the ends. Each round replaces the attachment of the round before.
    for (std::size_t size : {0u, 1u, 7u, 8u, 10u, 4095u, 4096u, 4097u, 8192u, 70001u}) {
        SCOPED_TRACE(size);
        const ByteVec plain = SeededBytes(std::uint32_t(size), size);
        CAttachmentCipher cipher(kKey, kName, m_files);
        ASSERT_TRUE(cipher.HasCipher());
        ASSERT_TRUE(cipher.EncryptFromFile(Plain(plain))) << cipher.LastError();
        const ByteVec attachment = ReadBytes(Attachment());
        EXPECT_EQ(attachment.size(), (size + 7) / 8 * 8);
        EXPECT_EQ(attachment, OpenSslEcb(kKey, ZeroPadded(plain), true));
        ExpectOnlyTheAttachment();

        // A stale world-readable file is replaced by a private one.
        const fs::path view = m_work / "view.bin";
        WriteBytes(view, {'o', 'l', 'd'});
        ::chmod(view.c_str(), 0644);
        // The old file's mode was set explicitly, because a strict umask could have made it
        // private from the start and the 0600 check would then prove nothing.
        ASSERT_TRUE(cipher.DecryptToFile(view)) << cipher.LastError();
        EXPECT_EQ(ReadBytes(view), ZeroPadded(plain)); // the padding stays
        EXPECT_EQ(FileMode(view), 0600u);
    }
}

TEST_F(AttachmentCipherTest, Base64FormCarriesTheSameCiphertext)
{
    for (std::size_t size : {0u, 10u, 4096u, 4097u, 70001u}) {
        SCOPED_TRACE(size);
        const ByteVec plain = SeededBytes(std::uint32_t(size) + 1, size);
        CAttachmentCipher cipher(kKey, kName, m_files);
        const fs::path text = m_work / "attachment.txt";
        ASSERT_TRUE(cipher.EncryptToBase64File(Plain(plain), text)) << cipher.LastError();
        const ByteVec written = ReadBytes(text);
        // The import stops at a line break, as a later test shows, so wrapped text could not be
        // read back in full.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 0);
        // Base64 takes 4 characters for every 3 bytes begun: 10 bytes are padded to 16, and (16 +
        // 2) / 3 * 4 = 24.
        EXPECT_EQ(written.size(), (size + 7) / 8 * 8 == 0 ? 0u : ((size + 7) / 8 * 8 + 2) / 3 * 4);
        EXPECT_EQ(CoreutilsBase64Decode(text), OpenSslEcb(kKey, ZeroPadded(plain), true));

        const fs::path back = m_work / "back.bin";
        ASSERT_TRUE(cipher.DecryptBase64File(text, back)) << cipher.LastError();
        EXPECT_EQ(ReadBytes(back), ZeroPadded(plain));
        EXPECT_EQ(FileMode(back), 0600u);
    }
}

TEST_F(AttachmentCipherTest, Base64ImportSkipsLeadingSpaceAndStopsAtALineBreak)
{
    // 24 bytes are three whole blocks, so nothing is padded, and also a multiple of 3, so the text
    // has no = signs: 24 / 3 * 4 = 32 characters.
    const ByteVec plain = SeededBytes(5, 24);
    const ByteVec cipherBytes = OpenSslEcb(kKey, plain, true);
    const std::string encoded = Base64Encode(cipherBytes.data(), cipherBytes.size()); // 32 characters
    // Sixteen characters before the break carry twelve bytes: one whole block
    // and a partial one, which reads as zeros.
    const std::string text = " \r\n\t" + encoded.substr(0, 16) + "\n" + encoded.substr(16);
    const fs::path textPath = m_work / "wrapped.txt";
    WriteBytes(textPath, ByteVec(text.begin(), text.end()));

    CAttachmentCipher cipher(kKey, kName, m_files);
    const fs::path back = m_work / "back.bin";
    ASSERT_TRUE(cipher.DecryptBase64File(textPath, back));
    // The result keeps the 12 decoded bytes: 8 deciphered ones and 4 zeros. The partial block is
    // neither dropped nor filled up to 16.
    ByteVec expected(plain.begin(), plain.begin() + 8);
    expected.resize(12, 0);
    EXPECT_EQ(ReadBytes(back), expected);
}

TEST_F(AttachmentCipherTest, WrongKeyGivesOtherBytesOfTheRightLength)
{
    const ByteVec plain = SeededBytes(9, 4097);
    CAttachmentCipher cipher(kKey, kName, m_files);
    ASSERT_TRUE(cipher.EncryptFromFile(Plain(plain)));

    CAttachmentCipher wrong("another key", kName, m_files);
    const fs::path view = m_work / "view.bin";
    // Decrypting succeeds with any usable key, because the ciphertext carries nothing to check a
    // key against. A true result therefore says nothing about the key being right. The length is
    // that of the padded file: 4097 bytes become 4104.
    ASSERT_TRUE(wrong.DecryptToFile(view));
    const ByteVec got = ReadBytes(view);
    EXPECT_EQ(got.size(), 4104u);
    EXPECT_NE(got, ZeroPadded(plain));
    EXPECT_EQ(got, OpenSslEcb("another key", ReadBytes(Attachment()), false));
}

TEST_F(AttachmentCipherTest, KeyEndsAtItsFirstZeroByte)
{
    const fs::path plain = Plain(SeededBytes(3, 100));
    // The length 5 is passed explicitly; built from the literal alone, the view would itself end
    // at the zero byte and the cipher would never see the rest.
    CAttachmentCipher cut(std::string_view("ab\0cd", 5), kName, m_files);
    ASSERT_TRUE(cut.EncryptFromFile(plain));
    EXPECT_EQ(ReadBytes(Attachment()), OpenSslEcb("ab", ZeroPadded(SeededBytes(3, 100)), true));
}

TEST_F(AttachmentCipherTest, WithoutKeyNameOrFolderEveryOperationFails)
{
    const fs::path plain = Plain(SeededBytes(4, 50));
    const struct {
        std::string_view key;
        std::string_view name;
        bool withFolder;
    } cases[] = {{"", kName, true}, {std::string_view("\0ab", 3), kName, true}, {kKey, "", true}, {kKey, kName, false}};
    for (const auto& c : cases) {
        CAttachmentCipher cipher(c.key, c.name, c.withFolder ? m_files : fs::path());
        EXPECT_FALSE(cipher.HasCipher());
        EXPECT_FALSE(cipher.EncryptFromFile(plain));
        EXPECT_FALSE(cipher.LastError().empty());
        EXPECT_FALSE(cipher.DecryptToFile(m_work / "a"));
        EXPECT_FALSE(cipher.EncryptToBase64File(plain, m_work / "b"));
        EXPECT_FALSE(cipher.DecryptBase64File(plain, m_work / "c"));
    }
    EXPECT_TRUE(fs::is_empty(m_files));
    // The one entry is plain.bin, so none of the failed calls created its target a, b or c.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_work), {}), 1);

    // A keyed cipher still needs a text file to write or read.
    CAttachmentCipher cipher(kKey, kName, m_files);
    EXPECT_FALSE(cipher.EncryptToBase64File(plain, fs::path()));
    EXPECT_FALSE(cipher.DecryptBase64File(fs::path(), m_work / "d"));
}

TEST_F(AttachmentCipherTest, FolderComesFromTheInstalledProvider)
{
    // The provider outlives the cipher objects and its lambda captures this fixture. Resetting it
    // in a destructor also covers an assertion that returns early; otherwise a later cipher could
    // call into a fixture that is gone.
    struct ResetProvider {
        ~ResetProvider() { SetAttachmentFolderProvider(nullptr); }
    } reset;
    SetAttachmentFolderProvider(nullptr);
    EXPECT_FALSE(CAttachmentCipher(kKey, kName).HasCipher());

    SetAttachmentFolderProvider([this] { return m_files; });
    // The folder is looked up through the provider, so this second cipher is built only after it
    // is installed. Three bytes then fill one block of 8.
    CAttachmentCipher cipher(kKey, kName);
    ASSERT_TRUE(cipher.HasCipher());
    EXPECT_EQ(cipher.GetFilePath(), Attachment());
    EXPECT_TRUE(cipher.EncryptFromFile(Plain({1, 2, 3})));
    EXPECT_EQ(ReadBytes(Attachment()).size(), 8u);
}

TEST_F(AttachmentCipherTest, FailingSourceLeavesTheOldAttachmentIntact)
{
    CAttachmentCipher cipher(kKey, kName, m_files);
    ASSERT_TRUE(cipher.EncryptFromFile(Plain(SeededBytes(1, 5000))));
    const ByteVec old = ReadBytes(Attachment());
    const fs::path text = m_work / "old.txt";
    // plain.bin is the file the Plain call above left behind, so attachment and text hold the same
    // content.
    ASSERT_TRUE(cipher.EncryptToBase64File(m_work / "plain.bin", text));
    const ByteVec oldText = ReadBytes(text);

    // Missing, a folder, and a pipe nobody writes to (which must not block).
    const fs::path pipe = m_work / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<fs::path> sources = {m_work / "missing.bin", m_work, pipe};
    // Root may read a file whatever its mode, so under root this source would not fail and is left
    // out.
    if (::geteuid() != 0) {
        const fs::path locked = Plain(SeededBytes(2, 10), "locked.bin");
        ::chmod(locked.c_str(), 0);
        sources.push_back(locked);
    }
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(cipher.EncryptFromFile(source));
        EXPECT_FALSE(cipher.LastError().empty());
        // Checked after each source, since a target opened or emptied before the source proves
        // readable would already have lost its old content.
        EXPECT_EQ(ReadBytes(Attachment()), old);
        ExpectOnlyTheAttachment();
        EXPECT_FALSE(cipher.EncryptToBase64File(source, text));
        EXPECT_EQ(ReadBytes(text), oldText);
    }
}

TEST_F(AttachmentCipherTest, MissingAttachmentLeavesTheTargetAlone)
{
    // Nothing has been encrypted in this test, so there is no attachment to read. The existing
    // view file must not be truncated before that is noticed.
    CAttachmentCipher cipher(kKey, kName, m_files);
    const fs::path view = Plain({'k', 'e', 'e', 'p'}, "view.bin");
    EXPECT_FALSE(cipher.DecryptToFile(view));
    EXPECT_EQ(ReadBytes(view), (ByteVec{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(cipher.DecryptBase64File(m_work / "missing.txt", view));
    EXPECT_EQ(ReadBytes(view), (ByteVec{'k', 'e', 'e', 'p'}));
}

TEST_F(AttachmentCipherTest, ReadOnlyFolderLeavesTheOldAttachmentIntact)
{
    CAttachmentCipher cipher(kKey, kName, m_files);
    ASSERT_TRUE(cipher.EncryptFromFile(Plain(SeededBytes(1, 300))));
    const ByteVec old = ReadBytes(Attachment());
    if (!SetFilesFolderWritable(false))
        GTEST_SKIP() << "cannot make the folder read-only here";
    // The new plain file goes to the work folder, which stays writable, so the failure can come
    // only from the locked attachments folder.
    EXPECT_FALSE(cipher.EncryptFromFile(Plain(SeededBytes(2, 300))));
    EXPECT_FALSE(cipher.LastError().empty());
    ASSERT_TRUE(SetFilesFolderWritable(true));
    EXPECT_EQ(ReadBytes(Attachment()), old);
    ExpectOnlyTheAttachment();
}

TEST_F(AttachmentCipherTest, FullDiskLeavesEveryOldFileIntact)
{
    CAttachmentCipher cipher(kKey, kName, m_files);
    // All the large files are made before the limit starts, as it would stop them too. 20000 bytes
    // are already whole blocks, and their text has (20000 + 2) / 3 * 4 = 26668 characters, so each
    // operation below has to write past 8192 bytes.
    const fs::path big = Plain(SeededBytes(1, 20000), "big.bin");
    ASSERT_TRUE(cipher.EncryptFromFile(big));
    const ByteVec oldAttachment = ReadBytes(Attachment());
    const fs::path text = m_work / "big.txt";
    ASSERT_TRUE(cipher.EncryptToBase64File(big, text));
    const ByteVec oldText = ReadBytes(text);
    const fs::path view = Plain({'o', 'l', 'd'}, "view.bin");
    const fs::path other = Plain(SeededBytes(2, 20000), "other.bin");

    CScopedFileSizeLimit limit(8192);
    EXPECT_FALSE(cipher.EncryptFromFile(other));
    EXPECT_EQ(ReadBytes(Attachment()), oldAttachment);
    ExpectOnlyTheAttachment();

    // Both ways of decrypting aim at the same small view file, which must keep its three old bytes
    // after each failure.
    EXPECT_FALSE(cipher.DecryptToFile(view));
    EXPECT_FALSE(cipher.DecryptBase64File(text, view));
    EXPECT_EQ(ReadBytes(view), (ByteVec{'o', 'l', 'd'}));

    EXPECT_FALSE(cipher.EncryptToBase64File(other, text));
    EXPECT_EQ(ReadBytes(text), oldText);
    // The four are big.bin, big.txt, view.bin and other.bin; small.bin is written only after this
    // count.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_work), {}), 4); // no part files left

    // Below the limit, writing works again.
    EXPECT_TRUE(cipher.EncryptFromFile(Plain(SeededBytes(3, 100), "small.bin")));
}

TEST_F(AttachmentCipherTest, ChunkOperationsReadOnlyTheGivenBytes)
{
    const CAttachmentCipher cipher(kKey, kName, m_files);
    const ByteVec ten = SeededBytes(7, 10); // exactly ten bytes: padding must not read past them
    EXPECT_EQ(cipher.EncipherChunk(ten.data(), ten.size()), OpenSslEcb(kKey, ZeroPadded(ten), true));
    EXPECT_TRUE(cipher.EncipherChunk(ten.data(), 0).empty());
    // A null pointer gives an empty result even with a length of 10, so the pointer is checked and
    // not just the size.
    EXPECT_TRUE(cipher.EncipherChunk(nullptr, 10).empty());

    const ByteVec plain = SeededBytes(8, 24);
    const ByteVec encrypted = OpenSslEcb(kKey, plain, true);
    // 21 bytes are two whole blocks and 5 bytes over. Deciphering keeps the length, giving 16
    // plain bytes and 5 zeros, whereas enciphering rounds up, as the 10 bytes above become 16.
    const ByteVec partial(encrypted.begin(), encrypted.begin() + 21);
    ByteVec expected(plain.begin(), plain.begin() + 16);
    expected.resize(21, 0);
    EXPECT_EQ(cipher.DecipherChunk(partial.data(), partial.size()), expected);
}
