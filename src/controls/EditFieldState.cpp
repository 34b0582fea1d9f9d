/*
 * Decides how a field edit answers clicks and focus and which frame it shows, and works out text
 * ranges and wrapped heights, all without a window. FinishClick starts an edit by setting the
 * shared g_bEditingField and then takes the focus through OnFocus. GetFrame reads the same flag,
 * so a click in one edit also changes the frame of others.
 */
#include "controls/EditFieldState.h"

bool g_bEditingField = false;

CEditFieldState::CEditFieldState()
{
    g_bEditingField = false;
}

CEditFieldState::Click CEditFieldState::FinishClick()
{
    if (m_inactive)
        return Click::Ignored;
    // The mark is used up by one click, so the next click starts an edit again.
    if (m_linkClicked) {
        m_linkClicked = false;
        return Click::Link;
    }
    // Must be set before OnFocus, which refuses the focus while the flag is false.
    g_bEditingField = true;
    (void)OnFocus();
    return Click::Edit;
}

bool CEditFieldState::OnFocus()
{
    if (!MayTakeFocus())
        return false;
    m_focused = true;
    return true;
}

EditFrame CEditFieldState::GetFrame() const
{
    if (m_focused)
        return EditFrame::Blue;
    // Every value that can be typed in is framed while the form is edited.
    return m_framed || (!m_inactive && g_bEditingField) ? EditFrame::Grey : EditFrame::White;
}

std::wstring LinkTextAt(std::wstring_view text, long start, long end)
{
    std::wstring plain;
    plain.reserve(text.size());
    for (const wchar_t c : text) {
        if (c != L'\r')
            plain.push_back(c);
    }
    // The first two tests leave only a positive `end`, so the cast to an unsigned type cannot turn
    // a negative number into a huge one. In "a\r\nbc" the range 2 to 4 gives "bc".
    if (start < 0 || end <= start || static_cast<std::size_t>(end) > plain.size())
        return {};
    return plain.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

namespace {

// Lines one paragraph needs.
int WrapParagraph(std::wstring_view paragraph, int width, const std::function<int(std::wstring_view)>& measure)
{
    int lines = 1;
    std::size_t lineStart = 0;
    std::size_t pos = 0;
    while (pos < paragraph.size()) {
        // The next word with the blanks before it.
        std::size_t end = pos;
        while (end < paragraph.size() && paragraph[end] == L' ')
            ++end;
        while (end < paragraph.size() && paragraph[end] != L' ')
            ++end;
        if (measure(paragraph.substr(lineStart, end - lineStart)) <= width) {
            pos = end;
            continue;
        }
        // The word starts a new line unless the line holds nothing else.
        std::size_t wordStart = pos;
        while (wordStart < end && paragraph[wordStart] == L' ')
            ++wordStart;
        if (wordStart == end) {
            // Blanks hang past the line's end.
            pos = end;
            continue;
        }
        if (wordStart > lineStart && pos > lineStart) {
            ++lines;
            lineStart = wordStart;
            pos = wordStart;
            continue;
        }
        // Too wide alone: break it between characters.
        std::size_t cut = lineStart + 1;
        while (cut < end && measure(paragraph.substr(lineStart, cut + 1 - lineStart)) <= width)
            ++cut;
        ++lines;
        lineStart = cut;
        pos = cut;
    }
    return lines;
}

} // namespace

int CountWrappedLines(std::wstring_view text, int width, const std::function<int(std::wstring_view)>& measure)
{
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(L'\n', start);
        std::wstring_view paragraph = text.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (!paragraph.empty() && paragraph.back() == L'\r')
            paragraph.remove_suffix(1);
        // Without a usable width nothing is measured and each paragraph counts as one line.
        lines += width > 0 ? WrapParagraph(paragraph, width, measure) : 1;
        if (end == std::wstring_view::npos)
            return lines;
        // After a final newline `start` equals the text's size, which substr accepts; the empty
        // rest counts as a line, so "a\n" needs two.
        start = end + 1;
    }
}

bool CGrowOnlyHeight::Offer(int height)
{
    if (height <= m_height)
        return false;
    m_height = height;
    return true;
}
