#pragma once

#include <functional>
#include <vector>

// The modal dialogs open on the window thread, innermost last, and their
// ending when the window locks or closes: the innermost is asked to return
// as Cancel, each next one once the one inside it has returned, no new one
// opens meanwhile (it returns Cancel at once), and the waiting work runs
// after the last has returned, from the event loop, never inside a dialog's
// caller. So no caller of a modal dialog finds its window locked or gone
// when the dialog returns. Window thread only.
class CModalStack {
public:
    using Dialog = void*;
    using EndDialog = std::function<void(Dialog)>;
    using Post = std::function<void(std::function<void()>)>;

    static CModalStack& Get();

    // `end` asks a dialog to return as Cancel; `post` runs work on the window
    // thread after the handler running now has returned. Without `end` the
    // dialogs are waited for; without `post` the work runs as the last
    // returns.
    void SetHandlers(EndDialog end, Post post);

    // A dialog is about to run its loop; false: it must not open.
    [[nodiscard]] bool Enter(Dialog dialog);
    void Exit(Dialog dialog);
    bool IsOpen(Dialog dialog) const;
    bool AnyOpen() const { return !m_open.empty(); }
    // Outermost first.
    const std::vector<Dialog>& Open() const { return m_open; }
    // From EndAll until the waiting work starts: a dialog that returns or
    // is refused meanwhile was ended by the program, not answered.
    bool IsEnding() const { return m_ending; }
    // Ends every open dialog, then runs `then`; at once when none is open.
    void EndAll(std::function<void()> then);

private:
    void EndInnermost();
    void RunWaiting();

    EndDialog m_end;
    Post m_post;
    std::vector<Dialog> m_open;
    Dialog m_asked = nullptr;
    bool m_ending = false;
    std::vector<std::function<void()>> m_waiting;
};
