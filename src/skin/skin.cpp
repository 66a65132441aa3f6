/*
 * Fills and serves two maps, one of decoded images and one of face markup, both keyed by name. A
 * skin description arrives as a file or as text, and both ways meet in ParseSkinDocument, which
 * reads the resources first and the faces after them. Parsing stores its results through SetImage
 * and SetFace, so the locks are taken for single entries and other threads can look up names while
 * a skin is being loaded.
 */
#include "skin.h"

#include "drawhelpers.h"
#include "platform/markup.h"
#include "skinface.h"

#include <QFile>

#include <string>

CSkinManager* g_pSkinManager = nullptr;

namespace {

// The skin file is ours and small; anything far larger is not a skin.
constexpr qint64 kMaxSkinFileBytes = 16 * 1024 * 1024;

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

// The reference is copied while the lock is held, so a removal right afterwards cannot free the
// image under the caller.
SkinImagePtr CSkinManager::FindImage(const QString& name) const {
    std::lock_guard lock(m_imageLock);
    auto it = m_images.find(name);
    return it == m_images.end() ? nullptr : it->second;
}

QString CSkinManager::GetFace(const QString& name) const {
    std::lock_guard lock(m_faceLock);
    auto it = m_faces.find(name);
    return it == m_faces.end() ? QString() : it->second;
}

void CSkinManager::SetImage(const QString& name, SkinImagePtr image) {
    // A null image leaves an earlier entry of that name in place.
    if (!image) return;
    std::lock_guard lock(m_imageLock);
    m_images[name] = std::move(image);
}

void CSkinManager::SetFace(const QString& name, const QString& text) {
    std::lock_guard lock(m_faceLock);
    m_faces[name] = text;
}

// Decoding happens before SetImage takes the lock, so a slow file does not hold up lookups.
bool CSkinManager::AddImageFile(const QString& name, const QString& path) {
    std::shared_ptr<const CSkinImage> image = LoadBitmapFromFile(path);
    if (!image) return false;
    SetImage(name, std::move(image));
    return true;
}

// Locals are destroyed in reverse order, so dropped has to be declared before the lock to outlive
// it.
bool CSkinManager::RemoveImage(const QString& name) {
    SkinImagePtr dropped;  // released after the lock, in case this was the last reference
    std::lock_guard lock(m_imageLock);
    auto it = m_images.find(name);
    if (it == m_images.end()) return false;
    dropped = std::move(it->second);
    m_images.erase(it);
    return true;
}

// The locks are taken one after the other, never together. An image that a control still holds
// lives on after its entry is gone.
void CSkinManager::Clear() {
    {
        std::lock_guard lock(m_faceLock);
        m_faces.clear();
    }
    std::lock_guard lock(m_imageLock);
    while (!m_images.empty()) m_images.erase(std::prev(m_images.end()));
}

bool CSkinManager::LoadSkinFile(const QString& path) {
    QFile file(path);
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSkinFileBytes) return false;
    const QByteArray bytes = file.readAll();
    platform::CMarkup xml;
    if (!xml.SetDocBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
        return false;
    return ParseSkinDocument(xml);
}

bool CSkinManager::ParseSkin(std::string_view text) {
    platform::CMarkup xml;
    if (!xml.SetDoc(text)) return false;
    return ParseSkinDocument(xml);
}

// Each IntoElem needs its OutOfElem, or the next search would run at the wrong level. A Faces
// element placed before Resources is not found.
bool CSkinManager::ParseSkinDocument(platform::CMarkup& xml) {
    xml.ResetPos();
    if (!xml.FindElem("Skin")) return false;
    xml.IntoElem();
    if (xml.FindElem("Resources")) {
        xml.IntoElem();
        ParseResources(xml);
        xml.OutOfElem();
    }
    // Faces come after Resources: the search goes on from there.
    if (xml.FindElem("Faces")) {
        xml.IntoElem();
        ParseFaces(xml);
        xml.OutOfElem();
    }
    xml.OutOfElem();
    return true;
}

void CSkinManager::ParseResources(platform::CMarkup& xml) {
    while (xml.FindElem()) {
        const std::string tag = xml.GetTagName();
        const QString name = Text(xml.GetAttrib("Name"));
        if (tag == "Image") {
            if (auto image = LoadBitmapFromFile(Text(xml.GetData())))
                SetImage(name, std::move(image));
        } else if (tag == "ImageEx") {
            xml.IntoElem();
            SkinImagePtr parent;
            // The parent is looked up in the map, so it has to be stored before this element is
            // reached; otherwise the element is skipped.
            if (xml.FindElem("ParentImage")) parent = FindImage(Text(xml.GetData()));
            if (parent) {
                long long left = 0, top = 0;
                long long width = parent->Width(), height = parent->Height();
                int rotate = 0;
                // Each search goes on from the last child found, hence the fixed order. Missing
                // values keep their defaults: for a parent of 100 by 20, Left 50 and Width 25
                // alone cut out 25 by 20 at (50, 0).
                if (xml.FindElem("Rotate")) rotate = static_cast<int>(FaceNumber(xml.GetData()));
                if (xml.FindElem("Left")) left = FaceNumber(xml.GetData());
                if (xml.FindElem("Top")) top = FaceNumber(xml.GetData());
                if (xml.FindElem("Width")) width = FaceNumber(xml.GetData());
                if (xml.FindElem("Height")) height = FaceNumber(xml.GetData());
                auto clone = parent->Clone(left, top, width, height);
                // Rotation follows the cut, so the rectangle is in the coordinates of the
                // unrotated parent.
                if (clone && rotate != 0) clone = clone->RotateFlip(rotate);
                if (clone) SetImage(name, std::move(clone));
            }
            xml.OutOfElem();
        } else if (tag == "ImageRes") {
            const QString resource = Text(xml.GetData());
            if (!resource.isEmpty()) {
                if (auto image = LoadBitmapFromFile(QStringLiteral(":/") + resource))
                    SetImage(name, std::move(image));
            }
        }
    }
}

void CSkinManager::ParseFaces(platform::CMarkup& xml) {
    while (xml.FindElem()) {
        if (xml.GetTagName() != "Control") continue;
        const QString name = Text(xml.GetAttrib("Name"));
        // The element's markup is stored as text and not interpreted here. A later Control of the
        // same name replaces it.
        if (!name.isEmpty()) SetFace(name, Text(xml.GetSubDoc()));
    }
}

bool InitSkinManager(const QString& path) {
    if (g_pSkinManager != nullptr) return false;
    g_pSkinManager = new CSkinManager;
    return g_pSkinManager->LoadSkinFile(path);
}

void ExitSkinManager() {
    if (g_pSkinManager == nullptr) return;
    g_pSkinManager->Clear();
    delete g_pSkinManager;
    g_pSkinManager = nullptr;
}
