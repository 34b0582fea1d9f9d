/*
 * Plays a phone whose data outlives a sync. A home folder holds a SQLite database or, for a
 * Windows Phone, one XML document, and edits and queries work straight on that file, so no record
 * is held in memory between calls. A sync runs the phone's side through CTestPhone on a second
 * thread while the calling thread serves the desktop's side over a loopback socket. The document's
 * texts are enciphered with the password itself, whereas the databases store the blobs that
 * UserBytes makes.
 */
#include "phonesync/KeptPhone.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "items/Blowfish.h"
#include "items/UserBytes.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncController.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/TestPhone.h"
#include "support/Hex.h"
#include "support/LoopbackPhone.h"

namespace fs = std::filesystem;

CKeptPhone::CKeptPhone(const fs::path& home, Kind kind, const std::vector<std::uint8_t>& checkValue,
                       const std::string& password)
    : m_home(home), m_kind(kind), m_password(password), m_checkHex(ToHex(checkValue))
{
    fs::create_directories(m_home);
    if (m_kind == WindowsPhone) {
        // The root needs a closing tag of its own even when empty: MakeRecord inserts before the
        // last "</", and SyncDocument inserts after the root's ">".
        std::ofstream(Document(), std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root></Root>";
        return;
    }
    PhoneDbSpec spec;
    spec.android = IsAndroid();
    spec.deletedWithTime = true;
    // The check value goes in as it is, through RawBlob, because CipherBlob would encipher it
    // again. The name and the version 9 agree with the DBInfo element SyncDocument makes.
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(checkValue), nullptr, 1.5, "a", "b"});
    MakePhoneDb(Db(), spec);
}

// Hex digits need no escaping inside an XML attribute, whatever the text holds.
std::string CKeptPhone::Enc(const std::string& text) const
{
    return ToHex(CBlowfish(std::string_view(m_password)).EncryptString(text));
}

std::string CKeptPhone::Dec(const std::string& hex) const
{
    const auto bytes = FromHex(hex);
    return CBlowfish(std::string_view(m_password)).DecryptToString(bytes.data(), bytes.size());
}

// Searches for the number with both quotes, so DUID 7 matches neither 17 nor 70. From there it
// goes back to the element's start and forward past its "/>", which relies on records being
// self-closed. Both positions are npos when the DUID is absent.
std::pair<std::size_t, std::size_t> CKeptPhone::RecordElement(const std::string& document, std::int32_t duid) const
{
    const auto at = document.find("dUID=\"" + std::to_string(duid) + "\"");
    if (at == std::string::npos)
        return {std::string::npos, std::string::npos};
    return {document.rfind("<Record", at), document.find("/>", at) + 2};
}

std::string CKeptPhone::Attribute(const std::string& element, const std::string& name) const
{
    // The leading space keeps a search for UID from matching inside dUID or CategoryUID.
    const auto at = element.find(" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    // The 3 skips the space, the equals sign and the opening quote: in <Record UID="..."> the
    // match is at 7, so the value starts at 7 + 3 + 3 = 13.
    const auto start = at + name.size() + 3;
    return element.substr(start, element.find('"', start) - start);
}

namespace {
// The desktop's side of one sync with the phone that connects to `listener`.
void ServePhone(CSyncController& controller, int listener)
{
    // Blocks until the phone's thread connects. A sync uses one connection, so the listener is
    // closed at once.
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    {
        // The inner block destroys the session before the descriptor it was given is closed.
        CSyncSession session("127.0.0.1");
        session.SetSocket(connection);
        SetThreadSyncLimits({std::chrono::milliseconds(20000), std::chrono::milliseconds(300000)});
        controller.HandleConnection(session);
        ClearThreadSyncLimits();
    }
    ::close(connection);
}
} // namespace

bool CKeptPhone::SyncDocument(CSyncController& controller, std::string& said)
{
    // The phone sends its document with the information the desktop checks.
    std::string document = ReadBytes(Document());
    // The search starts behind the XML declaration, whose own ">" would otherwise be taken for the
    // end of the root tag.
    const auto root = document.find('>', document.find("?>") + 2);
    document.insert(root + 1,
                    "<DBInfo DatabaseName=\"Phone\" DatabaseVersion=\"9\" PasswordCrib=\"" + m_checkHex + "\"/>");
    // Both paths lie beside the home folder, not in it, since the phone is given the whole home
    // folder as its files. Only the sent copy gets the DBInfo element.
    const fs::path sent = m_home.parent_path() / (m_home.filename().string() + "-sent.xml");
    const fs::path out = m_home.parent_path() / (m_home.filename().string() + "-out");
    // Files left from an earlier sync would otherwise be copied into the home folder again.
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(sent, std::ios::binary) << document;
    std::uint16_t port = 0;
    // The port must be listening before the phone's thread starts, or its connection could be
    // refused.
    const int listener = ListenOnLoopback(port);
    if (listener < 0)
        return false;
    std::thread phone([&] {
        said = CTestPhone("wp7-sync " + std::to_string(port) + " '" + sent.string() + "' '" + out.string() +
                          "' files='" + m_home.string() + "'")
                   .Transcript();
    });
    ServePhone(controller, listener);
    // The thread writes the transcript, so it may be read only after the join.
    phone.join();
    // What came back is what the phone holds now.
    for (const auto& entry : fs::directory_iterator(out))
        fs::copy_file(entry.path(), m_home / entry.path().filename(), fs::copy_options::overwrite_existing);
    // The codes of a sync that merged: the document back, or (the phone's
    // data replaced the desktop's) none.
    const bool merged =
        said.find("code 00000000") != std::string::npos || said.find("code 00000004") != std::string::npos;
    // A merge code alone is not enough: the transcript must also have a line that begins with "end
    // ".
    return merged && said.find("\nend ") != std::string::npos;
}

// The transcript is handed out for a failed session too, so a test can print it. If no listener
// could be opened, the caller's string is left unchanged on the database path.
bool CKeptPhone::Sync(CSyncController& controller, std::string* transcript)
{
    if (m_kind == WindowsPhone) {
        std::string said;
        const bool ended = SyncDocument(controller, said);
        if (transcript != nullptr)
            *transcript = said;
        return ended;
    }
    // Each run gets a script of its own beside the home folder: a home named "own" gives
    // own-1.json, then own-2.json.
    const fs::path scriptPath =
        m_home.parent_path() / (m_home.filename().string() + "-" + std::to_string(++m_runs) + ".json");
    // The two Android kinds differ here only in own_uids.
    const Json script = {{"platform", IsAndroid() ? "android" : "iphone"},
                         {"version", "8.3.2"},
                         {"home", m_home.string()},
                         {"own_uids", m_kind == AndroidOwnUids},
                         {"icons", Json::array()}};
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the phone starts.
    std::ofstream(scriptPath) << script.dump();
    std::uint16_t port = 0;
    const int listener = ListenOnLoopback(port);
    if (listener < 0)
        return false;
    std::string said;
    std::thread phone(
        [&] { said = CTestPhone("session " + std::to_string(port) + " " + scriptPath.string()).Transcript(); });
    ServePhone(controller, listener);
    phone.join();
    if (transcript != nullptr)
        *transcript = said;
    // The newlines on both sides make each search match a whole line of the transcript.
    return said.find("\nD EndConnection\n") != std::string::npos && said.find("\nD SyncFailed\n") == std::string::npos;
}

void CKeptPhone::MakeRecord(std::int32_t duid, const std::string& uidHex, const std::string& title, std::int32_t time,
                            const std::string& attachmentKey)
{
    if (m_kind == WindowsPhone) {
        std::string document = ReadBytes(Document());
        const bool attachment = !attachmentKey.empty();
        document.insert(document.rfind("</"), // the root element ends the document
                        "<Record UID=\"" + uidHex + "\" dUID=\"" + std::to_string(duid) +
                            "\" CategoryUID=\"\" TypeUID=\"\" value1=\"" + Enc(title) + "\" Notes=\"" + Enc("notes") +
                            "\" hasCustomFields=\"0\" Flags=\"0\" AttachementName=\"" +
                            (attachment ? Enc("scan.pdf") : "") + "\" AttachmentPassKey=\"" +
                            (attachment ? Enc(attachmentKey) : "") + "\" TimeStamp=\"" + std::to_string(time) + "\"/>");
        std::ofstream(Document(), std::ios::binary) << document;
        return;
    }
    RecordRow row;
    row.uid = uidHex;
    row.duid = duid;
    row.values[0] = title;
    row.modTime = time;
    row.attachmentName = attachmentKey.empty() ? "" : "scan.pdf";
    // Turns the JSON row into SQL literals: null becomes NULL, a blob object X'...', a string gets
    // quotes and a number stays bare. Even an empty string adds its two quotes, so the emptiness
    // test finds only the first value.
    std::string values;
    for (const auto& value : row.ToJson()) {
        if (!values.empty())
            values += ", ";
        if (value.is_null())
            values += "NULL";
        else if (value.is_object())
            values += "X'" + value["blob"].get<std::string>() + "'";
        else if (value.is_string())
            values += "'" + value.get<std::string>() + "'";
        else
            values += value.dump();
    }
    std::string key;
    // ToJson fills in a fixed attachment key, so a second statement in the same call puts the
    // caller's key in its place.
    if (!attachmentKey.empty())
        key = " UPDATE RECORDSTABLE SET ATTKEY = X'" + ToHex(UserBytes::FromRawText(attachmentKey).Vector()) +
              "' WHERE UID = '" + uidHex + "';";
    Sqlite(Db(), "INSERT INTO RECORDSTABLE VALUES (" + values + ");" + key);
}

// Sets the value and the modification time together. A DUID without a record changes nothing in
// either store.
void CKeptPhone::Edit(std::int32_t duid, int field, const std::string& text, std::int32_t time)
{
    if (m_kind == WindowsPhone) {
        std::string document = ReadBytes(Document());
        const auto [start, end] = RecordElement(document, duid);
        if (start == std::string::npos)
            return;
        // The element is edited as a copy because a new value may differ in length; start and end
        // stay valid for the document until the final replace.
        std::string element = document.substr(start, end - start);
        const auto replace = [&](const std::string& name, const std::string& value) {
            const auto at = element.find(" " + name + "=\"");
            if (at == std::string::npos) {
                // MakeRecord writes only value1, so the first edit of field 1 has to add value2.
                // It goes in just before the two characters "/>".
                element.insert(element.size() - 2, " " + name + "=\"" + value + "\"");
                return;
            }
            const auto from = at + name.size() + 3;
            element.replace(from, element.find('"', from) - from, value);
        };
        replace("value" + std::to_string(field + 1), Enc(text));
        replace("TimeStamp", std::to_string(time));
        document.replace(start, end - start, element);
        std::ofstream(Document(), std::ios::binary) << document;
        return;
    }
    Sqlite(Db(), "UPDATE RECORDSTABLE SET VALUE" + std::to_string(field + 1) + " = X'" +
                     ToHex(UserBytes::FromRawText(text).Vector()) + "', MODTIME = " + std::to_string(time) +
                     " WHERE DUID = " + std::to_string(duid) + ";");
}

namespace {

// Undoes what MakeRecord and Edit store: hex back to cipher bytes, then to the raw text.
std::string KeptPhoneText(const std::string& hex)
{
    const auto bytes = FromHex(hex);
    return UserBytes::FromCipherBytes(bytes.data(), bytes.size()).GetRaw();
}

} // namespace

std::vector<std::string> CKeptPhone::Titles() const
{
    if (m_kind == WindowsPhone) {
        const std::string document = ReadBytes(Document());
        std::vector<std::string> titles;
        for (auto at = document.find("<Record "); at != std::string::npos; at = document.find("<Record ", at + 1)) {
            const std::string element = document.substr(at, document.find("/>", at) - at);
            titles.push_back(Attribute(element, "dUID") + ":" + Dec(Attribute(element, "value1")));
        }
        // The strings are sorted as text, so "10:a" comes before "9:a".
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    std::istringstream rows(Sqlite(Db(), "SELECT DUID, hex(VALUE1) FROM RECORDSTABLE;"));
    std::vector<std::string> titles;
    for (std::string line; std::getline(rows, line);) {
        // sqlite3 separates columns with a bar, and neither a number nor hex contains one. Lines
        // without a bar are skipped.
        const auto bar = line.find('|');
        if (bar != std::string::npos)
            titles.push_back(line.substr(0, bar) + ":" + KeptPhoneText(line.substr(bar + 1)));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::string CKeptPhone::Value(std::int32_t duid, int field) const
{
    if (m_kind == WindowsPhone) {
        const std::string document = ReadBytes(Document());
        const auto [start, end] = RecordElement(document, duid);
        return start == std::string::npos
                   ? "-"
                   : Dec(Attribute(document.substr(start, end - start), "value" + std::to_string(field + 1)));
    }
    const std::string hex = Sqlite(Db(), "SELECT hex(VALUE" + std::to_string(field + 1) +
                                             ") FROM RECORDSTABLE WHERE DUID = " + std::to_string(duid) + ";");
    // hex() of NULL or of an empty blob is empty as well, so such a value reads "-" just like a
    // missing row.
    return hex.empty() ? "-" : KeptPhoneText(hex);
}

std::string CKeptPhone::UidOf(std::int32_t duid) const
{
    if (m_kind == WindowsPhone) {
        const std::string document = ReadBytes(Document());
        const auto [start, end] = RecordElement(document, duid);
        return start == std::string::npos ? "" : Attribute(document.substr(start, end - start), "UID");
    }
    return Sqlite(Db(), "SELECT UID FROM RECORDSTABLE WHERE DUID = " + std::to_string(duid) + ";");
}
