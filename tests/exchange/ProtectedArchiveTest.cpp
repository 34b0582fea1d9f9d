/*
 * Checks the password-protected archive from both ends: the header, cipher and item lines it is
 * built from, whole exports, and the reading side of the import. Exports are opened by independent
 * tools (unzip, a Python script, OpenSSL's Blowfish), so that a mistake shared by the program's
 * own writer and reader still shows. The fixture builds a small vault with live, deleted, unused
 * and incomplete items; a test exports it, has the script turn the archive into JSON and compares
 * that with what the fixture put in. The account, icons folder and attachment folder provider are
 * shared by the whole process, so tests that change them put them back.
 */
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ImportFixture.h"
#include "exchange/ArchiveItems.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TextExport.h"
#include "exchange/TextFields.h"
#include "exchange/TwxExporter.h"
#include "fixture/FixtureVault.h"
#include "items/AttachmentCipher.h"
#include "items/Base64.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/ProgramSettings.h"
#include "platform/MessageIds.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FileSizeLimit.h"
#include "support/FileText.h"
#include "support/Hex.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Runs the command through the shell with its error output merged into the result, so a failed
// expectation can print the reason. The status is the raw value from pclose, which is good for
// comparing with 0 but is not an exit code.
std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int result = pclose(pipe);
    if (status != nullptr)
        *status = result;
    return out;
}

// Replaces what the file held and makes missing parent folders. The stream is a temporary, so it
// is closed and the bytes are written out before the next statement runs. Binary mode keeps "\r\n"
// and zero bytes as given.
void WriteFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same seed gives the same bytes on every run, since the standard fixes the output of mt19937.
// Such bytes hardly compress, which the size limit test depends on.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string RepeatedText(std::string_view text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Lower case, because the result is compared with the hex strings from the Python script. Hex also
// carries a password with spaces or non-ASCII bytes through the shell command unchanged.
std::string HexOf(std::string_view bytes)
{
    std::string hex = ToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (char& c : hex)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// The archive as python's zipfile, hashlib, json and python3-cryptography read it.
Json PythonCheck(const fs::path& zip, std::string_view passwordBytes)
{
    int status = 0;
    const std::string out = Shell("/usr/bin/python3 " TW_EXCHANGE_TEST_DIR "/check_archive.py '" + zip.native() + "' " +
                                      HexOf(passwordBytes) + " '" + GetProgramSettings()->passwordCheckText + "'",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    // Output that is not JSON gives a discarded value instead of an exception; is_object() is
    // false for it, which callers assert before they index into the result.
    return Json::parse(out, nullptr, false);
}

bool UnzipTestPasses(const fs::path& zip)
{
    int status = 0;
    Shell("unzip -tq '" + zip.native() + "'", &status);
    return status == 0;
}

// OpenSSL's Blowfish in ECB mode over whole blocks: the independent reference.
std::string OpenSslEcb(std::string_view key, std::string data)
{
    // Enciphers in place. The loop stops before an incomplete last block and would return it in
    // the clear, so callers pad to a multiple of 8 first.
    BF_KEY bfKey;
    BF_set_key(&bfKey, int(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8)
        BF_ecb_encrypt(bytes + i, bytes + i, &bfKey, BF_ENCRYPT);
    return data;
}

// An entry of "items" is an array: the line's letter, a flag and the deciphered object. The
// letters alone show the order in which the archive lists its items.
std::vector<std::string> Letters(const Json& check)
{
    std::vector<std::string> letters;
    for (const Json& item : check["items"])
        letters.push_back(item[0].get<std::string>());
    return letters;
}

// A member an object lacks becomes "(none)", so it turns up as a difference in the compared list
// instead of throwing.
std::vector<std::string> Members(const Json& check, const char* letter, const char* member)
{
    std::vector<std::string> values;
    for (const Json& item : check["items"])
        if (item[0] == letter)
            values.push_back(item[2].value(member, std::string("(none)")));
    return values;
}

} // namespace

TEST(ArchiveCipher, MatchesOpenSslAndPadsOnlyToTheNextBlock)
{
    const std::string key = "k3y0fthirtytwocharactersabcdef12";
    const CBlowfish cipher(key);
    // The lengths sit on and just past block borders: 8 and 16 bytes fill whole blocks, while 9,
    // 10 and 70001 need padding.
    for (const std::string& text : {std::string("12345678"), std::string("123456789"), std::string(16, 'x'),
                                    std::string("{\"a\":\"\xC3\xA9\"}"), std::string(70001, 'n')}) {
        const std::string base64 = EncipherToBase64(text, cipher);
        const std::string bytes = Base64Decode(base64);
        std::string padded = text;
        // Rounds up to whole blocks: 9 bytes give (9 + 7) / 8 * 8 = 16, while 8 bytes stay 8. A
        // text that already fills its blocks must gain no extra one.
        padded.resize((text.size() + 7) / 8 * 8, '\0');
        EXPECT_EQ(bytes.size(), padded.size()) << text.size();
        EXPECT_EQ(bytes, OpenSslEcb(key, padded)) << text.size();
        // The zero padding has to be gone again after deciphering, although no length is stored
        // beside the payload.
        EXPECT_EQ(DecipherFromBase64(base64, cipher), text) << text.size();
        EXPECT_EQ(EncipherToBase64(text, key), base64);
    }
    // A cut payload ends at its last whole block.
    const std::string base64 = EncipherToBase64("0123456789abcdef", cipher);
    // The 16 bytes encode to 24 characters. The first 14 carry 84 bits, or 10 whole bytes: one
    // block of 8 and 2 bytes left over, which are dropped.
    EXPECT_EQ(DecipherFromBase64(base64.substr(0, 14), cipher), "01234567");
}

TEST(ArchiveHeader, FieldsKeepTheirPlaces)
{
    using Fields = std::array<std::string, 4>;
    // Places matter more than presence: an empty field in the middle stays empty instead of moving
    // the account forward, missing fields come back empty, and whatever follows the fourth is
    // ignored.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"Tarnwick sTWX File -v1.0,KEY,CHECK,uuid", {"Tarnwick sTWX File -v1.0", "KEY", "CHECK", "uuid"}},
        {"M,KEY,,uuid", {"M", "KEY", "", "uuid"}},
        {"M,KEY,CHECK,", {"M", "KEY", "CHECK", ""}},
        {"M,KEY", {"M", "KEY", "", ""}},
        {"M,a,b,c,d,e", {"M", "a", "b", "c"}},
        {"", {"", "", "", ""}},
    };
    for (const auto& [line, fields] : cases)
        EXPECT_EQ(SplitArchiveHeader(line), fields) << line;
}

TEST(ArchiveHeader, OpensWithThePasswordItWasMadeWithOnly)
{
    CScopedMasterPassword master;
    for (const std::wstring password : {L"secret word", L"caf\u00E9 cr\u00E8me", L"\u043A\u043B\u044E\u0447 key"}) {
        const std::string bytes = ArchivePasswordBytes(password);
        // A password the ANSI code page can represent is keyed by its ANSI bytes, others by UTF-8.
        // Changing that choice would lock users out of archives they already have.
        EXPECT_EQ(bytes, IsRepresentableInAnsi(password) ? WideToAnsi(password) : WideToUtf8(password));
        const std::string key = MakeArchiveKey();
        std::string header;
        WriteArchiveHeader(header, bytes, key, "acc-1");
        ASSERT_TRUE(header.ends_with("\r\n"));
        const auto fields = SplitArchiveHeader(std::string_view(header).substr(0, header.size() - 2));
        EXPECT_EQ(fields[0], kProtectedArchiveMagic);
        // The enciphered key is 32 bytes, four blocks without padding, which Base64 writes as 44
        // characters ending in a single "=".
        EXPECT_EQ(fields[1].size(), 44u);
        EXPECT_TRUE(fields[1].ends_with("="));
        EXPECT_EQ(fields[3], "acc-1");
        // The check value stops before the digest's first zero byte.
        EXPECT_EQ(Base64Decode(fields[2]).size() == 32u, IsWholeArchiveCheck(bytes, key));
        EXPECT_EQ(CheckArchivePassword(fields[1], fields[2], password, {}), key);
        EXPECT_EQ(CheckArchivePassword(fields[1], fields[2], password + L"x", {}), std::nullopt);
        EXPECT_EQ(CheckArchivePassword(fields[1], fields[2], L"", {}), std::nullopt);
    }
    EXPECT_EQ(MakeArchiveKey().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    // Two draws must differ, since every archive is meant to get a key of its own.
    EXPECT_NE(MakeArchiveKey(), MakeArchiveKey());
}

// An old export whose digest began with a zero byte has an empty check value.
// A wrong password whose own digest is cut to nothing as well must not open it.
TEST(ArchiveHeader, AnEmptyOldCheckValueNeedsItemsThatDecipher)
{
    const std::string password = "old export";
    std::string key;
    // A digest starts with a zero byte about once in 256 keys, so the search normally ends after a
    // few hundred draws. The bound merely keeps a broken check function from looping forever.
    for (int i = 0; i < 100000 && key.empty(); ++i) {
        std::string candidate = MakeArchiveKey();
        if (ArchiveCheckValue(password, candidate).empty())
            key = candidate;
    }
    ASSERT_FALSE(key.empty());
    const std::string field2 = EncipherToBase64(key, password);
    std::wstring wrong;
    // A wrong password still deciphers field 2 to some bytes. The search wants a guess for which
    // those bytes also give an empty check value, so that comparing check values alone would
    // accept it.
    for (int i = 0; i < 100000 && wrong.empty(); ++i) {
        const std::string guess = "guess " + std::to_string(i);
        if (ArchiveCheckValue(guess, DecipherFromBase64(field2, CBlowfish(guess))).empty())
            wrong = Utf8ToWide(guess);
    }
    ASSERT_FALSE(wrong.empty());

    // Enciphered under the archive key, not the password: only someone who recovers the right key
    // gets a JSON object out of this line.
    const std::string items = "C," + EncipherToBase64("{\"cid\":\"0000000000000001\",\"name\":\"A\"}", key) + "\r\n";
    EXPECT_EQ(CheckArchivePassword(field2, "", L"old export", items), key);
    EXPECT_EQ(CheckArchivePassword(field2, "", wrong, items), std::nullopt);
    // The line that decides is the first item line, header or not.
    const std::string file = std::string(kProtectedArchiveMagic) + "," + field2 + ",,\r\n" + items;
    // The same answers are expected when the header comes first, so callers may pass the whole
    // file or just its items.
    EXPECT_EQ(CheckArchivePassword(field2, "", L"old export", file), key);
    EXPECT_EQ(CheckArchivePassword(field2, "", wrong, file), std::nullopt);
    // Items that do not decipher to an object refuse even the right password.
    EXPECT_EQ(CheckArchivePassword(field2, "", L"old export", "C," + EncipherToBase64("not json", key)), std::nullopt);
}

TEST(ArchiveReader, SortsLinesByLetterAndPassesOverOthers)
{
    const std::string key = "abcdefghijklmnopqrstuvwxyz012345";
    const CBlowfish cipher(key);
    const auto line = [&](const char* letter, const char* json) {
        return std::string(letter) + "," + EncipherToBase64(json, cipher);
    };
    // Mixes the line ends a reader may meet: "\r\n" with a blank line after it, "\n", a lone "\r",
    // and none after the last line. The X line is well formed, but its letter belongs to none of
    // the three lists.
    const std::string body = line("C", "{\"c\":\"1\"}") + "\r\n\r\n" + line("T", "{\"t\":\"1\"}") + "\n" +
                             line("X", "{\"x\":\"1\"}") + "\r\n" + line("R", "{\"r\":\"1\"}") + "\r" +
                             line("R", "{\"r\":\"2\"}");
    // The magic text itself begins with T. With the header in front, the types must still come out
    // as one item, so a letter counts only when a comma follows it.
    for (const std::string& text : {body, std::string(kProtectedArchiveMagic) + ",k,c,a\r\n" + body}) {
        std::vector<std::string> categories, types, records;
        ImportStwxTextFile(text, key, categories, types, records);
        EXPECT_EQ(categories, std::vector<std::string>{"{\"c\":\"1\"}"});
        EXPECT_EQ(types, std::vector<std::string>{"{\"t\":\"1\"}"});
        EXPECT_EQ(records, (std::vector<std::string>{"{\"r\":\"1\"}", "{\"r\":\"2\"}"}));
    }
}

TEST(ArchiveIcons, OnlyShortestDecimalPngNamesAreIcons)
{
    // With one accepted spelling per number, two files cannot both claim the archive entry of icon
    // 1005. Leading zeros, a plus sign and an upper-case suffix are therefore refused, while a
    // minus sign belongs to the number and stays.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1005.png", "1005"},   {"1005.PNG", std::nullopt},     {"01005.png", std::nullopt},
        {"-7.png", "-7"},       {"1005.old.png", std::nullopt}, {"+1005.png", std::nullopt},
        {"1005", std::nullopt}, {".png", std::nullopt},         {"10a5.png", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(ArchiveIconNumber(name), number) << name;
}

// Builds the vault that the export tests share. The order of adding and the numbers chosen here
// come back in the expected lists and hex strings below, so a change in SetUp means changing those
// too.
class ProtectedArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefs = CAppPrefMgr::GetInstance();
        prefs->GetPrefs()->SetAccountUuid(L"account-uuid-42");
        iconsFolder = prefs->GetIconsFolder();
        ASSERT_FALSE(iconsFolder.empty());
        // The provider captures this fixture, so it must not outlive the test; TearDown clears it.
        SetAttachmentFolderProvider([this] { return attachments; });
        fs::create_directories(attachments);
        db = std::make_shared<CDatabaseObj>(scratch / "vault.tdb");
        db->GetRecordList().SetSortOrder(-1, 0); // keep the order of adding

        business = AddCategory(L"Business", 51);
        // The quote, the line break and the non-ASCII letters have to survive both JSON escaping
        // and the line format of the data file, where an unescaped break would split the item in
        // two.
        personal = AddCategory(L"Quote \" line\r\nbreak \u00DF\u20AC", 52);
        AddCategory(L"Gone", 53)->SetDeleted(true);
        logins = AddType(L"Web Logins", 18, 1005);
        cards = AddType(L"Cards", 19, 3);
        AddType(L"Unused", 20, 4);
        AddType(L"Deleted", 21, 5)->SetDeleted(true);

        login = AddRecord(logins.get(), business.get(), L"Mail \u00FC");
        login->SetFavorite(true);
        ASSERT_TRUE(login->SetNotes("one\r\ntwo"));
        ASSERT_TRUE(login->SetAttachmentName(L"scan.pdf"));
        ASSERT_TRUE(login->SetAttachmentKey("0123456789abcdefghi"));
        // The login record alone gets a file on disk. The record called "File gone" below has a
        // name and a key but no file, which is the case of a lost attachment.
        WriteFile(attachments / login->GetAttachmentFileName(), "attachment bytes");
        own = AddRecord(logins.get(), personal.get(), L"Own icon");
        own->SetHasCustomFields(true);
        // The same icon number as the record's type, so an export that collects icons from both
        // must still store it once.
        own->SetIconId(1005);
        own->SetMask(0x3FF);
        ASSERT_TRUE(own->SetCustomLabel(1, L"Second"));
        missing = AddRecord(cards.get(), nullptr, L"File gone");
        ASSERT_TRUE(missing->SetAttachmentName(L"lost.txt"));
        ASSERT_TRUE(missing->SetAttachmentKey("abcdefghijklmnopqrs"));
        AddRecord(cards.get(), business.get(), L"Deleted")->SetDeleted(true);

        // 102403 bytes, deliberately not a multiple of 8: the enciphered icon has to be padded to
        // 102408.
        icon = RandomBytes(100 * 1024 + 3, 5);
        // Of the five names, 1005.png and 1007.png are valid icons. The other three hold "x", so
        // taking one of them for icon 1005 would show in the content. No type or record uses 1007.
        for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
                 {"1005.png", icon}, {"1005.PNG", "x"}, {"01005.png", "x"}, {"1005.old.png", "x"}, {"1007.png", "y"}})
            AddIconFile(name, bytes);
    }

    void TearDown() override
    {
        // The icons folder comes from the shared preferences and not from the scratch folder, so
        // its files have to be removed one by one or they would turn up in later exports.
        for (const fs::path& file : iconFiles)
            fs::remove(file);
        SetAttachmentFolderProvider(nullptr);
        prefs->GetPrefs()->SetAccountUuid(L"");
    }

    std::shared_ptr<CCategoryItem> AddCategory(const std::wstring& name, std::uint16_t uid)
    {
        auto category = std::make_shared<CCategoryItem>();
        EXPECT_TRUE(category->SetName(name));
        category->SetUid(MakeUidFromNumber(uid));
        // Negative on purpose: a category's time is written signed, as "-5", whereas a record's
        // time of -1 is written as 4294967295.
        category->SetModTime(-5);
        EXPECT_NE(db->AddCategoryItem(category), nullptr);
        return category;
    }

    std::shared_ptr<CTypeItem> AddType(const std::wstring& name, std::uint16_t uid, std::int32_t iconId)
    {
        auto type = std::make_shared<CTypeItem>();
        EXPECT_TRUE(type->SetName(name));
        EXPECT_TRUE(type->SetDefaultFieldNames());
        // Small numbers make the identifiers easy to trace: 18 becomes "0000000000000012" in the
        // archive, and category 51 becomes "0000000000000033".
        type->SetUid(MakeUidFromNumber(uid));
        type->SetIconId(iconId);
        type->SetMask(6);
        EXPECT_NE(db->AddTypeItem(type), nullptr);
        return type;
    }

    CRecord* AddRecord(CTypeItem* type, CCategoryItem* category, const std::wstring& description)
    {
        auto record = std::make_unique<CRecord>();
        // The increment falls between the two lines, so the first record gets local id 1A2B and
        // UID 1A2C. The local id names the attachment file and the UID names the record, and the
        // differing values expose an export that confuses them.
        record->SetLocalId(nextId++);
        record->SetUid(MakeUidFromNumber(std::uint16_t(nextId)));
        record->SetTypeItem(type);
        if (category != nullptr)
            record->SetCategoryItem(category);
        EXPECT_TRUE(record->SetFieldValue(0, description));
        EXPECT_TRUE(record->SetFieldValue(9, L"1.2.2026"));
        record->SetModTime(-1); // written unsigned
        // Ownership moves to the database. The returned pointer is a plain reference that stays
        // usable while the database keeps the record.
        return db->AddRecordItem(std::move(record));
    }

    void AddIconFile(const std::string& name, const std::string& bytes)
    {
        WriteFile(iconsFolder / name, bytes);
        iconFiles.push_back(iconsFolder / name);
    }

    // The path goes in by reference and the writer may change it, which is why some tests compare
    // it afterwards.
    bool Export(const CRecordList& records, fs::path& path, std::wstring_view password = L"archive pw")
    {
        return CTwxExporter(db).WriteProtectedArchive(records, path, password);
    }

    // A list that only points at the vault's records, as the ticked ones.
    static void Select(CRecordList& list, const std::vector<CRecord*>& records)
    {
        // Turns sorting off, so the archive should list the records in the order in which the test
        // ticked them.
        list.SetSortOrder(-1, 0);
        for (CRecord* record : records)
            list.AddItem(record);
    }

    // Declared before the members that depend on it: the attachment path is built from it, and
    // since members are destroyed in reverse order, the folder goes after the database whose file
    // lies in it.
    CScratchFolder scratch;
    fs::path attachments = scratch / "attachments";
    CScopedMasterPassword master;
    CScopedRecordingUI ui;
    std::shared_ptr<CAppPrefMgr> prefs;
    fs::path iconsFolder;
    std::vector<fs::path> iconFiles;
    std::shared_ptr<CDatabaseObj> db;
    std::shared_ptr<CCategoryItem> business, personal;
    std::shared_ptr<CTypeItem> logins, cards;
    CRecord* login = nullptr;
    CRecord* own = nullptr;
    CRecord* missing = nullptr;
    std::string icon;
    std::int32_t nextId = 0x1A2B;
};

TEST_F(ProtectedArchiveTest, AllRecordsPassThePythonCheck)
{
    fs::path path = scratch / "out" / "Export.stwx.zip";
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(Export(db->GetRecordList(), path));
    EXPECT_EQ(path, scratch / "out" / "Export.stwx.zip");
    EXPECT_TRUE(UnzipTestPasses(path));
    // Nothing else is left beside it: no staging folder, no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    const Json check = PythonCheck(path, "archive pw");
    ASSERT_TRUE(check.is_object());
    // The entries also fix their order: the two folders, attachments, icons, and the data file
    // last. The lost attachment and the misspelled icon names are absent.
    EXPECT_EQ(check["entries"], Json({"Files/", "Icons/", "Files/1a2b.tfa", "Icons/1005", "Icons/1007", "data.stwx"}));
    EXPECT_TRUE(check["badEntry"].is_null());
    EXPECT_TRUE(check["crlf"].get<bool>());
    EXPECT_EQ(check["fieldCount"], 4);
    EXPECT_EQ(check["magic"], kProtectedArchiveMagic);
    EXPECT_EQ(check["field2"].get<std::string>().size(), 44u);
    EXPECT_EQ(check["key"].get<std::string>().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    EXPECT_EQ(check["key"].get<std::string>().size(), 32u);
    EXPECT_TRUE(check["checkMatches"].get<bool>());
    // 44 characters hold at least 31 of the digest's 32 bytes. About one random digest in nine has
    // a zero byte that would cut it shorter, so this would fail now and then if the writer kept
    // any key it drew.
    EXPECT_EQ(check["field3"].get<std::string>().size(), 44u);
    EXPECT_EQ(check["account"], "account-uuid-42");

    // Every live category and type, used or not, then the live records.
    EXPECT_EQ(Letters(check), (std::vector<std::string>{"C", "C", "T", "T", "T", "R", "R", "R"}));
    for (const Json& item : check["items"])
        EXPECT_TRUE(item[1].get<bool>()) << item[2].dump();
    EXPECT_EQ(Members(check, "C", "name"),
              (std::vector<std::string>{"Business", "Quote \" line\r\nbreak \xC3\x9F\xE2\x82\xAC"}));
    EXPECT_EQ(Members(check, "C", "ts"), (std::vector<std::string>{"-5", "-5"}));
    EXPECT_EQ(Members(check, "T", "name"), (std::vector<std::string>{"Web Logins", "Cards", "Unused"}));

    // Items are indexed by the order checked above: 0 and 1 are categories, 2 to 4 types, 5 to 7
    // records.
    const Json& type = check["items"][2][2];
    EXPECT_EQ(type["tid"], "0000000000000012");
    EXPECT_EQ(type["iid"], "1005");
    EXPECT_EQ(type["m"], "6");
    // Labels without a text are still written, as empty strings, so a reader finds all ten.
    EXPECT_EQ(type["l10"], "");
    EXPECT_EQ(type.size(), 15u);

    const Json& first = check["items"][5][2];
    EXPECT_EQ(first["rid"], "0000000000001A2C");
    EXPECT_EQ(first["cid"], "0000000000000033");
    EXPECT_EQ(first["tid"], "0000000000000012");
    EXPECT_EQ(first["f1"], "Mail \xC3\xBC");
    EXPECT_EQ(first["f10"], "1.2.2026");
    EXPECT_EQ(first["notes"], "one\r\ntwo");
    EXPECT_EQ(first["fav"], "1");
    EXPECT_EQ(first["isCustom"], "0");
    EXPECT_FALSE(first.contains("customType"));
    EXPECT_EQ(first["hasAttach"], "1");
    EXPECT_EQ(first["attach"], Json({{"n", "scan.pdf"}, {"k", "0123456789abcdefghi"}, {"aid", "1a2b"}}));
    EXPECT_EQ(first["ts"], "4294967295");
    // Three identifiers, ten fields, and notes, fav, isCustom, hasAttach, attach and ts make 19.
    // The count catches a stray member that no single comparison would notice.
    EXPECT_EQ(first.size(), 19u);

    const Json& custom = check["items"][6][2];
    EXPECT_EQ(custom["isCustom"], "1");
    EXPECT_EQ(custom["hasAttach"], "0");
    EXPECT_FALSE(custom.contains("attach"));
    EXPECT_EQ(custom["customType"]["iid"], "1005");
    // The mask 0x3FF in decimal; numbers are written as decimal strings.
    EXPECT_EQ(custom["customType"]["m"], "1023");
    EXPECT_EQ(custom["customType"]["l1"], "");
    // Labels count from 0 in the program and from 1 in the archive, so custom label 1 arrives as
    // l2.
    EXPECT_EQ(custom["customType"]["l2"], "Second");
    EXPECT_EQ(custom["customType"]["l10"], "");
    EXPECT_EQ(custom["customType"].size(), 12u);

    // The missing attachment keeps its object; only its file is absent.
    const Json& lost = check["items"][7][2];
    // A record without a category gets sixteen zeros instead of lacking the member.
    EXPECT_EQ(lost["cid"], "0000000000000000");
    EXPECT_EQ(lost["attach"]["n"], "lost.txt");
    EXPECT_EQ(lost["attach"]["aid"], "1a2d");

    std::string paddedIcon = icon;
    // (102403 + 7) / 8 * 8 = 102408, so five zero bytes follow the icon. The attachment's 16 bytes
    // fill two blocks and need none.
    paddedIcon.resize((icon.size() + 7) / 8 * 8, '\0');
    EXPECT_EQ(check["icons"]["1005"], HexOf(paddedIcon));
    EXPECT_EQ(check["icons"]["1007"], HexOf(std::string("y") + std::string(7, '\0')));
    EXPECT_EQ(check["files"]["1a2b.tfa"], HexOf("attachment bytes"));
}

TEST_F(ProtectedArchiveTest, ASelectionTakesWhatItUses)
{
    struct Case {
        const char* name;
        std::vector<CRecord*> selected;
        std::vector<std::string> categories, types, records, entries;
    };
    // A partial selection brings along just the categories, types and icons its records use. The
    // single card yields no icon, as there is no file for its type's number 3. Ticking every live
    // record counts as a full export, so the unused type and icon 1007 come back.
    const std::vector<Case> cases = {
        {"two records of one type",
         {login, own},
         {"Business", "Quote \" line\r\nbreak \xC3\x9F\xE2\x82\xAC"},
         {"Web Logins"},
         {"Mail \xC3\xBC", "Own icon"},
         // The icon that the type and a record both use goes in once.
         {"Files/", "Icons/", "Files/1a2b.tfa", "Icons/1005", "data.stwx"}},
        {"one card without category or file",
         {missing},
         {},
         {"Cards"},
         {"File gone"},
         {"Files/", "Icons/", "data.stwx"}},
        {"every live record ticked",
         {login, own, missing},
         {"Business", "Quote \" line\r\nbreak \xC3\x9F\xE2\x82\xAC"},
         {"Web Logins", "Cards", "Unused"},
         {"Mail \xC3\xBC", "Own icon", "File gone"},
         {"Files/", "Icons/", "Files/1a2b.tfa", "Icons/1005", "Icons/1007", "data.stwx"}},
    };
    for (const Case& c : cases) {
        CRecordList selection;
        Select(selection, c.selected);
        fs::path path = scratch / "selection.stwx.zip";
        ASSERT_TRUE(Export(selection, path)) << c.name;
        const Json check = PythonCheck(path, "archive pw");
        EXPECT_EQ(Members(check, "C", "name"), c.categories) << c.name;
        EXPECT_EQ(Members(check, "T", "name"), c.types) << c.name;
        EXPECT_EQ(Members(check, "R", "f1"), c.records) << c.name;
        EXPECT_EQ(check["entries"], Json(c.entries)) << c.name;
    }
}

TEST_F(ProtectedArchiveTest, AnEmptyVaultWritesItsCategoriesAndTypes)
{
    // With the records deleted the selection is empty, yet it still stands for the whole vault:
    // categories, types and both icons are written, and no attachment is.
    for (CRecord* record : {login, own, missing})
        record->SetDeleted(true);
    fs::path path = scratch / "empty.stwx.zip";
    ASSERT_TRUE(Export(db->GetRecordList(), path));
    const Json check = PythonCheck(path, "archive pw");
    EXPECT_EQ(Letters(check), (std::vector<std::string>{"C", "C", "T", "T", "T"}));
    EXPECT_EQ(check["entries"], Json({"Files/", "Icons/", "Icons/1005", "Icons/1007", "data.stwx"}));
}

TEST_F(ProtectedArchiveTest, EachExportDrawsANewKey)
{
    fs::path first = scratch / "a.stwx.zip";
    fs::path second = scratch / "b.stwx.zip";
    ASSERT_TRUE(Export(db->GetRecordList(), first));
    ASSERT_TRUE(Export(db->GetRecordList(), second));
    const Json a = PythonCheck(first, "archive pw");
    const Json b = PythonCheck(second, "archive pw");
    EXPECT_NE(a["key"], b["key"]);
    // Compares the deciphered objects, which must match although the keys differ.
    EXPECT_EQ(a["items"], b["items"]);
    // The same objects, yet no enciphered line repeats.
    std::vector<std::string> linesA, linesB;
    for (const auto& [zip, lines] : {std::pair{first, &linesA}, std::pair{second, &linesB}}) {
        const std::string data = Shell("unzip -p '" + zip.native() + "' data.stwx");
        std::istringstream in(data);
        for (std::string line; std::getline(in, line);)
            lines->push_back(line);
    }
    // Must hold before the loop, which indexes both lists by the same number. The header line is
    // compared as well, since its enciphered key and check value change with the key.
    ASSERT_EQ(linesA.size(), linesB.size());
    for (std::size_t i = 0; i < linesA.size(); ++i)
        EXPECT_NE(linesA[i], linesB[i]) << i;
}

TEST_F(ProtectedArchiveTest, FailuresLeaveTheOldArchiveAndNothingElse)
{
    const fs::path folder = scratch / "target";
    fs::path path = folder / "Export.stwx.zip";
    fs::create_directories(folder);
    ASSERT_TRUE(Export(db->GetRecordList(), path));
    // The reference for each failure below: the old archive has to stay byte for byte the same.
    const std::string good = ReadWholeFile(path);

    // A folder of the user's own that happens to bear the staging name.
    WriteFile(folder / "Export.stwx" / "Files" / "stale.tfa", "stale");
    // The later entry lists must not contain these files, and the folder must survive both failed
    // and successful exports.
    WriteFile(folder / "Export.stwx" / "notes.txt", "mine");

    ASSERT_FALSE(Export(db->GetRecordList(), path, L"")) << "an empty password keys nothing";
    EXPECT_EQ(ReadWholeFile(path), good);

    {
        // Two incompressible attachments: each fits, the archive does not.
        ASSERT_TRUE(own->SetAttachmentName(L"big.bin"));
        ASSERT_TRUE(own->SetAttachmentKey("bigbigbigbigbigbigb"));
        WriteFile(attachments / login->GetAttachmentFileName(), RandomBytes(150 * 1024, 1));
        WriteFile(attachments / own->GetAttachmentFileName(), RandomBytes(150 * 1024, 2));
        // Random data does not shrink, so the two attachments need about 300 KiB against a limit
        // of 200 KiB, and the write fails midway. The limit ends with this block; otherwise the
        // successful export at the end would fail too.
        CScopedFileSizeLimit limit(200 * 1024);
        EXPECT_FALSE(Export(db->GetRecordList(), path));
    }
    EXPECT_EQ(ReadWholeFile(path), good);

    // Permission bits do not stop root, so the step would prove nothing there and is skipped.
    if (geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        // A copy, so that a path changed by the failed export would show against the original.
        fs::path again = path;
        EXPECT_FALSE(Export(db->GetRecordList(), again));
        EXPECT_EQ(again, path);
        // Write access has to return before the last export and before the scratch folder is
        // removed.
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(ReadWholeFile(path), good);
    }

    // Walks the folder recursively, so a leftover temporary file would be found inside the user's
    // folder as well as beside the archive.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    EXPECT_EQ(names, (std::set<std::string>{"Export.stwx", "Export.stwx/Files", "Export.stwx/Files/stale.tfa",
                                            "Export.stwx/notes.txt", "Export.stwx.zip"}));

    // Once it can be written it replaces the old archive, and takes nothing
    // from the user's folder.
    ASSERT_TRUE(Export(db->GetRecordList(), path));
    // Each export draws a new key, so the bytes would differ even for unchanged contents. The
    // added 1a2c.tfa below shows that the new attachment went in, and the absence of stale.tfa
    // that the user's folder was not used.
    EXPECT_NE(ReadWholeFile(path), good);
    const Json check = PythonCheck(path, "archive pw");
    EXPECT_EQ(check["entries"],
              Json({"Files/", "Icons/", "Files/1a2b.tfa", "Files/1a2c.tfa", "Icons/1005", "Icons/1007", "data.stwx"}));
    EXPECT_EQ(ReadWholeFile(folder / "Export.stwx" / "notes.txt"), "mine");
}

TEST(ProtectedArchiveFixture, TheFixtureVaultPassesThePythonCheck)
{
    // Other tests of this program point the attachments elsewhere.
    SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
    std::string error;
    ASSERT_TRUE(MakeFixtureVault(error)) << error;
    auto db = GetCurrentDatabase();
    CScratchFolder scratch;
    fs::path path = scratch / "Fixture.stwx.zip";
    ASSERT_TRUE(CTwxExporter(db).WriteProtectedArchive(db->GetRecordList(), path, L"fixture export"));
    EXPECT_TRUE(UnzipTestPasses(path));
    const Json check = PythonCheck(path, "fixture export");
    ASSERT_TRUE(check.is_object());
    EXPECT_TRUE(check["checkMatches"].get<bool>());

    std::set<std::string> rids, aids;
    std::int32_t live = 0;
    {
        // The lock covers just the walk over the records and is released at the end of this block,
        // well before the database is given up.
        const auto lock = db->Lock();
        const CRecordList& records = db->GetRecordList();
        for (std::int32_t i = 0; i < records.GetCount(); ++i) {
            const CRecord* record = records.GetRecordAt(i);
            if (record->IsDeleted())
                continue;
            // Counted beside the set of identifiers: two records with the same UID would shrink
            // the set but not this number.
            ++live;
            rids.insert(UidToHexString(record->GetUid()));
            if (record->HasAttachment())
                aids.insert(WideToUtf8(record->GetAttachmentFileName()));
        }
    }
    std::set<std::string> written, files;
    for (const Json& item : check["items"]) {
        EXPECT_TRUE(item[1].get<bool>()) << item[2].dump();
        if (item[0] == "R") {
            written.insert(item[2]["rid"].get<std::string>());
            if (item[2]["hasAttach"] == "1")
                files.insert(item[2]["attach"]["aid"].get<std::string>() + ".tfa");
        }
    }
    EXPECT_EQ(std::int32_t(written.size()), live);
    EXPECT_EQ(written, rids);
    EXPECT_EQ(files, aids);
    // The sets above compare what the items claim; this looks for the enciphered files themselves.
    for (const std::string& file : aids)
        EXPECT_TRUE(check["files"].contains(file)) << file;

    // Gives up this test's own share of the database before the program is asked to release it.
    db.reset();
    SetAttachmentFolderProvider(nullptr);
    EXPECT_TRUE(ReleaseCurrentDatabase());
}

// The fuzz seed was written by python3-cryptography and hashlib alone.
TEST(ArchiveReader, ReadsAnArchiveMadeByAnotherWriter)
{
    const std::string text = ReadWholeFile(TW_EXCHANGE_TEST_DIR "/../../fuzz/corpus/stwx_data/archive.stwx");
    std::string line;
    // The return value is the offset just after the header line, so the items can be handed over
    // without it below.
    const std::size_t items = ReadNextLine(text, 0, line, 500);
    EXPECT_EQ(DetectImportFormat(text, kFormatProbeLength), ExportFormat::kProtectedArchive);
    const auto fields = SplitArchiveHeader(line);
    EXPECT_EQ(fields[3], "account-uuid");
    const auto key = CheckArchivePassword(fields[1], fields[2], L"fuzz password", text.substr(items));
    // Has to stop the test on a mismatch, because the key is dereferenced further down.
    ASSERT_EQ(key, "fuzzkey0fuzzkey1fuzzkey2fuzzkey3");
    EXPECT_EQ(CheckArchivePassword(fields[1], fields[2], L"fuzz passwort", text.substr(items)), std::nullopt);

    std::vector<std::string> categories, types, records;
    // Gets the whole text, header included, which the reader has to pass over by itself.
    ImportStwxTextFile(text, *key, categories, types, records);
    ASSERT_EQ(categories.size(), 1u);
    ASSERT_EQ(types.size(), 1u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Json::parse(categories[0])["name"], "Caf\xC3\xA9 \"x\"\r\n");
    EXPECT_EQ(Json::parse(types[0])["l9"], "Field 9");
    EXPECT_EQ(Json::parse(records[0])["attach"]["aid"], "1a2b");
}

TEST(ArchiveReader, TheDataFileOfAnUnpackedArchive)
{
    CScratchFolder folder;
    // Lowers the cap to 1000 records so that 1001 short lines are enough to exceed it. The former
    // settings return when this object goes out of scope.
    const CScopedImportCaps caps(1000, 256ull << 20);
    // Has the 44 characters that a key field needs. The damaged headers below replace it with
    // "KEY", cut its last character, or put a doubled one in the place of the check value.
    const std::string key = "hKgGw8dhdFpc0PLg+qAVcicz/3420wZgVB8tPlETKnY=";
    const std::string header = "Tarnwick sTWX File -v1.0," + key + ",,acc\r\n";
    ArchiveDataFile file;
    // Runs before any data file is written, so it covers the folder without one.
    EXPECT_EQ(ReadArchiveDataFile(folder.Path(), "acc", file), kArchiveUnreadableMessage);
    // White space before the header is accepted. The cap applies to each kind of item by itself:
    // 1001 types are refused, while 1000 categories, 1000 types and 1000 records together pass.
    const std::vector<std::pair<std::string, int>> cases = {
        {" \r\n\t" + header + "C,x\r\n", 0},
        {"Tarnwick tWX File -v4.0\r\nF\r\n", kArchiveInvalidMessage},
        {std::string("\x01\x02\x03", 3), kArchiveInvalidMessage},
        {"", kArchiveInvalidMessage},
        // More records than an import takes, however short; as many types
        // and categories beside as many records are taken.
        {header + RepeatedText("R,x\r\n", 1001), kMsgImportTooManyRecords},
        {header + RepeatedText("T,x\r\n", 1001), kMsgImportTooManyRecords},
        {header + RepeatedText("C,x\r\nT,x\r\nR,x\r\n", 1000), 0},
        // A damaged header, which no password could open.
        {"Tarnwick sTWX File -v1.0,KEY,,acc\r\nC,x\r\n", kMsgImportDamagedLine},
        {"\r\nTarnwick sTWX File -v1.0," + key.substr(0, 43) + ",,acc\r\nC,x\r\n", kMsgImportDamagedLine},
        {"Tarnwick sTWX File -v1.0," + key + "," + key + key + ",acc\r\nC,x\r\n", kMsgImportDamagedLine},
        // A zero byte past the first 512 bytes would end the reading there.
        {header + RepeatedText("R,x\r\n", 200) + std::string(1, '\0') + "R,y\r\n", kMsgImportZeroByte},
    };
    for (const auto& [text, result] : cases) {
        WriteFile(folder / "data.stwx", text);
        EXPECT_EQ(ReadArchiveDataFile(folder.Path(), "acc", file), result) << text;
        if (result == kMsgImportDamagedLine) {
            EXPECT_EQ(file.messageArgs, std::vector<std::wstring>{text[0] == '\r' ? L"2" : L"1"});
        }
    }
    EXPECT_EQ(file.messageArgs, std::vector<std::wstring>{L"202"});
    WriteFile(folder / "data.stwx", std::get<0>(cases[0]));
    ASSERT_EQ(ReadArchiveDataFile(folder.Path(), "acc", file), 0);
    EXPECT_EQ(file.header, (std::array<std::string, 4>{kProtectedArchiveMagic, key, "", "acc"}));
    // The items begin right after the header line, without the white space that came before it.
    EXPECT_EQ(file.items, "C,x\r\n");
    EXPECT_TRUE(file.sameAccount);
    // The same file read for another account: the last header field decides, and the flag from the
    // earlier read must not remain.
    ASSERT_EQ(ReadArchiveDataFile(folder.Path(), "other", file), 0);
    EXPECT_FALSE(file.sameAccount);
}

// The import's reading side over what the export wrote, unpacked by unzip.
TEST_F(ProtectedArchiveTest, AnUnpackedExportReadsBackWhole)
{
    fs::path path = scratch / "Round.stwx.zip";
    ASSERT_TRUE(Export(db->GetRecordList(), path, L"caf\u00E9 key"));
    const fs::path unpacked = scratch / "unpacked";
    int status = 0;
    Shell("unzip -q '" + path.native() + "' -d '" + unpacked.native() + "'", &status);
    ASSERT_EQ(status, 0);

    ArchiveDataFile file;
    ASSERT_EQ(ReadArchiveDataFile(unpacked, "account-uuid-42", file), 0);
    EXPECT_TRUE(file.sameAccount);
    // Reads back with the accented password, while the plain "cafe" must be refused; losing the
    // accent on either side would make the two alike.
    const auto key = CheckArchivePassword(file.header[1], file.header[2], L"caf\u00E9 key", file.items);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(CheckArchivePassword(file.header[1], file.header[2], L"cafe key", file.items), std::nullopt);
    std::vector<std::string> categories, types, records;
    ImportStwxTextFile(file.items, *key, categories, types, records);
    const ArchiveItems items = ReadArchiveItems(categories, types, records);
    EXPECT_EQ(items.skipped, 0);
    EXPECT_EQ(items.categories.size(), 2u);
    EXPECT_EQ(items.types.size(), 3u);
    ASSERT_EQ(items.records.size(), 3u);
    // Two records name an attachment although the archive holds one file; the lost one still
    // counts as a line.
    EXPECT_EQ(items.attachmentLines, 2);
    EXPECT_EQ(items.records[0].attachmentId, "1a2b");
    EXPECT_TRUE(fs::exists(unpacked / "Files" / (items.records[0].attachmentId + ".tfa")));
    EXPECT_EQ(items.records[1].ownIcon, 1005);
    EXPECT_EQ(items.categories[1].name, L"Quote \" line\r\nbreak \u00DF\u20AC");

    // The icon deciphers back to the file, zero padding included.
    CAttachmentCipher cipher(*key, "1005", unpacked);
    // Icons are stored as Base64 text, so the file is decoded as well as deciphered. No length is
    // stored, hence the comparison with the padded bytes.
    ASSERT_TRUE(cipher.DecryptBase64File(unpacked / "Icons" / "1005", scratch / "1005.png"));
    std::string padded = icon;
    padded.resize((icon.size() + 7) / 8 * 8, '\0');
    // Compared as a boolean, so that a failure does not print 100 KiB of binary data.
    EXPECT_TRUE(ReadWholeFile(scratch / "1005.png") == padded);

    // The import's unpacker takes it whole, file for file as unzip does.
    const fs::path safe = scratch / "safe";
    std::string error;
    ASSERT_TRUE(SafeUnzip(path, safe, SafeUnzipLimits(), error)) << error;
    // Maps relative paths to contents, with "/" for a folder, so that a missing empty folder
    // counts as a difference too.
    const auto files = [](const fs::path& root) {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            found[fs::relative(entry.path(), root).string()] =
                entry.is_regular_file() ? ReadWholeFile(entry.path()) : "/";
        return found;
    };
    EXPECT_EQ(files(safe), files(unpacked));
}
