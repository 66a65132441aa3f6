/*
 * Turns the text of a named face into values that controls can use. OpenSkinFace must succeed
 * first, as it leaves the markup positioned where the key readers start; the converters then map
 * key text to numbers, colours, formats and images. Faces and images both come from the global
 * skin manager, and without one opening fails and images are null.
 */
#include "skinface.h"

#include "drawhelpers.h"
#include "platform/markup.h"
#include "platform/numberparse.h"
#include "skin.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

bool OpenSkinFace(const QString& name, std::string_view type, platform::CMarkup& xml) {
    if (g_pSkinManager == nullptr) return false;
    const QByteArray text = g_pSkinManager->GetFace(name).toUtf8();
    if (text.isEmpty()) return false;
    if (!xml.SetDoc(std::string_view(text.constData(), static_cast<size_t>(text.size()))))
        return false;
    if (!xml.FindElem("Control") || xml.GetAttrib("Type") != type) return false;
    return xml.IntoElem();
}

int FaceNumber(const std::string& text) {
    return platform::ParseInteger<int32_t>(text, {.base = 0}).value_or(0);
}

unsigned FaceCaptionFormat(const std::string& text, unsigned current) {
    // Top carries no vertical flag, because DrawText aligns to the top when neither DT_VCENTER nor
    // DT_BOTTOM is given.
    if (text == "Top") return DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    if (text == "Bottom") return DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS;
    if (text == "Left") return DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    if (text == "Right") return DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    return current;
}

QColor ColorFromColorRef(uint32_t colorRef) {
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

SkinImagePtr FaceImage(const std::string& text) {
    if (g_pSkinManager == nullptr) return nullptr;
    return g_pSkinManager->FindImage(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

FaceKey FaceImageKey(const char* name, SkinImagePtr& member) {
    // The lambda holds a reference, so member must outlive the returned key.
    return {name, [&member](const std::string& value) { member = FaceImage(value); }};
}

void ReadFaceKeys(platform::CMarkup& xml, std::initializer_list<FaceKey> keys) {
    // A key that occurs twice in the face is applied twice, so for a plain value the last one
    // wins.
    while (xml.FindElem()) {
        const std::string key = xml.GetTagName();
        const std::string value = xml.GetData();
        for (const FaceKey& entry : keys)
            if (key == entry.name) entry.apply(value);
    }
}
