#pragma once
// Installing a finished download: the request the main window hands to the service thread, the
// context of one installation and the progress callback that drives its task strip and asks the
// user about extraction errors.  CCommonThread::InstallGame and OnInstallGame (installation.cpp)
// run the installation on a one-shot thread; CGameLibrary::InstallGame unpacks and records it.

#include "common/buffer.h"

#include <cstdint>
#include <string>

class IDialogPort;
class ITaskStripPort;

// Texts are in the system code page.
struct InstallRequest {
    int32_t gameId = 0;
    std::string gameName;
    std::string archivePath;  // the downloaded package
    std::string installFolder;
    int32_t progressStrip = 0;  // the task strip's handle, 0 = none
    int32_t points = 0;         // what the game costs (NeedPoint), 0 = free
};

// A buffer (count 1) holding the packed request, or null when memory runs out.
CBuffer* PackInstallRequest(const InstallRequest& request);
InstallRequest UnpackInstallRequest(const CBuffer& buffer);

// One installation, handed to the extraction and back to InstallProgress as its context.  Used by
// the installing thread only.
struct INSTALL_CONTEXT {
    const char* gameName = nullptr;  // system code page
    const char* archivePath = nullptr;
    uint64_t archiveSize = 0;   // bytes of the archive file
    int32_t progressStrip = 0;  // 0 = none
    uint64_t bytesDone = 0;     // packed bytes of the entries finished so far
    int lastPercent = -1;       // the last percent posted
    ITaskStripPort* strips = nullptr;
    IDialogPort* dialogs = nullptr;
};

// The percent shown after `bytesDone` of `archiveSize`: rounded up, 100 for an empty archive and
// never above 100 (an entry extracted again counts again).
int InstallPercent(uint64_t bytesDone, uint64_t archiveSize);

// The error text of an extraction code, as the error questions show it.
std::u16string InstallErrorText(int code);

// The extraction's progress callback (see extractionport.h): texts and percents to the strip,
// and on an entry error a question whose answer it returns (1 stop, 0 or 3 skip, 2 again).
int InstallProgress(int message, void* context, void* record);
