/*
 * Runs the sync's transports, listeners, search answers and their manager against real sockets,
 * nearly all on loopback. A CTestPhone plays the phone from a command text, and its transcript
 * tells what it saw; where a test must control timing, a thread or a scripted link takes the
 * phone's part. Listeners hand their connections to CScriptedController, whose script borrows the
 * session's socket on the listener's thread, while the test polls atomics to learn how far it is.
 * TestSettings combines free ports with long waits, so a test about one limit lowers just that
 * one. Tests that compare descriptor counts close everything in an inner scope before they count
 * again.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <algorithm>
#include <thread>

#include "phonesync/SyncController.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSession.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/TestPhone.h"
#include "phonesync/WiFiSyncManager.h"
#include "platform/FileLog.h"
#include "platform/UniqueFd.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t OpenDescriptors()
{
    // Started before counting, so that descriptors it may hold are in the first count as well as
    // in later ones and do not look like a leak.
    StartTestPhoneServer();
    std::size_t count = 0;
    // The iterator's own descriptor is counted too. That happens on every call, so it cancels out
    // when two counts are compared.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Owns the socket, which stays bound for as long as this lives. The port is in host byte order,
// ready to be put into a phone's command text.
struct Listening {
    CUniqueFd socket;
    std::uint16_t port = 0;
};

// A socket bound to a free port on loopback.
Listening BindLoopback(int type)
{
    Listening result{CUniqueFd(::socket(AF_INET, type | SOCK_CLOEXEC, 0))};
    // The zeroed address leaves the port at 0, which makes bind choose a free one; getsockname
    // then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(result.socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(result.socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    result.port = ntohs(address.sin_port);
    return result;
}

Listening ListenOnLoopback()
{
    Listening result = BindLoopback(SOCK_STREAM);
    // From here on the kernel completes connections by itself, so a phone may connect before the
    // test reaches Accept.
    EXPECT_EQ(::listen(result.socket.Get(), 8), 0);
    return result;
}

// A port free a moment ago, for a socket that must be at a known place.
std::uint16_t FreeUdpPort()
{
    // The temporary gives up its socket when this statement ends, which frees the port for the
    // socket the caller is about to open.
    return BindLoopback(SOCK_DGRAM).port;
}

// Blocks until a phone has connected and returns a bare descriptor, or -1 on failure. The caller
// passes it to a link, which then owns it.
int Accept(const Listening& server)
{
    return ::accept4(server.socket.Get(), nullptr, nullptr, SOCK_CLOEXEC);
}

class SyncTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        m_dir = fs::temp_directory_path() / ("tw-phone-net-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // What the desktop does with a phone that sends a file: the name, "OK",
    // then the transport takes the size and the content.
    bool ReceiveFromPhone(SyncSocket& link, SyncFileKind kind)
    {
        // A failed receive gives an empty text, and an empty name is refused, so a lost phone and
        // a bad name take the same way out. Closing the link makes later calls on it fail at once.
        const auto name = SafeSyncFileName(link.ReceiveText(512));
        if (!name) {
            link.Close();
            return false;
        }
        return link.SendText("OK") && link.ReceiveFile(m_dir / *name, kind);
    }

    fs::path m_dir;
};

TEST_F(SyncTransportTest, FilesArriveWholeInChunksWithTheirAcknowledgements)
{
    for (const bool android : {false, true}) {
        // The sizes sit around the chunk of 4096 bytes: nothing, exactly one chunk, one byte more,
        // and two full chunks with a shorter third.
        for (const std::size_t size : {0u, 4096u, 4097u, 10000u}) {
            SCOPED_TRACE(std::to_string(size) + (android ? " android" : " iphone"));
            auto server = ListenOnLoopback();
            CTestPhone phone("connect " + std::to_string(server.port) + (android ? " android-send " : " iphone-send ") +
                             std::to_string(size));
            const int socket = Accept(server);
            ASSERT_GE(socket, 0);
            std::unique_ptr<SyncSocket> link = android ? std::make_unique<CWiFiSyncServer>(socket, SyncTimeouts{2s})
                                                       : std::make_unique<SyncSocket>(socket, SyncTimeouts{2s});
            EXPECT_TRUE(ReceiveFromPhone(*link, SyncFileKind::PhoneDatabase));
            const std::string transcript = phone.Transcript();
            // The transcript ends with a newline, so the search for the one before it starts at
            // the second to last character. If there is none, npos + 1 wraps to 0 and the whole
            // text is the last line.
            EXPECT_EQ(transcript.substr(transcript.rfind('\n', transcript.size() - 2) + 1), "sent\n");
            // One "OK" per full or last chunk for the iPhone, one per file for Android.
            const std::size_t chunks = android ? (size > 0 ? 1 : 0) : (size + 4095) / 4096;
            std::size_t replies = 0;
            for (std::size_t at = 0; (at = transcript.find("reply OK", at)) != std::string::npos; ++at)
                ++replies;
            // Two replies go to the name and the size. With 10000 bytes an iPhone hears 2 + 3 = 5
            // and an Android phone 2 + 1 = 3. An empty file still earns Android its one reply per
            // file, hence the last term, while the iPhone hears just the two.
            EXPECT_EQ(replies, 2 + chunks + (android && size == 0 ? 1 : 0));
            ASSERT_TRUE(fs::exists(m_dir / "phone.db"));
            EXPECT_EQ(fs::file_size(m_dir / "phone.db"), size);
            std::ifstream in(m_dir / "phone.db", std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), {});
            // The pattern repeats every 251 bytes, which does not divide 4096, so a lost, doubled
            // or swapped chunk shows up: byte 0 is 0, but byte 4096 is 58.
            for (std::size_t i = 0; i < content.size(); ++i)
                ASSERT_EQ(static_cast<unsigned char>(content[i]), (i * 7) % 251) << i;
            // Without this the next round could find the file of the round before and pass the
            // check that it exists.
            fs::remove(m_dir / "phone.db");
        }
    }
}

TEST_F(SyncTransportTest, SendingAFileReadsRepliesThatArriveTogether)
{
    const fs::path source = m_dir / "desk.db";
    // The stream is a temporary, so the file is flushed and closed by the end of this line, before
    // SendFile opens it.
    std::ofstream(source, std::ios::binary) << std::string(8192, 'x');
    auto server = ListenOnLoopback();
    CTestPhone phone("connect " + std::to_string(server.port) + " iphone-two-replies");
    SyncSocket link(Accept(server), SyncTimeouts{2s});
    // The file makes two chunks, each with its own reply. When both replies come in one read, the
    // second has to be kept for the next wait, or that wait would run out.
    EXPECT_TRUE(link.SendFile(source));
    EXPECT_NE(phone.Transcript().find("received 8192"), std::string::npos) << phone.Transcript();
}

// An Android phone answers once per file, after it has read the last byte;
// the last of our sends returns while much of the file still waits in the
// buffers. A phone that reads the end of a file slowly, but steadily, gets
// its file and is heard, though reading that end takes longer than one wait.
TEST_F(SyncTransportTest, AnAndroidPhoneThatReadsTheEndSlowlyThreadIsWaitedFor)
{
    constexpr std::size_t kSize = 1u << 20;
    constexpr std::size_t kSlowEnd = 64u << 10;
    const fs::path source = m_dir / "big.tfa";
    std::ofstream(source, std::ios::binary) << std::string(kSize, 'x');
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::size_t got = 0;
    std::thread phone([&] {
        char buffer[4096];
        // Relies on one recv holding one whole message, which works because the sender waits for
        // the "OK" before it sends on.
        const auto answer = [&] {
            (void)::recv(ends[1], buffer, sizeof buffer, 0);
            (void)::send(ends[1], "OK", 2, MSG_NOSIGNAL);
        };
        answer(); // the name
        answer(); // the size
        while (got < kSize) {
            // The last 64 KiB take 16 reads of 4 KiB with 250 ms before each, about 4 s in all.
            // That is twice the wait of 2 s, so the link passes only if it sees that the phone
            // keeps reading.
            if (kSize - got <= kSlowEnd)
                std::this_thread::sleep_for(250ms); // 4 KiB at a time, steadily
            const ssize_t n = ::recv(ends[1], buffer, std::min(sizeof buffer, kSize - got), 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        (void)::send(ends[1], "OK", 2, MSG_NOSIGNAL);
    });
    // The slow end takes about four seconds, each wait two.
    CWiFiSyncServer link(ends[0], SyncTimeouts{2s});
    EXPECT_TRUE(link.SendFile(source));
    phone.join();
    // A plain variable is enough for the count, since it is read here only after the join.
    EXPECT_EQ(got, kSize);
    ::close(ends[1]);
}

// An Android phone as its socket shows it after our file: the test scripts
// what each look finds of our unacknowledged bytes and the phone's window.
class CScriptedAndroidLink : public CWiFiSyncServer {
public:
    using SyncSocket::ReceiveReplyAfterContent;
    using SyncSocket::SendProgress;

    // The link takes over the socket as any other would; only what it learns about its progress
    // comes from the function given here.
    CScriptedAndroidLink(int socket, SyncTimeouts timeouts, std::function<SendProgress(int)> look)
        : CWiFiSyncServer(socket, timeouts), m_look(std::move(look))
    {
    }
    // Counts before it asks, so the first look has the number 1.
    SendProgress ReadSendProgress() const override { return m_look(++looks); }

    // Mutable because the overridden method is const. The tests read it afterwards to learn how
    // often the link looked.
    mutable int looks = 0;

private:
    std::function<SendProgress(int)> m_look;
};

// Gives the whole log, or an empty text if there is no file yet. Callers note its size first and
// search only what was added, so lines from earlier tests do not count.
std::string LogText()
{
    std::ifstream file(CFileLog::GetPath());
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Stops before the time that the log line goes on to name, so one text serves tests with different
// bounds.
constexpr char kAfterFileBound[] = "no answer from the phone within";

// A phone that never answers after our file cannot hold the sync, whatever
// its socket shows meanwhile: a window that only moves back and forth ends
// the wait after one look that finds no progress; one that keeps growing
// or acknowledgements a byte at a time end it at the bound, with its line
// in the log.
TEST_F(SyncTransportTest, APhoneThatNeverAnswersAfterAFileIsWaitedForNoLongerThanTheBound)
{
    using Progress = CScriptedAndroidLink::SendProgress;
    // In each result the first number is our bytes not yet acknowledged and the second is the
    // phone's window. Fewer bytes or a wider window than before count as progress.
    const struct {
        const char* name;
        std::function<Progress(int)> look;
        bool bound; // ended by the bound rather than by a wait without progress
    } cases[] = {
        {"a window back and forth",
         [](int look) {
             return Progress{4096, look % 2 != 0 ? 100 : 200};
         },
         false},
        {"a growing window",
         [](int look) {
             return Progress{4096, 100 + look};
         },
         true},
        {"a byte acknowledged at a time",
         [](int look) {
             return Progress{4096 - look, 100};
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // Keeping this end open matters: if it closed, the link would see the connection end and
        // the test would no longer be about silence.
        const CUniqueFd phone(ends[1]); // open and silent
        // The bound has room for about ten waits of 10 ms. The two cases that show progress at
        // every look thus get well past their first waits before the bound stops them, and 4096 -
        // look stays far above zero.
        SyncTimeouts timeouts{10ms};
        timeouts.afterFile = 100ms;
        const std::size_t logged = LogText().size();
        CScriptedAndroidLink link(ends[0], timeouts, c.look);
        EXPECT_FALSE(link.ReceiveReplyAfterContent("OK", 4096));
        if (!c.bound) {
            // The windows seen are 100, 200 and 100. The first is the starting point, the second
            // is wider and buys another wait, and the third is no gain and ends it.
            EXPECT_EQ(link.looks, 3);
        }
        // Checked both ways: the line must be in the log when the bound ended the wait, and must
        // be absent when a wait without progress did.
        EXPECT_EQ(LogText().substr(logged).find(kAfterFileBound) != std::string::npos, c.bound);
        EXPECT_FALSE(link.SendText("OK")); // the link failed: the sync ends
    }
}

// The same through a whole file: the phone takes the name, the size and
// every byte, then keeps its window moving and never answers.
TEST_F(SyncTransportTest, APhoneThatNeverAnswersAfterAFileThreadEndsTheSendAtTheBound)
{
    const fs::path source = m_dir / "big.tfa";
    std::ofstream(source, std::ios::binary) << std::string(20000, 'x');
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const CUniqueFd phoneEnd(ends[1]);
    std::thread phone([&] {
        char buffer[4096];
        // These two replies are all the phone ever sends, so the link gets as far as the content
        // and then waits for an answer to the whole file.
        for (int reply = 0; reply < 2; ++reply) { // the name and the size
            (void)::recv(ends[1], buffer, sizeof buffer, 0);
            (void)::send(ends[1], "OK", 2, MSG_NOSIGNAL);
        }
        // Reads to the last byte and then lets the thread end without a reply. The socket stays
        // open through phoneEnd, so the link sees silence and not a closed connection.
        for (std::size_t got = 0; got < 20000;) {
            const ssize_t n = ::recv(ends[1], buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    });
    // The ordinary wait stays long, so the name, the size and the content do not fail on a busy
    // machine; only the wait after the file is short.
    SyncTimeouts timeouts{2s};
    timeouts.afterFile = 50ms;
    const std::size_t logged = LogText().size();
    // Nothing is left unacknowledged and the window grows by one at each look. That always counts
    // as progress, which leaves the bound as the only thing to end the wait.
    CScriptedAndroidLink link(ends[0], timeouts, [](int look) {
        return CScriptedAndroidLink::SendProgress{0, 100 + look};
    });
    EXPECT_FALSE(link.SendFile(source));
    phone.join();
    EXPECT_NE(LogText().substr(logged).find(kAfterFileBound), std::string::npos);
}

TEST_F(SyncTransportTest, WindowsPhoneFieldsHaveTheirFixedSizes)
{
    const fs::path source = m_dir / "photo.jpg";
    std::ofstream(source, std::ios::binary) << std::string(4097, 'p');
    auto server = ListenOnLoopback();
    CTestPhone phone("connect " + std::to_string(server.port) + " wp7 5000");
    CWP7Transport link(Accept(server), SyncTimeouts{2s});
    EXPECT_TRUE(link.SendCode(1));
    EXPECT_TRUE(link.SendName("photo.jpg"));
    EXPECT_TRUE(link.SendCount(3));
    EXPECT_TRUE(link.SendFile(source));
    EXPECT_TRUE(link.ReceiveFile(m_dir / "back.db", SyncFileKind::XmlDocument));
    // Comparing the whole transcript checks the field sizes as well: a field one byte too long or
    // too short would shift what the phone reads next.
    EXPECT_EQ(phone.Transcript(), "code 00000001\nname photo.jpg\ncount 3\nreceived 4097\nreply OK\nreply OK\n");
    EXPECT_EQ(fs::file_size(m_dir / "back.db"), 5000u);
}

TEST_F(SyncTransportTest, MisbehavingPhonesEndCleanlyLeavingNoFileNorDescriptor)
{
    const struct {
        const char* script;
        SyncFileKind kind;
    } cases[] = {
        {"silent", SyncFileKind::PhoneDatabase},
        {"silent-after-name", SyncFileKind::PhoneDatabase},
        {"truncated", SyncFileKind::PhoneDatabase},
        {"oversized", SyncFileKind::PhoneDatabase},
        {"non-numeric", SyncFileKind::PhoneDatabase},
        {"ten-digits", SyncFileKind::PhoneDatabase},
        {"signed", SyncFileKind::PhoneDatabase},
        {"excess", SyncFileKind::PhoneDatabase},
        {"reset-mid-file", SyncFileKind::PhoneDatabase},
        {"hostile-name", SyncFileKind::PhoneDatabase},
        {"wrong-order", SyncFileKind::PhoneDatabase},
        {"iphone-send 2000000", SyncFileKind::Icon}, // above the icon's maximum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Taken anew for each case and before its server exists, so a descriptor left behind is
        // charged to the script that caused it.
        const std::size_t before = OpenDescriptors();
        {
            auto server = ListenOnLoopback();
            CTestPhone phone("connect " + std::to_string(server.port) + " " + c.script + " 100");
            const int socket = Accept(server);
            ASSERT_GE(socket, 0);
            // The phone that sends too much acknowledges once per file.
            std::unique_ptr<SyncSocket> link = std::string_view(c.script) == "excess"
                                                   ? std::make_unique<CWiFiSyncServer>(socket, SyncTimeouts{300ms})
                                                   : std::make_unique<SyncSocket>(socket, SyncTimeouts{300ms});
            SyncSocket& used = *link;
            EXPECT_FALSE(ReceiveFromPhone(used, c.kind));
            // A failed link fails at once afterwards.
            EXPECT_FALSE(used.SendText("OK"));
            EXPECT_EQ(used.ReceiveText(32), "");
        }
        // A transfer that broke off must take its partial file with it. The folder is empty before
        // each case, so anything found here comes from this one.
        EXPECT_TRUE(fs::is_empty(m_dir)) << fs::begin(fs::directory_iterator(m_dir))->path();
        // A name that carries a path would put its file outside the folder checked above, so the
        // folder over it is looked at too.
        EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape.db"));
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// A controller that runs a scripted session.
class CScriptedController : public CSyncController {
public:
    // The family is iPhone even where an object stands in for the Android or Windows Phone
    // controller. The scripts do not depend on it.
    CScriptedController() : CSyncController(PhoneFamily::iPhone) {}
    bool ReceiveAndMerge(CSyncSession&) override { return false; }
    void EndSession(CSyncSession& session) override { session.SetState(kSessionEnded); }
    void HandleConnection(CSyncSession& session) override
    {
        // Counts a session as it begins, before the script runs. A test that sees the number rise
        // knows that the sync has started, not that it is over.
        ++sessions;
        if (script)
            script(session);
        EndSession(session);
    }

    // Set it before the listener starts, because the listener's thread reads it without a lock.
    // Left empty, a session ends as soon as it is counted.
    std::function<void(CSyncSession&)> script;
    // Atomic because the listener's thread raises it while the test's thread polls it.
    std::atomic<int> sessions{0};
};

SyncNetSettings TestSettings()
{
    SyncNetSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.iPhonePort = settings.androidPort = settings.wp7Port = 0; // free ports
    settings.iPhoneDiscoveryPort = 0;
    settings.androidDiscoveryPort = 0;
    settings.wp7DiscoveryPort = 0;
    // Long on purpose: when a test is over in moments, something other than these waits must have
    // ended the receive.
    settings.timeouts = {30s, 60s};
    settings.stopDeadline = 3s;
    settings.afterSession = 10ms;
    return settings;
}

TEST(SyncListenerThreadTest, StopDuringASilentSyncReturnsWithinTheDeadline)
{
    CScriptedController controller;
    std::atomic<bool> received{false};
    std::atomic<bool> waiting{false};
    controller.script = [&](CSyncSession& session) {
        // Borrowed, because the descriptor belongs to the session; a link that owned it would
        // close it a second time. ThreadSyncTimeouts is asked on the thread that serves the
        // session, where the listener's settings apply.
        SyncSocket link(session.GetSocket(), ThreadSyncTimeouts(), SyncSocket::FileAck::EveryChunk,
                        SyncSocket::Ownership::Borrowed);
        // Set just before the receive, so that Stop comes while the script is in it or about to
        // enter it.
        waiting = true;
        received = !link.ReceiveText(32).empty();
    };
    const std::size_t before = OpenDescriptors();
    {
        CSyncListener listener(controller, TestSettings());
        ASSERT_TRUE(listener.Start(0));
        CTestPhone phone("connect " + std::to_string(listener.Port()) + " silent 100 3");
        while (!waiting)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(listener.Stop()); // within the 3 s deadline, not the 30 s receive
        EXPECT_FALSE(listener.IsRunning());
    }
    // False shows that the receive came back empty-handed because of the stop. The listener has
    // ended by now, so the script cannot change the value any more.
    EXPECT_FALSE(received);
    EXPECT_EQ(controller.sessions, 1);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SyncListenerThreadTest, PhonesAreServedOneAfterTheOtherAndAWholeSyncHasACap)
{
    CScriptedController controller;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::atomic<int> capped{0};
    controller.script = [&](CSyncSession& session) {
        // The increment and the comparison use one atomic step, so of two scripts running together
        // at least one sees a number above 1.
        if (++running > 1)
            ++overlap;
        // Each receive may wait 30 s, but the whole sync only 300 ms.
        SyncSocket link(session.GetSocket(), ThreadSyncTimeouts(), SyncSocket::FileAck::EveryChunk,
                        SyncSocket::Ownership::Borrowed);
        // A silent phone gives an empty text only when its time has run out, so both sessions must
        // add one here.
        if (link.ReceiveText(32).empty())
            ++capped;
        --running;
    };
    auto settings = TestSettings();
    settings.timeouts.session = 300ms;
    CSyncListener listener(controller, settings);
    ASSERT_TRUE(listener.Start(0));
    {
        CTestPhone first("connect " + std::to_string(listener.Port()) + " silent 100 2");
        CTestPhone second("connect " + std::to_string(listener.Port()) + " silent 100 2");
        // The number of sessions rises before a script runs, so by itself it would not show that
        // the second sync has finished.
        while (controller.sessions < 2 || running > 0)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(listener.Stop());
    EXPECT_EQ(overlap, 0);
    EXPECT_EQ(capped, 2);
    // Both phones came from this address. Finding nothing shows that a session is taken off the
    // list when it ends.
    EXPECT_EQ(CSyncSessionList::GetInstance().Find("127.0.0.1"), nullptr);
}

TEST(SyncListenerThreadTest, ManyConnectionsAtOnceAreServedInTurnWithoutLeaks)
{
    CScriptedController controller;
    controller.script = [](CSyncSession& session) {
        SyncSocket link(session.GetSocket(), ThreadSyncTimeouts(), SyncSocket::FileAck::EveryChunk,
                        SyncSocket::Ownership::Borrowed);
        (void)link.ReceiveText(32); // silent phones: the whole-sync cap ends each
    };
    auto settings = TestSettings();
    // Served one after another, twelve silent phones take up to 12 x 50 ms, about 600 ms.
    settings.timeouts.session = 50ms;
    const std::size_t before = OpenDescriptors();
    {
        CSyncListener listener(controller, settings);
        ASSERT_TRUE(listener.Start(0));
        // All twelve connect although one is served at a time; the others wait in the listening
        // socket's queue.
        EXPECT_EQ(CTestPhone("flood " + std::to_string(listener.Port()) + " 12").Transcript(), "connected 12\n");
        while (controller.sessions < 12)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(listener.Stop());
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SyncDiscoveryTest, SearchesAreAnsweredByTheRulesOfEachPlatform)
{
    auto settings = TestSettings();
    // Respond is called directly on an object that was not started, so no thread or socket takes
    // part and the time is whatever the test passes in.
    CSyncDiscovery iphone(CSyncDiscovery::Platform::iPhone, settings);
    const auto now = std::chrono::steady_clock::now();
    const std::string_view search = "iPhoneSyncRequest";
    const auto answer =
        iphone.Respond({reinterpret_cast<const std::uint8_t*>(search.data()), search.size()}, 0x1401a8c0, 7000, now);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes.size(), 316u);
    // The iPhone's answer goes back to the port that the search came from.
    EXPECT_EQ(answer->port, 7000);

    CSyncDiscovery android(CSyncDiscovery::Platform::Android, settings);
    const std::string_view request = "AndroidSyncRequest|5000";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    // The address is in network byte order: on a little-endian machine its bytes in memory are c0
    // a8 01 14.
    const std::uint32_t sender = 0x1401a8c0; // 192.168.1.20
    const auto first = android.Respond(bytes, sender, 40000, now);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes.size(), 100u);
    EXPECT_EQ(first->address, sender);
    // Android names its port in the request, so the answer goes to 5000 and not to 40000, where
    // the search came from.
    EXPECT_EQ(first->port, 5000);
}

TEST(SyncDiscoveryTest, EachSenderIsAnsweredOnceAnInterval)
{
    // Every search costs an answer and a host-name look-up: a sender that
    // searches again within the interval gets none, another sender does.
    const struct {
        CSyncDiscovery::Platform platform;
        std::string_view search;
    } cases[] = {{CSyncDiscovery::Platform::iPhone, "iPhoneSyncRequest"},
                 {CSyncDiscovery::Platform::Android, "AndroidSyncRequest|5000"},
                 {CSyncDiscovery::Platform::WindowsPhone7, "WindowsPhone7Sync"}};
    auto settings = TestSettings();
    settings.answerInterval = 1000ms;
    const auto now = std::chrono::steady_clock::now();
    const std::uint32_t sender = 0x1401a8c0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        CSyncDiscovery discovery(c.platform, settings);
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.search.data()), c.search.size());
        EXPECT_TRUE(discovery.Respond(bytes, sender, 40000, now));
        // At 999 ms the interval is still running, at 1000 ms it is over. The answer at 1000 also
        // shows that a refused search does not restart the interval, or the one at 999 would have
        // blocked it. The search at 1500 is measured from the answer at 1000 and gets none.
        EXPECT_FALSE(discovery.Respond(bytes, sender, 40000, now + 999ms));
        EXPECT_TRUE(discovery.Respond(bytes, sender + 1, 40000, now + 500ms));
        EXPECT_TRUE(discovery.Respond(bytes, sender, 40000, now + 1000ms));
        EXPECT_FALSE(discovery.Respond(bytes, sender, 40000, now + 1500ms));
    }
}

TEST(SyncDiscoveryThreadTest, ASearchRepeatedAtOnceIsNotAnsweredAgain)
{
    // The thread reads the program's clock, which stands still here.
    CScopedFakeTime time;
    auto settings = TestSettings();
    settings.iPhoneDiscoveryPort = FreeUdpPort();
    CSyncDiscovery iphone(CSyncDiscovery::Platform::iPhone, settings);
    ASSERT_TRUE(iphone.Start());
    const std::string search = "search-iphone " + std::to_string(settings.iPhoneDiscoveryPort);
    EXPECT_EQ(CTestPhone(search).Transcript(), "answer 316 8 10 name\n");
    EXPECT_EQ(CTestPhone(search, "PHONE_WAIT=0.3").Transcript(), "no answer\n");
    // The settings keep their default interval here, so this step has to be at least as long as
    // that default.
    time.Clock().Advance(std::chrono::seconds(1));
    EXPECT_EQ(CTestPhone(search).Transcript(), "answer 316 8 10 name\n");
}

TEST(SyncDiscoveryThreadTest, TestPhonesFindTheDesktopOnLoopback)
{
    auto settings = TestSettings();
    // Fixed free ports: the phone must know where to search.
    settings.iPhoneDiscoveryPort = FreeUdpPort();
    settings.androidDiscoveryPort = FreeUdpPort();
    CSyncDiscovery iphone(CSyncDiscovery::Platform::iPhone, settings);
    CSyncDiscovery android(CSyncDiscovery::Platform::Android, settings);
    ASSERT_TRUE(iphone.Start());
    ASSERT_TRUE(android.Start());
    EXPECT_EQ(CTestPhone("search-iphone " + std::to_string(settings.iPhoneDiscoveryPort)).Transcript(),
              "answer 316 8 10 name\n");
    // The refused searches first: the answer to the good one that follows
    // shows that none of them was answered.
    std::string searches, heard;
    // Each refused search adds one argument and one expected line, so the command and the
    // transcript stay in step when the list changes.
    for (const char* refused :
         {"AndroidSyncRequest", "AndroidSyncRequest|0", "AndroidSyncRequest|70000", "AndroidSyncRequest|5x"}) {
        searches += " '" + std::string(refused) + "'";
        heard += "no answer\n";
    }
    EXPECT_EQ(CTestPhone("search-android " + std::to_string(settings.androidDiscoveryPort) + searches +
                         " 'AndroidSyncRequest|{port}'")
                  .Transcript(),
              heard + "answer 100 True\n");
}

class WiFiSyncManagerThreadTest : public ::testing::Test {
protected:
    // Members of the fixture, so they outlive the manager that each test creates locally, and each
    // test starts with counts of zero.
    CScriptedController iphone, android, wp7;
};

TEST_F(WiFiSyncManagerThreadTest, StartAndStopTellTheTruth)
{
    CWiFiSyncManager manager(iphone, android, wp7, TestSettings());
    EXPECT_FALSE(manager.IsRunning());
    manager.StopServers(); // a stop without a start does nothing
    manager.StartServers();
    EXPECT_TRUE(manager.IsRunning());
    EXPECT_TRUE(manager.AllListening());
    // The settings ask for port 0, so a number other than 0 here is the free port that the
    // listener really got. After the stop the same call gives 0 again.
    const auto port = manager.ListenerPort(0);
    EXPECT_NE(port, 0);
    manager.StartServers(); // fresh threads, none twice
    EXPECT_TRUE(manager.IsRunning());
    manager.SuspendDiscovery();
    manager.ResumeDiscovery();
    manager.StopServers();
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_EQ(manager.ListenerPort(0), 0);
    manager.ResumeDiscovery(); // stopped stays stopped
    EXPECT_FALSE(manager.IsRunning());
}

TEST_F(WiFiSyncManagerThreadTest, APortInUseIsReported)
{
    CScopedRecordingUI ui;
    // Holds its port until the test ends, so the Android listener cannot bind to it.
    auto busy = ListenOnLoopback();
    auto settings = TestSettings();
    settings.androidPort = busy.port;
    CWiFiSyncManager manager(iphone, android, wp7, settings);
    manager.StartServers();
    EXPECT_FALSE(manager.AllListening());
    EXPECT_EQ(manager.ListenerPort(1), 0);
    // One message for the one port that failed; the two listeners that did start add none. Its
    // text must name the port, so that the user can tell which one is taken.
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_NE(ui->messages[0].args[0].find(std::to_wstring(busy.port)), std::wstring::npos);
    EXPECT_NE(ui->messages[0].args[0].find(L"in use"), std::wstring::npos);
    manager.StopServers();
}

TEST_F(WiFiSyncManagerThreadTest, NoSearchIsAnsweredDuringASync)
{
    auto settings = TestSettings();
    settings.iPhoneDiscoveryPort = FreeUdpPort();
    std::atomic<bool> inSession{false};
    std::atomic<bool> release{false};
    // Keeps the session open until the test sets release, so the second search is certain to fall
    // within a sync.
    iphone.script = [&](CSyncSession&) {
        inSession = true;
        while (!release)
            std::this_thread::sleep_for(10ms);
    };
    CWiFiSyncManager manager(iphone, android, wp7, settings);
    manager.StartServers();
    const std::string search = "search-iphone " + std::to_string(settings.iPhoneDiscoveryPort);
    EXPECT_EQ(CTestPhone(search).Transcript(), "answer 316 8 10 name\n");
    {
        CTestPhone phone("connect " + std::to_string(manager.ListenerPort(0)) + " silent 100 1");
        while (!inSession)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(CTestPhone(search, "PHONE_WAIT=0.5").Transcript(), "no answer\n");
        // Has to come before StopServers: the script watches this flag alone and would go on
        // looping through a stop.
        release = true;
    }
    while (iphone.sessions < 1)
        std::this_thread::sleep_for(10ms);
    manager.StopServers();
}

// The phones' real ports and the multicast group need a network of our own:
// the outer test runs the inner one in a fresh namespace with loopback up
// and multicast routed there.
TEST(WiFiSyncNamespaceThreadTest, RealPortsAndTheGroupInANamespaceOfOurOwn)
{
    // A trial run that changes nothing. Where the system does not let a user create namespaces,
    // the test is skipped and does not fail.
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces are refused here; the real ports and multicast stay untested";
    // The path of this very program, so that the inner run executes the same build.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "unshare -rn sh -c 'ip link set lo up && ip route add 224.0.0.0/4 dev lo && "
                                "TW_IN_NETNS=1 " +
                                self + " --gtest_brief=1 --gtest_filter=WiFiSyncNamespaceThreadTest.InNamespace'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(WiFiSyncNamespaceThreadTest, InNamespace)
{
    // In an ordinary run the fixed ports may belong to another program, so the test runs only
    // where the outer one has set this variable.
    if (!std::getenv("TW_IN_NETNS"))
        GTEST_SKIP() << "run inside its own network namespace by RealPortsAndTheGroupInANamespaceOfOurOwn";
    CScriptedController iphone, android, wp7;
    // Built without settings, so the manager uses its real ports and not the free ones of
    // TestSettings.
    CWiFiSyncManager manager(iphone, android, wp7);
    manager.StartServers();
    ASSERT_TRUE(manager.AllListening());
    EXPECT_EQ(manager.ListenerPort(0), 6674);
    EXPECT_EQ(manager.ListenerPort(1), 5698);
    EXPECT_EQ(manager.ListenerPort(2), 6677);
    EXPECT_EQ(CTestPhone("search-iphone 4997").Transcript(), "answer 316 8 10 name\n");
    EXPECT_EQ(CTestPhone("search-android 4998 'AndroidSyncRequest|{port}'").Transcript(), "answer 100 True\n");
    EXPECT_EQ(CTestPhone("search-wp7 4789 239.0.0.222").Transcript(), "answer 100 True to group\n");
    for (const int port : {6674, 5698, 6677}) {
        // Asking for the transcript lets each phone finish before the next connects. The
        // controllers have no script, so a session ends as soon as it is counted.
        CTestPhone("connect " + std::to_string(port) + " silent 100 0").Transcript();
    }
    // Each port was used once, so a sum of three means that every connection has reached a
    // controller before the servers stop.
    while (iphone.sessions + android.sessions + wp7.sessions < 3)
        std::this_thread::sleep_for(10ms);
    manager.StopServers();
    EXPECT_FALSE(manager.IsRunning());
}

} // namespace
