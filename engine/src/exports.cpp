// The exported call interface.  Only these functions are visible outside the library.

#include "kestrel.h"

#include "p2spinterface.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The one engine the exports share, constructed during static initialisation.
kestrel::CP2SPInterface g_engine;

kestrel::CClientCore& Core() {
    return g_engine.Core();
}

}  // namespace

extern "C" {

bool PPInit(const char* dataFolder, const char* hashKind) {
    return Core().Init(dataFolder, hashKind);
}

int PPClose(void) {
    return Core().Close();
}

bool PPRun(uint64_t* clientId) {
    // A caller may pass null when it does not want the id; the local then takes it, so Run gets a
    // usable pointer either way.
    uint64_t ignored = 0;
    return Core().Run(clientId ? clientId : &ignored);
}

void PPStop(void) {
    Core().Stop();
}

PPHandle PPRediscoveryHandle(const char* url) {
    return Core().RediscoveryHandle(url);
}

uint64_t PPRegister(void) {
    return Core().Register();
}

void PPSetDownloadRetrictSpeed(int speed) {
    Core().SetDownloadSpeedLimit(speed);
}

void PPSetUploadRetrictSpeed(int speed) {
    Core().SetUploadSpeedLimit(speed);
}

void PPRegisterNotifyCallback(uint32_t, uint32_t, uint32_t) {}

bool SetOption(int id, int value) {
    return Core().SetOption(id, value);
}

int GetOption(int id) {
    return Core().GetOption(id);
}

int PPParseUrlDefaultFileName(const char* url, char* buffer, int length) {
    return kestrel::CClientCore::ParseUrlDefaultFileName(url, buffer, length);
}

PPHandle PPNewDownload(const char* url, const char* savePath, int startFlag) {
    return Core().NewDownload(url, savePath, startFlag);
}

bool PPRunDownload(PPHandle handle, int startFlag) {
    return Core().RunDownload(handle, startFlag);
}

bool PPPauseDownload(PPHandle handle) {
    return Core().PauseDownload(handle);
}

bool PPDeleteDownload(PPHandle handle, int deleteData) {
    // Only the low byte of deleteData counts: 1 and 255 mean true, 0 and 256 mean false.
    return Core().DeleteDownload(handle, (deleteData & 0xFF) != 0);
}

// Appends to the list and never resets count, so a caller that reuses a list must set count to 0
// itself. The items must be null with capacity 0, or a block from malloc or realloc, because they
// are grown with realloc; the block stays with the caller.
void PPGetAllResHandles(PPHandleList* list, uint8_t status) {
    if (!list) return;
    std::vector<uint32_t> handles;
    Core().AllHandles(handles, status);
    for (uint32_t handle : handles) {
        if (list->count == list->capacity) {
            // Doubles from 16, so the 17th handle grows the list to 32 entries.
            size_t capacity = list->capacity ? list->capacity * 2 : 16;
            void* grown = std::realloc(list->items, capacity * sizeof(PPHandle));
            // The old block is still valid when realloc fails, so the list keeps the handles added
            // so far.
            if (!grown) return;
            list->items = static_cast<PPHandle*>(grown);
            list->capacity = capacity;
        }
        list->items[list->count++] = handle;
    }
}

// The pointer holds until the same thread calls this again, for whichever handle: a caller that
// needs two names at once must copy the first.
const char* PPGetDownloadFileName(PPHandle handle) {
    // A copy per calling thread: the engine may rename the file at any moment.
    thread_local std::string name;
    name = Core().FileName(handle);
    return name.c_str();
}

uint64_t PPGetDownlaodFileSize(PPHandle handle) {
    return Core().FileSize(handle);
}

int PPGetDownloadFileSpeed(PPHandle handle) {
    return Core().FileSpeed(handle);
}

void PPGetResNum(uint32_t, uint32_t, uint32_t) {}

uint64_t PPGetDownloadedCapability(PPHandle handle) {
    return Core().Downloaded(handle);
}

uint8_t PPGetDownloadStatus(PPHandle handle) {
    return Core().Status(handle);
}

}  // extern "C"
