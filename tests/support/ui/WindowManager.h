#pragma once

#include <sys/types.h>

#include <string>

// A plain window manager on the test's display for as long as this lives: the
// frames it draws change the outer size of top-level windows, which a display
// without one never shows. Ended, the display is bare again for the next test.
class CTestWindowManager {
public:
    CTestWindowManager();
    ~CTestWindowManager();
    CTestWindowManager(const CTestWindowManager&) = delete;
    CTestWindowManager& operator=(const CTestWindowManager&) = delete;

    // False with the reason in Error() when none could be started.
    bool IsReady() const { return m_ready; }
    const std::string& Error() const { return m_error; }

    // The frame the manager drew round the top-level window whose toolkit
    // handle is `widget` (left, right, top, bottom); false until the window
    // is on the screen. Before that a manager may answer with a guess.
    static bool FrameExtents(void* widget, int extents[4]);
    // The size the display gives that window inside the frame.
    static bool SizeOnServer(void* widget, int& width, int& height);

private:
    bool m_ready = false;
    std::string m_error;
    pid_t m_manager = -1;
};
