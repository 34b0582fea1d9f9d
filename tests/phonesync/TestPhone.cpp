#include "phonesync/TestPhone.h"

#include "support/FileText.h"

std::filesystem::path TestPhoneScript()
{
    return std::filesystem::path(TW_PHONESYNC_TEST_DIR) / "peers" / "phone.py";
}

CTestPhone::CTestPhone(const std::string& arguments, const std::string& environment)
    : m_pipe(::popen((environment + " " + Python3() + " " + TestPhoneScript().string() + " " + arguments).c_str(), "re"))
{
}

std::string CTestPhone::Transcript()
{
    if (m_pipe) {
        char buffer[512];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, m_pipe)) > 0)
            m_transcript.append(buffer, got);
        ::pclose(m_pipe);
        m_pipe = nullptr;
    }
    return m_transcript;
}
