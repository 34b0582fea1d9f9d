#pragma once

#include <filesystem>

// Makes a folder whose entries nobody may remove for one test: closed to
// writing for a user, immutable for root (who may remove anything else).
// IsReady() is false where neither works; the test then has nothing to show.
class CScopedUnremovable {
public:
    explicit CScopedUnremovable(std::filesystem::path folder);
    ~CScopedUnremovable();
    CScopedUnremovable(const CScopedUnremovable&) = delete;
    CScopedUnremovable& operator=(const CScopedUnremovable&) = delete;

    bool IsReady() const { return m_ready; }

private:
    bool SetImmutable(bool on) const;

    std::filesystem::path m_folder;
    bool m_ready = false;
};
