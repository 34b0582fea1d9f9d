#pragma once

class wxVListBox;

// The keys with which a list moves its selection.
bool IsListMoveKey(int keyCode);
// An empty list ignores them: the toolkit's list would select row -1.
void IgnoreMoveKeysWhenEmpty(wxVListBox& list);
