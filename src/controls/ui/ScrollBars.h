#pragma once

class wxWindow;

// Gives a scrolled window a scroll bar that stays while there is more to
// see. The toolkit's overlay bars show only while the pointer is near or the
// view moves, then fade for seconds: a page cut at its lower edge would not
// say that it scrolls, and every move the program makes (a list following
// the typed search, a form showing another record) would repaint the fading
// bar long after the view settled.
void ShowScrollBarAlways(wxWindow& window);
