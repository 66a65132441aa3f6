#pragma once

// Reading a face: the markup of one Control element that the skin manager keeps by name.  A
// control asks for its face by name, checks that the face is meant for its kind (the Type
// attribute) and reads the keys, its children.

#include "skinimage.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {
class CMarkup;
}

// Loads face `name` into xml and checks its Type.  True with xml positioned inside the Control
// element, before its first key; false when the face is missing, malformed or of another kind.
bool OpenSkinFace(const QString& name, std::string_view type, platform::CMarkup& xml);

// A number key: read like strtol with base 0 ("0x" hexadecimal, a leading 0 octal, otherwise
// decimal; leading blanks and a sign allowed), limited to 32 bits; text that is not a number
// gives 0.
int FaceNumber(const std::string& text);

// A colour stored as 0x00BBGGRR.
QColor ColorFromColorRef(uint32_t colorRef);
inline QColor FaceColor(const std::string& text) {
    return ColorFromColorRef(static_cast<uint32_t>(FaceNumber(text)));
}

// The text format a CaptionAlign key names ("Top", "Bottom", "Left", "Right", each on one line
// with an ellipsis); `current` for any other value.
unsigned FaceCaptionFormat(const std::string& text, unsigned current);

// An image key: the skin image of that name, or null.
SkinImagePtr FaceImage(const std::string& text);

// One key of a face and what its value sets on the control that reads the face.
struct FaceKey {
    const char* name;
    std::function<void(const std::string& value)> apply;
};

// A key whose value names an image, stored into member.
FaceKey FaceImageKey(const char* name, SkinImagePtr& member);

// A key whose value names the face of a child control (a button), handed to its SetSkin.
template <class Control>
FaceKey FaceSkinKey(const char* name, Control* control) {
    return {name, [control](const std::string& value) {
                control->SetSkin(QString::fromStdString(value));
            }};
}

// Reads the keys of a face opened by OpenSkinFace in their order; each key is applied by every
// entry of its name, keys without one are left alone.
void ReadFaceKeys(platform::CMarkup& xml, std::initializer_list<FaceKey> keys);
