/*
 * Downloads a game's pictures one after another, each under a local name built from the game id, a
 * kind and the URL's extension, and notes that name in the record only when the fetch worked.
 */
#include "services/gamepictures.h"

#include "common/httpget.h"
#include "platform/codepage.h"
#include "services/imagefiles.h"

namespace {

void FetchPicture(int32_t gameId, const char* kind, const std::u16string& url,
                  std::u16string& fileField, const std::string& programFolder) {
    const std::string ext = ImageExtensionOfUrl(platform::Cp936FromUtf16(url));
    // Id 7, kind "hp" and a URL ending in ".png" give "data/img/7.hp.png"; the record keeps this
    // relative name, and the program folder is added for the fetch alone.
    const std::string file =
        std::string(kImageFolder) + std::to_string(gameId) + "." + kind + "." + ext;
    if (HttpGetFile(url, platform::Utf16FromCp936(InProgramFolder(programFolder, file)),
                    kPictureTimeoutMs)) {
        fileField = platform::Utf16FromCp936(file);
    }
}

}  // namespace

void DownloadGameImages(GAMEINFO& record, int flags, const std::string& programFolder) {
    if (flags & kPictureHead)
        FetchPicture(record.GameID, "hp", record.HeadPic, record.HeadPicFile, programFolder);
    if (flags & kPictureIcon)
        FetchPicture(record.GameID, "ic", record.Icon, record.IconFile, programFolder);
    if (flags & kPictureSmallHead) {
        FetchPicture(record.GameID, "shp", record.SmallHeadPic, record.SmallHeadPicFile,
                     programFolder);
    }
}
