#pragma once

#include <string>

class wxWindow;

// Native controls, message boxes and every window without a font of its own
// draw in the toolkit's default font. This gives it the program's family and
// keeps its size; it must run before the first window.
void UseProgramFontFamily(const std::string& family);

// The family the toolkit draws the window's text in; empty when it cannot
// be told.
std::string NativeFontFamily(wxWindow& window);
