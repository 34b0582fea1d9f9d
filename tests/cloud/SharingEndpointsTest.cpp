/*
 * Drives the four record-sharing calls of the cloud client through one table, so that each gets
 * the same checks for success, refusal, HTTP error, unreadable reply and missing connection. Every
 * test walks Operations() and, where results differ, picks the expectation by the same index. Two
 * of the calls write the reply text into the fixture's reply member, which the tests then inspect.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AccountTestSupport.h"
#include "cloud/RequestFrame.h"
#include "platform/Connectivity.h"
#include "platform/MessageIds.h"

using nlohmann::json;

namespace {

class SharingEndpointsTest : public AccountServerTest {
protected:
    struct Operation {
        const char* file;
        std::function<bool(CCloudClient&)> call;
    };
    std::vector<Operation> Operations()
    {
        // The order is part of the contract: the tests match expected[] and refusedMessage[] to
        // these entries by index, and index 1 and 2 must stay the two that fill reply. Those two
        // capture this, so the table must not outlive the fixture.
        return {
            {"sendRecords.php", [](CCloudClient& c) { return c.SendRecords(R"({"strTmpPwd":"x"})"); }},
            {"receiveRecordSummary.php", [this](CCloudClient& c) { return c.ReceiveRecordSummary(reply); }},
            {"receiveRecordDetails.php",
             [this](CCloudClient& c) { return c.ReceiveRecordDetails(42, "share pw", reply); }},
            {"receiveRecordDelete.php", [](CCloudClient& c) { return c.ReceiveRecordDelete(42); }},
        };
    }
    // The client's own length line ("Content-Length:%d"); the transport adds
    // "Content-Length: 0" to a POST without one.
    static bool HasLengthLine(const json& request)
    {
        for (const std::string line : request["headerLines"])
            if (line.starts_with("Content-Length:") && !line.starts_with("Content-Length: "))
                return true;
        return false;
    }
    std::string reply;
};

TEST_F(SharingEndpointsTest, RequestsCarryTheirBodiesAndSuccessFollowsIntStatus)
{
    const struct {
        const char* file;
        std::string body;
        bool lengthLine;
        // A value of -1 means that success shows no message; it becomes an empty list in the
        // comparison below.
        int successMessage;
    } expected[] = {
        {"sendRecords.php", R"({"strTmpPwd":"x"})", true, kMsgShareSent},
        {"receiveRecordSummary.php", "", false, -1},
        {"receiveRecordDetails.php", json{{"intReferenceId", "42"}, {"strTmpPwd", EncipherValue("share pw")}}.dump(),
         true, -1},
        {"receiveRecordDelete.php", R"({"intReferenceId":"42"})", true, -1},
    };
    const auto operations = Operations();
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(expected[i].file);
        ui->messages.clear();
        // intStatus 2 has to count as success here, so the value is not tested for being exactly
        // 1.
        const std::string replyText = R"({"intStatus":"2","strErrorMsg":"","arrReceivedRecords":""})";
        Reply(expected[i].file, replyText);
        EXPECT_TRUE(operations[i].call(client));
        const json request = OnlyRequest();
        EXPECT_EQ(request["endpoint"], expected[i].file);
        // json::parse throws on empty text, so the operation that sends no body is compared as a
        // string. The others are compared as parsed JSON, where member order and spacing do not
        // matter.
        if (expected[i].body.empty()) {
            EXPECT_EQ(Body(request), "");
        } else {
            EXPECT_EQ(json::parse(Body(request)), json::parse(expected[i].body));
        }
        EXPECT_EQ(HasLengthLine(request), expected[i].lengthLine);
        EXPECT_TRUE(std::string(request["query"]).starts_with("lastUpdatedTimestamp="));
        EXPECT_EQ(ui->MessageIds(),
                  expected[i].successMessage < 0 ? std::vector<int>{} : std::vector<int>{expected[i].successMessage});
        if (i == 1 || i == 2) {
            EXPECT_EQ(reply, replyText);
        }
    }
}

TEST_F(SharingEndpointsTest, FailuresSayWhyAndReturnFalse)
{
    // A 0 marks the details request, which has no message of its own and shows the service's
    // strErrorMsg as the first argument.
    const int refusedMessage[] = {kMsgShareSendFailed, kMsgShareListFailed, 0, kMsgShareDeleteFailed};
    const auto operations = Operations();
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations[i].file);
        // intStatus 0: the operation's own message (details: the service's text).
        ui->messages.clear();
        Reply(operations[i].file, R"({"intStatus":"0","strErrorMsg":"Invalid password."})");
        EXPECT_FALSE(operations[i].call(client));
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].id, refusedMessage[i]);
        if (refusedMessage[i] == 0) {
            EXPECT_EQ(ui->messages[0].args.at(0), L"Invalid password.");
        }

        // 403: the frame's message, the body unread.
        ui->messages.clear();
        // The body claims success, so the call could return true only by reading it despite the
        // 403.
        Reply(operations[i].file, R"({"intStatus":"1"})", 403);
        EXPECT_FALSE(operations[i].call(client));
        EXPECT_EQ(ui->messages.size(), 1u);

        // Not JSON, or no intStatus: a failure.
        for (const char* bad : {"<html>", R"({"status":"1"})"}) {
            Reply(operations[i].file, bad);
            EXPECT_FALSE(operations[i].call(client));
        }
        // The member starts empty and is not cleared in the loop, so this also shows that no
        // earlier failure wrote to it.
        EXPECT_TRUE(reply.empty());
    }
}

TEST_F(SharingEndpointsTest, WithoutInternetNothingIsSent)
{
    SetInternetStateSource([] { return false; });
    for (const auto& operation : Operations())
        EXPECT_FALSE(operation.call(client));
    // The parentheses matter: they make four copies of the id, one for each operation, where
    // braces would make a list of two numbers.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>(4, kMsgFeatureNeedsInternet));
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
