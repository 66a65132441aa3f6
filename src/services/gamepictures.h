#pragma once
// A game's pictures (head picture, icon, small head picture), fetched from the URLs of its
// record into data/img/ on the caller's thread.

#include "services/gameinfo.h"

#include <string>

enum GamePictureFlags : int {
    kPictureHead = 1,       // HeadPic -> data/img/<id>.hp.<ext>, HeadPicFile
    kPictureSmallHead = 2,  // SmallHeadPic -> data/img/<id>.shp.<ext>, SmallHeadPicFile
    kPictureIcon = 4,       // Icon -> data/img/<id>.ic.<ext>, IconFile
};

inline constexpr int kPictureTimeoutMs = 1000;

// Fetches the pictures the flags select, in the order head, icon, small head; each one fetched
// sets its file field to the local name ("data/img/..."), a failed one leaves the field as it
// was.  The program folder holds data/img/.
void DownloadGameImages(GAMEINFO& record, int flags, const std::string& programFolder);
