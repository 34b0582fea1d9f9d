/*
 * Turns a parent's width and the measured text and button sizes into pixel positions for four
 * kinds of row. Each layout function reads its input struct, fills a zeroed geometry struct and
 * returns it, with no state kept between calls. The fixed parts come off the parent's width first,
 * the value or link gets what is left, clamped at 0, and anything to its right is placed from its
 * right edge.
 */
#include "records/FieldRowLayout.h"

#include <algorithm>

int FieldRowMargin(int scaleX, bool compact)
{
    return (compact ? 4 : 10) * scaleX;
}

const wchar_t* MaskCaption(bool checked)
{
    return checked ? L"Unmask" : L"Mask";
}

MaskButtonState ComputeMaskButton(bool masked, bool showAllPasswords, bool editing)
{
    // With masked and showAllPasswords both true, view mode gives an unchecked "Mask" button,
    // while an edit gives a checked "Unmask" one because editing overrides showAllPasswords.
    const bool checked = masked && (!showAllPasswords || editing);
    return {masked || editing, checked, MaskCaption(checked)};
}

FieldRowGeometry LayOutFieldRow(const FieldRowInput& in)
{
    FieldRowGeometry out{};
    const int width = in.parentWidth - in.rowLeft;
    out.separatorWidth = width;
    // A parent 400 wide with rowLeft 0, margin 10 and buttons of 50, 60 and 50 leaves 210 here and
    // 190 for the value. With valueLeft 10 the buttons start at 210, 270 and 340.
    int room = width - 3 * in.margin;
    if (in.hasButtons)
        room -= in.buttonWidths[0] + in.buttonWidths[1] + in.buttonWidths[2];
    out.valueHeight = in.lineHeight * in.lines + 8 * in.scaleY;
    // A parent narrower than the row's fixed parts leaves no room, never less.
    out.labelWidth = std::max(0, room - 2 * in.margin);
    out.valueWidth = out.labelWidth;
    out.rowWidth = in.parentWidth;
    out.rowHeight = in.separatorHeight + in.labelHeight + out.valueHeight + in.margin;
    out.buttonTop = in.margin + in.labelHeight;
    const int valueRight = in.valueLeft + out.valueWidth;
    out.buttonLefts = {valueRight + in.margin, valueRight + 2 * in.margin + in.buttonWidths[0],
                       valueRight + 3 * in.margin + in.buttonWidths[0] + in.buttonWidths[1]};
    return out;
}

DescriptionRowGeometry LayOutDescriptionRow(const DescriptionRowInput& in)
{
    DescriptionRowGeometry out{};
    const int width = in.parentWidth - in.rowLeft;
    out.valueHeight = in.lineHeight * in.lines + 8;
    out.valueWidth =
        std::max(0, in.loginShown ? width - 3 * in.margin - in.valueLeft - in.loginWidth - kFavoriteStarSize * in.scaleX
                                  : width - 2 * in.margin - in.valueLeft - kFavoriteStarSize * in.scaleX);
    out.rowWidth = in.parentWidth;
    out.rowHeight = out.valueHeight + in.margin;
    out.starLeft = in.valueLeft + out.valueWidth + in.margin;
    out.loginLeft = out.starLeft + kFavoriteStarSize + in.margin;
    out.loginTop = 5 * in.scaleX;
    return out;
}

NotesRowGeometry LayOutNotesRow(const NotesRowInput& in)
{
    NotesRowGeometry out{};
    out.valueHeight = in.lineHeight * std::max(in.lines, kNotesMinimumLines) + 8 * in.scaleY;
    out.valueWidth = std::max(0, in.parentWidth - 2 * in.margin);
    out.rowWidth = in.parentWidth;
    out.rowHeight = in.separatorHeight + in.labelHeight + out.valueHeight + 10 * in.scaleX;
    return out;
}

AttachmentRowGeometry LayOutAttachmentRow(const AttachmentRowInput& in)
{
    AttachmentRowGeometry out{};
    // At width 400, margin 10 and two buttons of 50, the link gets 400 - 120 - 20 = 260.
    out.linkWidth = std::max(0, in.parentWidth - (in.deleteWidth + 2 * in.margin + in.saveWidth) - 2 * in.margin);
    const int linkRight = in.linkLeft + out.linkWidth;
    out.deleteLeft = linkRight + in.margin;
    out.saveLeft = linkRight + 2 * in.margin + in.deleteWidth;
    out.rowWidth = in.columnWidth;
    out.rowHeight = in.separatorHeight + in.labelHeight + in.valueHeight + in.margin;
    return out;
}
