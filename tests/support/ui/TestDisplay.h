#pragma once

#include <sys/types.h>

#include <string>

// The X display a window test runs on. Window tests steal each other's
// keyboard focus and pointer, so each runs on a display no other test uses at
// the same time: the one ctest hands out from the pool of scripts/test
// (resource "display"), or else a private Xvfb started here and ended with the
// process. TW_TEST_DISPLAY=inherit keeps $DISPLAY, to watch a test run.
class CTestDisplay {
public:
    CTestDisplay();
    ~CTestDisplay();
    CTestDisplay(const CTestDisplay&) = delete;
    CTestDisplay& operator=(const CTestDisplay&) = delete;

    // False with the reason in Error() when no display could be had.
    bool IsReady() const { return m_ready; }
    const std::string& Error() const { return m_error; }

    // The display number ctest allocated, from CTEST_RESOURCE_GROUP_0_DISPLAY
    // ("id:N,slots:1"); -1 when there is none.
    static int AllocatedDisplay(const char* resourceValue);

private:
    bool StartPrivateServer();

    bool m_ready = false;
    std::string m_error;
    pid_t m_server = -1;
};
