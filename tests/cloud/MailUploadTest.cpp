#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "LocalCloudServer.h"
#include "cloud/CloudService.h"
#include "session/SessionState.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class MailUploadTest : public CloudServerTest {
protected:
    MailUploadTest()
    {
        CSessionState::GetInstance().sessionToken.Set(L"0123456789abcdef0123456789abcdef");
        CSessionState::GetInstance().SetCookie("PHPSESSID=kept");
    }
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = scratch / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    int Send(const fs::path& file)
    {
        return CCloudClient::GetInstance().MailUpload(
            {L"no-reply@fernhollow.com", L"user@example.com", file, L"Tarnwick backup file", L"Tarnwick backup file"});
    }

    CScratchFolder scratch;
};

TEST_F(MailUploadTest, FormCarriesTheFieldsAndTheWholeFile)
{
    const std::string bytes = "TWX 4.0\r\n" + std::string(1, '\0') + "\x01\xff" + std::string(3000, 'r') + "--";
    ASSERT_EQ(Send(Write("Export 1.twx", bytes)), 0);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const json& request = requests[0];
    EXPECT_EQ(request["requestLine"], "POST /personal/webclient/sync/mailtwx.php HTTP/1.1");

    std::string contentType;
    std::vector<std::string> ours;
    for (const std::string line : request["headerLines"]) {
        if (line.starts_with("Content-Type: multipart/form-data"))
            contentType = line.substr(std::string("Content-Type: ").size());
        else if (!line.starts_with("Host:") && !line.starts_with("Content-Length:"))
            ours.push_back(line);
    }
    const std::vector<std::string> expected = {
        "Accept-Charset:ISO-8859-15, utf-8;q=0.66, *;q=0.66",
        "Keep-Alive:5000",
        "Accept-Language:en",
        "Accept-Encoding:gzip, deflate",
        "User-Agent:Tarnwick/8.0.0 Mozilla/4.0 (Windows; U; Windows Vista;)",
        "appver:8.0.0",
        "sesstkn:0123456789abcdef0123456789abcdef",
        "Accept:text/xml,application/xml,application/xhtml+xml, application/twx,text/html;q=0.9,text/plain;q=0.8,"
        "image/png,*/*;q=0.5",
        "Connection:keep-alive",
    };
    EXPECT_EQ(ours, expected); // no cookie
    ASSERT_FALSE(contentType.empty());

    // Read with the standard library's multipart reader.
    const fs::path body = Write("body.bin", DecodeBase64(request["body"]));
    const json form = json::parse(RunServerScript("read_form.py", {contentType, body.string()}));
    EXPECT_EQ(form["defects"], 0);
    const auto& parts = form["parts"];
    ASSERT_EQ(parts.size(), 5u);
    const std::pair<const char*, const char*> fields[] = {{"name", "no-reply@fernhollow.com"},
                                                          {"email", "user@example.com"},
                                                          {"comments", "Tarnwick backup file"},
                                                          {"subject", "Tarnwick backup file"}};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(parts[i]["name"], fields[i].first);
        EXPECT_EQ(DecodeBase64(parts[i]["data"]), fields[i].second);
    }
    EXPECT_EQ(parts[4]["name"], "datafile");
    EXPECT_EQ(parts[4]["filename"], "Export 1.twx");
    EXPECT_TRUE(DecodeBase64(parts[4]["data"]) == bytes);
}

TEST_F(MailUploadTest, NoFileToSendSendsNothing)
{
    std::vector<fs::path> files = {fs::path(), scratch / "missing.twx", Write("empty.twx", ""), scratch.Path()};
    // Root reads any file.
    if (::geteuid() != 0) {
        files.push_back(Write("locked.twx", "data"));
        fs::permissions(files.back(), fs::perms::none);
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(Send(file), -1);
    }
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
