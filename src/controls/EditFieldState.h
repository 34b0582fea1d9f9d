#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// True while an edit of the record details form is in progress. While it is
// false the field edits take no keyboard focus, so that a row does not take
// the caret before the person has clicked into one. Window thread only.
extern bool g_bEditingField;

// The colour of an edit's one-pixel frame.
enum class EditFrame { White, Grey, Blue };

// What a field edit does with clicks and focus. Each new edit clears
// g_bEditingField.
class CEditFieldState {
public:
    CEditFieldState();

    // Both are set once by the owner and never cleared.
    void SetInactive() { m_inactive = true; }
    void SetFramed() { m_framed = true; }
    bool IsInactive() const { return m_inactive; }
    bool IsFocused() const { return m_focused; }

    // A left button went down on a link (seen before the click is finished).
    void OnLinkClicked() { m_linkClicked = true; }

    enum class Click {
        Ignored, // inactive: the edit does not even place its caret
        Link,    // the click opened a link and starts no edit
        Edit,    // the edit starts: tell the form, take the focus
    };
    // Whether the edit lets the native handling of a button-down run.
    bool AcceptsClicks() const { return !m_inactive; }
    // Finishes a left click whose native handling has run.
    Click FinishClick();

    // Whether the edit may take the keyboard focus now.
    bool MayTakeFocus() const { return !m_inactive && g_bEditingField; }
    // True when the focus frame is shown.
    bool OnFocus();
    void OnFocusLost() { m_focused = false; }

    // Blue with the focus; grey when framed or while an edit is in progress.
    EditFrame GetFrame() const;

private:
    bool m_linkClicked = false;
    bool m_focused = false;
    bool m_inactive = false;
    bool m_framed = false;
};

// The characters [start, end) of the text after every carriage return was
// removed: link positions count line ends as one character. Empty when the
// range lies outside.
std::wstring LinkTextAt(std::wstring_view text, long start, long end);

// Lines the text needs when wrapped at word boundaries to `width` pixels, as
// a multi-line edit wraps it; `measure` gives a piece's width. A word wider
// than the line is broken between characters. Empty text needs one line.
int CountWrappedLines(std::wstring_view text, int width, const std::function<int(std::wstring_view)>& measure);

// A height that only grows.
class CGrowOnlyHeight {
public:
    explicit CGrowOnlyHeight(int height) : m_height(height) {}
    // True, taking the height, only when it is larger than the current one.
    bool Offer(int height);
    int Get() const { return m_height; }

private:
    int m_height;
};
