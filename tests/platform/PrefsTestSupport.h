#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FailureReport.h"

// A fresh folder inside the test process's own HOME, and a record of the
// failures reported while the test runs.
class PrefsTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        m_folder = std::filesystem::path(home) / ("prefs-" + std::to_string(counter++));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        SetFailureSink([this](std::string_view text) {
            std::lock_guard lock(m_failuresMutex);
            m_failures.emplace_back(text);
        });
    }

    void TearDown() override { SetFailureSink(nullptr); }

    std::vector<std::string> Failures()
    {
        std::lock_guard lock(m_failuresMutex);
        return m_failures;
    }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void WriteFile(const std::filesystem::path& path, std::string_view bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::filesystem::path m_folder;

private:
    std::mutex m_failuresMutex;
    std::vector<std::string> m_failures;
};
