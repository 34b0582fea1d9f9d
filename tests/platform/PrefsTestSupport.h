/*
 * Gives each test a numbered folder under HOME and a view of just the log entries added since it
 * began. SetUp notes how long the log already is, and Failures later reads the file again and
 * skips that much. A failed assertion in SetUp keeps the test body from running.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileLog.h"

// A fresh folder inside the test process's own HOME, and the log entries
// written while the test runs.
class PrefsTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        m_folder = std::filesystem::path(home) / ("prefs-" + std::to_string(counter++));
        // The counter restarts with each process, so a folder of the same number may remain from
        // an earlier run.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_logPath = CFileLog::GetPath();
        ASSERT_FALSE(m_logPath.empty());
        m_logStart = ReadFile(m_logPath).size();
    }

    // Log entries since the test began.
    std::vector<std::string> Failures() const
    {
        std::vector<std::string> lines;
        std::string rest = ReadFile(m_logPath).substr(m_logStart);
        // Each pass cuts one finished line off the front. Text after the last newline is an
        // unfinished entry and is left out.
        for (std::size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
            lines.push_back(rest.substr(0, end));
        return lines;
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
    std::filesystem::path m_logPath;
    std::size_t m_logStart = 0;
};
