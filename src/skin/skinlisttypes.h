#pragma once

// The records of the skinned list: cell styles, the per-row record that keeps the caller's item
// data, and the item and column descriptions that the list's operations take.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Kinds of cell.
enum CellKind : uint8_t {
    kCellText = 1,      // the text, drawn with the style's DrawText flags
    kCellImage = 2,     // the skin image named by the text
    kCellProgress = 3,  // a progress bar from the text: a number followed by "%"
};

// Room a text cell leaves free on its left and on its right.
inline constexpr int kTextCellMargin = 6;

// The style of one cell, or the default style of one column.  Always copied whole.
struct tagCELLSTYLE {
    uint8_t kind = kCellText;
    uint32_t firstColour = 0;   // not used by the drawing
    uint32_t secondColour = 0;  // not used by the drawing
    uint32_t reserved = 0;
    unsigned format = 37;  // DT_CENTER | DT_VCENTER | DT_SINGLELINE
};

// The list's own record of a row (and, for the whole list, of the column defaults): the caller's
// item data and one style slot per column, null where the cell has no style of its own.
struct tagLISTITEMDATA {
    explicit tagLISTITEMDATA(size_t slotCount = 0) : styles(slotCount) {}

    uintptr_t data = 0;
    std::vector<std::unique_ptr<tagCELLSTYLE>> styles;

    int Count() const { return static_cast<int>(styles.size()); }
};

// Which fields of an LVITEM are used.
enum : unsigned {
    LVIF_TEXT = 0x1,
    LVIF_IMAGE = 0x2,
    LVIF_PARAM = 0x4,
    LVIF_STATE = 0x8,
    LVIF_INDENT = 0x10,
};

// Item states.
enum : unsigned {
    LVIS_FOCUSED = 0x1,
    LVIS_SELECTED = 0x2,
};

// One cell of a row (iSubItem 0 is the row itself).
struct LVITEM {
    unsigned mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    unsigned state = 0;
    unsigned stateMask = 0;
    QString text;
    int iImage = 0;
    intptr_t lParam = 0;
    int iIndent = 0;
};

// Column formats.
enum : int {
    LVCFMT_LEFT = 0,
    LVCFMT_RIGHT = 1,
    LVCFMT_CENTER = 2,
};

// Which fields of an LVCOLUMN are used.
enum : unsigned {
    LVCF_FMT = 0x1,
    LVCF_WIDTH = 0x2,
    LVCF_TEXT = 0x4,
    LVCF_SUBITEM = 0x8,
};

struct LVCOLUMN {
    unsigned mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    QString text;
    int iSubItem = 0;
};

// Extended list styles.
enum : unsigned {
    LVS_EX_GRIDLINES = 0x1,
    LVS_EX_FULLROWSELECT = 0x20,
};
