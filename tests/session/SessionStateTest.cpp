/*
 * Checks the starting values of `CSessionState`, its single shared instance and its text members
 * under replacement, in-place change and concurrent use, then checks that `DataBuf` lets a
 * standard stream read a given memory range and stop at its end.
 */
#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <thread>
#include <vector>

#include "session/DataBuf.h"
#include "session/SessionState.h"

TEST(SessionState, StartsWithoutSessionAndWithTheTwoRefreshFlagsSet)
{
    const CSessionState state;
    EXPECT_TRUE(state.cookie.IsEmpty());
    EXPECT_TRUE(state.sessionToken.IsEmpty());
    EXPECT_TRUE(state.clientAddress.IsEmpty());
    EXPECT_TRUE(state.checkRequestId.IsEmpty());
    EXPECT_TRUE(state.checkRequestTime.IsEmpty());
    EXPECT_EQ(state.diffTimeStamp, 0);
    EXPECT_EQ(state.serverPasswordTime, 0);
    for (auto* flag : {&state.receivedSharesPending, &state.localDashboard, &state.refreshCloudViews,
                       &state.showAllPasswords, &state.checkWeakPasswords, &state.reloadAfterEdit})
        EXPECT_EQ(flag->load(), 0);
    EXPECT_EQ(state.refreshDashboard, 1);
    EXPECT_EQ(state.refillDetailLists, 1);
}

TEST(SessionState, OneInstancePerProcess)
{
    EXPECT_EQ(&CSessionState::GetInstance(), &CSessionState::GetInstance());
}

TEST(SessionState, SetCookieReplacesAndUpdateChangesInPlace)
{
    CSessionState state;
    state.SetCookie("PHPSESSID=abc");
    state.SetCookie("PHPSESSID=def");
    EXPECT_EQ(state.cookie.Get(), "PHPSESSID=def");
    state.sessionToken = L"  token ";
    // `Update` hands the callback the stored text by reference and returns the callback's own
    // result. Here `substr(2, 5)` cuts "  token " to "token", so 5 comes back.
    const auto size = state.sessionToken.Update([](std::wstring& text) {
        text = text.substr(2, 5);
        return text.size();
    });
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(state.sessionToken.Get(), L"token");
}

// Readers on other threads see either the old or the new text whole.
TEST(SessionState, ConcurrentWritersAndReadersSeeWholeTexts)
{
    CSessionState state;
    const std::string a(64, 'a'), b(64, 'b');
    // Set before the threads start; otherwise a reader could see the initial empty text and report
    // it as torn.
    state.SetCookie(a);
    std::vector<std::thread> threads;
    std::atomic<bool> torn{false};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Adding `t` puts the two writers in opposite phase, so they store different texts at
            // the same step.
            for (int i = 0; i < 2000; ++i)
                state.SetCookie((i + t) % 2 ? a : b);
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const auto seen = state.cookie.Get();
                if (seen != a && seen != b)
                    torn = true;
            }
        });
    // Joining first ensures that the readers have finished before `torn` is judged.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
}

TEST(DataBuf, StreamsExactlyTheGivenBytes)
{
    const std::string reply = "{\"auth\":\"1\"}tail";
    const std::string text = reply.substr(0, 12);
    // The first 12 bytes are exactly {"auth":"1"}, so reading on into "tail" would show.
    DataBuf buffer(reply.data(), 12);
    std::istream in(&buffer);
    std::string read;
    // The text has no NUL, so `getline` with that delimiter runs to the end of the buffer and sets
    // eof.
    std::getline(in, read, '\0');
    EXPECT_EQ(read, text);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(buffer.sgetc(), std::char_traits<char>::eof());

    // A null pointer with length zero must act as an empty stream.
    DataBuf empty(nullptr, 0);
    std::istream none(&empty);
    EXPECT_EQ(none.get(), std::char_traits<char>::eof());
}
