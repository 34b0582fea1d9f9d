#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Line and field routines of the text exports. Readers take a position in the
// text and return the position after what they consumed, so calls chain. A
// zero byte ends the text as its end does.

// True at the end of the text or at a CR or LF.
bool AtLineEnd(std::string_view text, std::size_t pos);

// The next line that is not empty, at most `maxLength` characters of it (the
// rest is passed over); returns the position after its line end.
std::size_t ReadNextLine(std::string_view text, std::size_t pos, std::string& line, std::size_t maxLength);
// One CSV field; returns where the next field starts. A vertical tab in the
// field stands for a line break and reads as CR LF. A quote the text ends
// inside sets `*unclosed` when given.
std::size_t ReadCsvField(std::string_view text, std::size_t pos, std::string& field, bool* unclosed = nullptr);
// A field whose first character "T" sets the flag.
std::size_t ReadFlagField(std::string_view text, std::size_t pos, bool& flag, bool* unclosed = nullptr);
// A field's first character, 0 when the field is empty.
std::size_t ReadCharField(std::string_view text, std::size_t pos, char& character);
// A field as a decimal number: leading white space and a sign allowed, stops
// at the first other character, 0 without digits, clamped to the int range.
std::size_t ReadIntField(std::string_view text, std::size_t pos, int& number, bool* unclosed = nullptr);

// The line `pos` is on, counted from 1; CR LF, CR and LF each end one line.
std::size_t LineNumberAt(std::string_view text, std::size_t pos);
// The line of the first zero byte, 0 when there is none. Readers stop at a
// zero byte as at the end, so a text holding one cannot be read whole.
std::size_t ZeroByteLine(std::string_view text);
// A number with its thousands grouped, as messages show it.
std::wstring GroupedNumber(std::uintmax_t number);

std::size_t SkipSpaces(std::string_view text, std::size_t pos, bool stopAtLineEnd);
std::size_t SkipLineBreaks(std::string_view text, std::size_t pos);
std::size_t SkipToNextLine(std::string_view text, std::size_t pos);

// Skips white space, then decodes pairs of upper-case hexadecimal digits; an
// odd last digit is dropped and bytes beyond `maxBytes` are not kept. Returns
// the position after the first character that is not a digit.
std::size_t HexDecodeBytes(std::string_view text, std::size_t pos, std::vector<std::uint8_t>& bytes,
                           std::size_t maxBytes = static_cast<std::size_t>(-1));

// True when every byte is a text character (no control bytes but tab, line
// ends, vertical tab, form feed and 0x1D).
bool IsTextBuffer(std::string_view bytes);
// True when `length` and the text both hold the prefix and the text begins
// with it (case-sensitive).
bool StartsWith(std::string_view text, std::size_t length, std::string_view prefix);

// Every line break (CR LF, lone CR, lone LF) as CR LF: how a plain field
// with line breaks reads back.
std::string ToCrLfLineBreaks(std::string_view text);

void AppendText(std::string& out, std::string_view text);
void AppendChar(std::string& out, char character);
void AppendFlag(std::string& out, bool flag, bool comma);
void AppendDecimal(std::string& out, std::uint16_t number, bool comma);
void HexEncodeBytes(std::string& out, const std::uint8_t* bytes, std::size_t count, bool comma);
// The CSV quoting: quotes around a text holding a comma or a double quote,
// quotes doubled, every line break (CR LF, CR, LF) as one vertical tab.
void QuoteCsvField(std::string_view text, std::string& out);
