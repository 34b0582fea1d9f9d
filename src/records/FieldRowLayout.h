#pragma once

#include <array>

// The sizes of the record details form's rows, in pixels, from their parent's
// width and their values' line counts. Lines are the font's height plus its
// external leading.

// The space around a row's edits: 10 design units, 4 in compact view.
int FieldRowMargin(int scaleX, bool compact);

// The Mask button of a field row.
struct MaskButtonState {
    bool visible;
    bool checked;
    const wchar_t* caption;
};
// "Unmask" while the field is hidden, else "Mask".
const wchar_t* MaskCaption(bool checked);
// In view mode only masked fields show the button, checked unless every
// password is shown; during an edit every row shows it with the mask bit.
MaskButtonState ComputeMaskButton(bool masked, bool showAllPasswords, bool editing);

// A field row: separator, label, value, and Copy, Generate, Mask beside it.
struct FieldRowInput {
    int parentWidth; // the parent's client width
    int rowLeft;     // the row's left edge in the parent
    int margin;
    int scaleY;
    int lineHeight; // of the value's font
    int lines;      // of the value
    int separatorHeight;
    int labelHeight;
    int valueLeft;
    bool hasButtons;
    std::array<int, 3> buttonWidths; // Copy, Generate, Mask
};
struct FieldRowGeometry {
    int separatorWidth;
    int labelWidth;
    int valueWidth;
    int valueHeight;
    int rowWidth;
    int rowHeight;
    int buttonTop;                  // the label's bottom
    std::array<int, 3> buttonLefts; // Copy, Generate, Mask
};
FieldRowGeometry LayOutFieldRow(const FieldRowInput& in);

// The description row: value, favourite star (32 pixels, unscaled), Login.
struct DescriptionRowInput {
    int parentWidth;
    int rowLeft;
    int margin;
    int scaleX;
    int lineHeight; // of the large font
    int lines;
    int valueLeft;
    bool loginShown;
    int loginWidth;
};
struct DescriptionRowGeometry {
    int valueWidth;
    int valueHeight;
    int rowWidth;
    int rowHeight;
    int starLeft;
    int loginLeft;
    int loginTop;
};
inline constexpr int kFavoriteStarSize = 32;
DescriptionRowGeometry LayOutDescriptionRow(const DescriptionRowInput& in);

// The notes row: never fewer than three lines.
struct NotesRowInput {
    int parentWidth;
    int margin;
    int scaleX;
    int scaleY;
    int lineHeight;
    int lines;
    int separatorHeight;
    int labelHeight;
};
struct NotesRowGeometry {
    int valueWidth;
    int valueHeight;
    int rowWidth;
    int rowHeight;
};
inline constexpr int kNotesMinimumLines = 3;
NotesRowGeometry LayOutNotesRow(const NotesRowInput& in);

// The attachment row holding a name: link, then Delete and Save.
struct AttachmentRowInput {
    int parentWidth;
    int columnWidth; // the main window's details column
    int margin;
    int linkLeft;
    int deleteWidth;
    int saveWidth;
    int separatorHeight;
    int labelHeight;
    int valueHeight;
};
struct AttachmentRowGeometry {
    int linkWidth;
    int deleteLeft;
    int saveLeft;
    int rowWidth;
    int rowHeight;
};
AttachmentRowGeometry LayOutAttachmentRow(const AttachmentRowInput& in);
