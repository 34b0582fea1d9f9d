#pragma once

#include <filesystem>

// Gives the process a HOME, XDG folders and a temporary folder of its own, so
// no test, benchmark or fuzz target can read or change the real user's files
// or leave anything behind; removed again when it ends.
class CTestHome {
public:
    // The folder's name begins with `prefix`.
    explicit CTestHome(const char* prefix = "tw-test-");
    ~CTestHome();
    CTestHome(const CTestHome&) = delete;
    CTestHome& operator=(const CTestHome&) = delete;

    bool IsReady() const { return !m_root.empty(); }

private:
    std::filesystem::path m_root;
};
