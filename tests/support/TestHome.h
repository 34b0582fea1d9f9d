#pragma once

#include <filesystem>

// Gives the test process a HOME and XDG folders of its own, so no test can
// read or change the real user's files; removed again when it ends.
class CTestHome {
public:
    CTestHome();
    ~CTestHome();
    CTestHome(const CTestHome&) = delete;
    CTestHome& operator=(const CTestHome&) = delete;

    bool IsReady() const { return !m_root.empty(); }

private:
    std::filesystem::path m_root;
};
