#pragma once

#include <QFont>
#include <QRect>

#include <span>

// Dialogs are described by tables: each control with its id, kind, text and rectangle in dialog
// units, as resource templates give them.  Dialog units are turned into pixels with fixed base
// units per template font (so a layout looks the same on every machine): x pixels = x units *
// base width / 4, y pixels = y units * base height / 8, rounded half away from zero.

enum class DialogItemKind {
    Button,
    DefButton,  // the button that Enter presses
    Edit,
    Static,
    CheckBox,
    RadioButton,
    GroupBox,
    ComboBox,
    Custom,  // an empty place that the dialog fills with its own control
};

struct DialogItem {
    int id;
    DialogItemKind kind;
    const char* text;  // UTF-8
    int x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
    int cx, cy;            // client size in dialog units
    const char* caption;   // UTF-8
    const char* fontName;  // UTF-8
    int pointSize;
    std::span<const DialogItem> items;
};

struct DialogBaseUnits {
    int x;  // average character width in pixels
    int y;  // character height in pixels
};

// The base units of a template font.  Fonts outside the table get units derived from the point
// size at 96 pixels per inch.
DialogBaseUnits BaseUnitsFor(const char* fontName, int pointSize);

// A rectangle in dialog units converted to pixels; the corners are converted one by one, so
// neighbouring controls never overlap or leave a gap through rounding.
QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy);

// The template's font, sized in pixels for 96 pixels per inch.
QFont TemplateFont(const DialogTemplate& tpl);
