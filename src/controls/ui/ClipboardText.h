#pragma once

#include <string>

// Puts a text on the clipboard for a copy command: registered with the
// clipboard guard (so that clearing later empties only our text) and marked
// as a secret for X11 clipboard managers, which then keep no history of it;
// it leaves the clipboard after the time the preferences set. False when the clipboard could not be opened or refused the text.
bool CopyTextToClipboard(const std::wstring& text);

// Empties the clipboard only while it holds what our copy commands put there.
void ClearOurClipboardText();
