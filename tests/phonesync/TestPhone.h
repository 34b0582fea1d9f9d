#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// The test phones' script, peers/phone.py.
std::filesystem::path TestPhoneScript();

// Starts the program's phone server if it is not up yet: its pipe then stays
// open until the program ends, so a test that counts descriptors asks first.
void StartTestPhoneServer();

// A test phone, played by the one phone server of the test program
// (or, without one, by a process of its own); its transcript is read at the end.
class CTestPhone {
public:
    // `environment` such as "PHONE_WAIT=0.5" shortens the wait for an answer
    // that should not come.
    explicit CTestPhone(const std::string& arguments, const std::string& environment = {});
    ~CTestPhone() { Transcript(); }
    CTestPhone(const CTestPhone&) = delete;
    CTestPhone& operator=(const CTestPhone&) = delete;

    // Waits for the phone to end.
    std::string Transcript();

private:
    int m_connection = -1;
    FILE* m_pipe = nullptr;
    std::string m_transcript;
};
