#pragma once

// The skin: one process-wide manager of named images and faces, read from the skin description
// file at start-up.
//
// The file (UTF-8 unless its declaration names another encoding):
//   <Skin>
//     <Resources>
//       <Image Name="x">path of an image file</Image>
//       <ImageEx Name="y"><ParentImage>x</ParentImage><Rotate>0..7</Rotate>
//                <Left/><Top/><Width/><Height/></ImageEx>   (children in this order)
//       <ImageRes Name="z">name of a compiled-in resource (":/" + name)</ImageRes>
//     </Resources>
//     <Faces>
//       <Control Name="GeneralButton" Type="Button"> ...keys... </Control>
//     </Faces>
//   </Skin>
// Numbers are read like strtol with base 0; colours are 0x00BBGGRR values.

#include "skinimage.h"

#include <QString>

#include <map>
#include <mutex>
#include <string_view>

namespace platform {
class CMarkup;
}

// Images are shared and immutable: FindImage hands out a reference that keeps the image alive for
// as long as a control draws it, even after the manager replaced or removed it.  Each map has its
// own lock, held for one operation; any thread may call any method.
class CSkinManager {
public:
    // The image stored under name, or null.
    SkinImagePtr FindImage(const QString& name) const;
    // A copy of the face markup stored under name (a Control element), or an empty string.
    QString GetFace(const QString& name) const;

    // Stores the image under name, replacing the entry of an earlier image of that name.  A null
    // image is not stored.
    void SetImage(const QString& name, SkinImagePtr image);
    void SetFace(const QString& name, const QString& text);

    // Loads an image file and stores it under name; false when it cannot be decoded.
    bool AddImageFile(const QString& name, const QString& path);
    // Drops the entry; false when there is none.
    bool RemoveImage(const QString& name);
    // Empties the face map, then the image map.
    void Clear();

    // Reads the skin description file; false when it cannot be read or is not a skin.
    bool LoadSkinFile(const QString& path);
    // Adds the images and faces of a skin description (UTF-8 text) to the maps.  True when the
    // root Skin element was found, whatever its children held.
    bool ParseSkin(std::string_view text);

private:
    bool ParseSkinDocument(platform::CMarkup& xml);
    void ParseResources(platform::CMarkup& xml);
    void ParseFaces(platform::CMarkup& xml);

    mutable std::mutex m_imageLock;  // guards m_images
    std::map<QString, SkinImagePtr> m_images;
    mutable std::mutex m_faceLock;  // guards m_faces
    std::map<QString, QString> m_faces;
};

// The manager, null before InitSkinManager and after ExitSkinManager.
extern CSkinManager* g_pSkinManager;

// Creates the manager and loads the skin file into it.  False when a manager already exists (it
// is left alone) or the file cannot be loaded (the manager stays, empty or partly filled).
bool InitSkinManager(const QString& path);
// Clears and deletes the manager.  Nothing when there is none.
void ExitSkinManager();
