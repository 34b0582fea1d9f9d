/*
 * Runs a Windows Phone 7 sync between a real vault in a scratch folder and the test phone program,
 * and lets tests look at both ends. SetUp makes the vault, files and password state; the free
 * functions build or alter the XML document the phone will send; Sync sends it and returns the
 * transcript and events. PhoneTakesBack turns the answer into the phone's next document, for tests
 * of several syncs. The checks read the vault from disk, the files and the answer, so they belong
 * after Sync has returned, and those on the answer before PhoneTakesBack clears it.
 */
#include "phonesync/WP7SyncFixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "items/Blowfish.h"
#include "items/PasswordCheck.h"
#include "items/PasswordKeyHolder.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/TestPhone.h"
#include "platform/TextConversion.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/Hex.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using WP7Sync::CWP7SyncController;

// Given to the program's password holder in SetUp, apart from the sync's password, so that
// ExpectHolderUntouched can tell whether a sync put another key there.
constexpr char kHolderPassword[] = "the holder's own";

// Keeps the events in the order they came. The event is stored before the hook runs, and an unset
// hook is passed over.
class CRecorder final : public ISyncObserver {
public:
    void OnSyncEvent(const SyncEvent& event) override
    {
        events.push_back(event);
        if (onEvent)
            onEvent(event);
    }
    std::vector<SyncEvent> events;
    // Run at each event as it happens (events are then delivered at once).
    std::function<void(const SyncEvent&)> onEvent;
};

} // namespace

// Runs a command and returns its output, errors included, followed by "rc=" and the status. That
// is the raw value of pclose, so on Linux an exit code of 1 reads "rc=256"; only 0 reads the same.
// If the pipe cannot be opened the result is empty, which no caller takes for success.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        out += "rc=" + std::to_string(::pclose(pipe));
    }
    return out;
}

bool SameBytes(const fs::path& a, const fs::path& b)
{
    // cmp prints nothing for equal files, so the status is the whole output. A difference or a
    // missing file adds a message and another status.
    return Shell("cmp '" + a.string() + "' '" + b.string() + "'") == "rc=0";
}

void WriteBytes(const fs::path& path, std::uint32_t seed, std::size_t size)
{
    const auto bytes = SeededBytes(seed, size);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
}

std::string Enc(std::string_view text)
{
    return ToHex(CBlowfish(std::string_view(kSyncPassword)).EncryptString(text));
}

// Takes the password as an argument so that a document can also carry the check value of a
// password other than the vault's.
std::string CheckValueHex(std::string_view password)
{
    Bytes value;
    MakePasswordCheckValue(password, value);
    return ToHex(value.Data(), value.Length());
}

// One record element as the phone sends it. Its time, 1700000000, is later than the 1600000000
// that AddDesktopRecord gives, so the phone's record is the newer of the two. Without an
// attachment, name and key are both empty.
std::string PhoneRecord(int duid, char uid, std::string_view description, bool attachment)
{
    return "<Record UID=\"" + UidToHexString(UidOfLetter(uid)) + "\" dUID=\"" + std::to_string(duid) +
           "\" CategoryUID=\"\" TypeUID=\"\" value1=\"" + Enc(description) + "\" Notes=\"" + Enc("from the phone") +
           "\" hasCustomFields=\"0\" Flags=\"0\" AttachementName=\"" + (attachment ? Enc("scan.pdf") : "") +
           "\" AttachmentPassKey=\"" + (attachment ? Enc("key") : "") + "\" TimeStamp=\"1700000000\"/>";
}

// The password given here decides only the check value; the records were already enciphered with
// kSyncPassword by PhoneRecord.
std::string PhoneDocumentOf(const std::string& records, int version, std::string_view password)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><DBInfo DatabaseName=\"Phone\" DatabaseVersion=\"" +
           std::to_string(version) + "\" PasswordCrib=\"" + CheckValueHex(password) + "\"/>" + records + "</Root>";
}

std::string PhoneDocument(int version, std::string_view password)
{
    // Record 100 has the duid of the desktop's record from SetUp but another UID, 'q' against 'd',
    // so the two sides use one number for different records. Record 200 is on the phone alone.
    return PhoneDocumentOf(PhoneRecord(200, 'p', "Phone mail") + PhoneRecord(100, 'q', "Phone bank"), version,
                           password);
}

std::string EditedOnThePhone(std::string document, int duid, std::string_view text, const char* time)
{
    const auto at = document.find("dUID=\"" + std::to_string(duid) + "\"");
    EXPECT_NE(at, std::string::npos) << duid;
    // The failure is already noted; the document goes back unchanged, as the positions below would
    // mean nothing.
    if (at == std::string::npos)
        return document;
    // 8 is the length of value1=" and 11 below that of TimeStamp=". The time is looked up after
    // the text is replaced, since new text of another length moves it; at stays right because it
    // lies before both.
    const auto value = document.find("value1=\"", at) + 8;
    document.replace(value, document.find('"', value) - value, Enc(text));
    const auto stamp = document.find("TimeStamp=\"", at) + 11;
    document.replace(stamp, document.find('"', stamp) - stamp, time);
    return document;
}

std::string DeletedOnThePhone(std::string document, int duid)
{
    const auto at = document.find("dUID=\"" + std::to_string(duid) + "\"");
    EXPECT_NE(at, std::string::npos) << duid;
    // Searches back from the duid to the start of its own element and puts the mark in as first
    // attribute, 7 characters on, right behind <Record.
    if (at != std::string::npos)
        document.insert(document.rfind("<Record", at) + 7, " isDeleted=\"1\"");
    return document;
}

// The document type goes between the XML declaration and the root, so the document must begin with
// a declaration.
std::string WithDocumentType(std::string document)
{
    return document.insert(document.find("?>") + 2, "<!DOCTYPE Root>");
}

void WP7SyncTest::SetUp()
{
    m_vaultPath = m_scratch / "vault" / "TarnwickDatabase.tdb";
    SetCurrentDatabasePathProvider([path = m_vaultPath] { return path; });
    const auto vault = GetCurrentDatabase();
    vault->SetMasterPassword(kSyncPassword);
    ASSERT_TRUE(vault->StorePasswordCheckValue(kSyncPassword));
    ASSERT_TRUE(vault->CreateDefaultContent());
    ASSERT_NE(AddDesktopRecord(100, 'd', L"Desktop bank", true), nullptr);
    // Opened as at start-up, which also gives an older file its current layout once.
    ASSERT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
    fs::create_directories(Files());
    fs::create_directories(m_scratch / "phone-files");
    fs::create_directories(Out());
    // The names are duids in hex: 64 is record 100 and c8 is record 200. Desktop and phone each
    // hold a 64.tfa of their own, 5000 and 4097 bytes long, for their two different records 100.
    WriteBytes(Files() / "64.tfa", 1, 5000);
    // A copy outside the files folder, for ExpectFilesUnchanged to compare with.
    fs::copy_file(Files() / "64.tfa", m_scratch / "desktop-64.tfa");
    WriteBytes(m_scratch / "phone-files" / "c8.tfa", 2, 9000);
    WriteBytes(m_scratch / "phone-files" / "64.tfa", 3, 4097);
    GetPasswordKeyHolder().SetPassword(kHolderPassword);
}

void WP7SyncTest::TearDown()
{
    GetPasswordKeyHolder().SetPassword("");
    EXPECT_TRUE(ReleaseCurrentDatabase());
    SetCurrentDatabasePathProvider(nullptr);
    // A test may have chosen another mode, and the settings outlast the fixture.
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
}

CRecord* WP7SyncTest::AddDesktopRecord(int duid, char uid, std::wstring_view description, bool attachment)
{
    auto record = std::make_unique<CRecord>();
    record->SetLocalId(duid);
    record->SetUid(UidOfLetter(uid));
    record->SetModTime(1600000000);
    EXPECT_TRUE(record->SetFieldValue(0, description));
    if (attachment) {
        EXPECT_TRUE(record->SetAttachmentName(L"statement.pdf"));
    }
    // Taken before InsertRecord is handed the owning pointer, which may not hold the record
    // afterwards. The caller gets null when the insert fails and must not delete what it gets.
    CRecord* added = record.get();
    return GetCurrentDatabase()->InsertRecord(record) ? added : nullptr;
}

SyncRun WP7SyncTest::Sync(const std::string& document, const std::string& options)
{
    std::ofstream(m_scratch / "sent.xml", std::ios::binary) << document;
    std::optional<CScopedFakeDispatcher> dispatcher;
    if (!m_onEvent)
        dispatcher.emplace(); // else events reach the recorder at once, on the sync's thread
    if (!m_controller) {
        // One for every sync of a test, as the program keeps one.
        WP7Sync::WP7SyncHost host;
        // Asked anew at each call, so a test can lock the program from its event hook while a sync
        // runs; the flag is atomic because of that.
        host.isLocked = [this] { return m_locked.load(); };
        host.currentDatabase = [] { return PeekCurrentDatabase(); };
        host.filesFolder = [this] { return Files(); };
        m_controller = std::make_unique<CWP7SyncController>(host);
    }
    CWP7SyncController& controller = *m_controller;
    const auto recorder = std::make_shared<CRecorder>();
    // Copied for this sync, so a hook set later takes effect from the next one.
    recorder->onEvent = m_onEvent;
    controller.AddWindow(recorder);

    SyncNetSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.timeouts = {1s, 20s};
    settings.stopDeadline = 5s;
    settings.afterSession = 10ms;
    std::atomic<bool> ended{false};
    CSyncListener listener(controller, settings, [&](bool begins) { ended = !begins; });
    SyncRun run;
    // Without a port the run comes back empty, with the failure noted.
    if (!listener.Start(0)) {
        ADD_FAILURE() << "no port";
        return run;
    }
    CTestPhone phone("wp7-sync " + std::to_string(listener.Port()) + " '" + (m_scratch / "sent.xml").string() + "' '" +
                     Out().string() + "' files='" + (m_scratch / "phone-files").string() + "' " + options);
    run.transcript = phone.Transcript();
    // Waits up to 30 s for the listener to report the session's end, as the phone may finish
    // first.
    for (int waited = 0; !ended && waited < 3000; ++waited)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(listener.Stop());
    // Queued events are delivered once the listener has stopped and before they are copied into
    // the run; with a hook set they have already arrived.
    if (dispatcher)
        dispatcher->Loop().RunPending();
    run.events = recorder->events;
    return run;
}

std::set<std::string> WP7SyncTest::VaultRecords() const
{
    CDatabaseObj vault(m_vaultPath);
    EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    return LiveRecords(vault);
}

// One entry for each record not deleted: the letter in byte 7 of its UID and its duid, such as
// "d:100" for the desktop's record. The lock is held over the whole walk, as the vault given may
// be the one in use.
std::set<std::string> WP7SyncTest::LiveRecords(CDatabaseObj& vault)
{
    auto lock = vault.Lock();
    std::set<std::string> records;
    for (const auto* item : vault.GetRecordList().Items()) {
        if (!item->IsDeleted())
            records.insert(std::string(1, char(item->GetUid().bytes[7])) + ":" + std::to_string(item->GetLocalId()));
    }
    return records;
}

// The title as saved on disk, with "*" added for a favorite, or "none" when the record is missing.
std::string WP7SyncTest::Description(std::int32_t duid) const
{
    CDatabaseObj vault(m_vaultPath);
    EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CRecord* record = vault.GetRecordList().FindByDUID(duid);
    return record == nullptr ? std::string("none")
                             : WideToUtf8(record->GetFieldValue(0).GetText()) + (record->IsFavorite() ? "*" : "");
}

// Asks xmllint about the answer of the last sync. The expression stands in single quotes for the
// shell, so it must use double quotes itself. On success the five characters of the line break and
// "rc=0" are cut off; otherwise the output comes back behind "failed: ".
std::string WP7SyncTest::XPath(const std::string& expression) const
{
    std::string out = Shell("xmllint --xpath '" + expression + "' '" + (Out() / "document.xml").string() + "'");
    if (!out.ends_with("\nrc=0"))
        return "failed: " + out;
    return out.substr(0, out.size() - 5);
}

void WP7SyncTest::ExpectHolderUntouched() const
{
    // Starts from another key, so the comparison can hold only if CopyStateTo really filled it.
    CBlowfish held(std::string_view("other"));
    ASSERT_TRUE(GetPasswordKeyHolder().CopyStateTo(held));
    const CBlowfish expected{std::string_view(kHolderPassword)};
    EXPECT_EQ(std::memcmp(&held.State(), &expected.State(), sizeof(BlowfishState)), 0);
}

void WP7SyncTest::ExpectFilesUnchanged() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Files()))
        names.push_back(entry.path().filename().string());
    // The whole list is compared, so a file left over from a sync fails this as much as a missing
    // one.
    EXPECT_EQ(names, std::vector<std::string>{"64.tfa"});
    EXPECT_TRUE(SameBytes(Files() / "64.tfa", m_scratch / "desktop-64.tfa"));
}

// The phone's side of the end of a sync: it keeps the files that came and returns the answer as
// its next document. The out folder is emptied, so XPath has nothing to read until another Sync.
std::string WP7SyncTest::PhoneTakesBack() const
{
    std::string document = ReadBytes(Out() / "document.xml");
    const auto root = document.find('>', document.find("?>") + 2);
    EXPECT_NE(root, std::string::npos);
    // The phone's own, as every document it sends carries it.
    document.insert(root + 1, "<DBInfo DatabaseName=\"Phone\" DatabaseVersion=\"9\" PasswordCrib=\"" +
                                  CheckValueHex(kSyncPassword) + "\"/>");
    for (const auto& entry : fs::directory_iterator(Out())) {
        if (entry.path().extension() == ".tfa")
            fs::copy_file(entry.path(), m_scratch / "phone-files" / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    }
    fs::remove_all(Out());
    fs::create_directories(Out());
    return document;
}

// The vault's full dump and each file's name and bytes as one text, to compare before and after a
// sync. The set sorts the files, since a directory is listed in no fixed order.
std::string WP7SyncTest::DesktopState() const
{
    std::string state = Shell("sqlite3 '" + m_vaultPath.string() + "' .dump");
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(Files()))
        files.insert(entry.path().filename().string() + "=" + ReadBytes(entry.path()));
    for (const auto& file : files)
        state += "\n" + file;
    return state;
}
