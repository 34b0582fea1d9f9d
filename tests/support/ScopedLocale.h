#pragma once

#include <clocale>
#include <string>

// Sets the process locale for a test's length and puts the old one back: a
// comparison that must not change with the locale is run under more than one
// (the toolkit sets the locale from the environment; tests run in "C").
class CScopedLocale {
public:
    explicit CScopedLocale(const char* name) : m_old(std::setlocale(LC_ALL, nullptr))
    {
        m_set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CScopedLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    CScopedLocale(const CScopedLocale&) = delete;
    CScopedLocale& operator=(const CScopedLocale&) = delete;

    bool IsSet() const { return m_set; }

private:
    std::string m_old;
    bool m_set = false;
};
