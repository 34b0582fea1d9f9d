#pragma once

class wxWindow;

// The account's sync method for a picture's window: set as the window is
// made, kept until it is destroyed, then the earlier one comes back. What the
// window reads later (its account panel, the toolbar's faces) then agrees
// with the views it made, as in a program whose person chose that method.
class CScreenSyncMethod {
public:
    explicit CScreenSyncMethod(int method);
    // Without Keep, the earlier method comes back at once.
    ~CScreenSyncMethod();
    CScreenSyncMethod(const CScreenSyncMethod&) = delete;
    CScreenSyncMethod& operator=(const CScreenSyncMethod&) = delete;

    template <class Window>
    Window* Keep(Window* window)
    {
        KeepFor(window);
        return window;
    }

private:
    void KeepFor(wxWindow* window);
    int m_previous = 0;
    bool m_kept = false;
};
