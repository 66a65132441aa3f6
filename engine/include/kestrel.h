/* kestrel: the download engine's exported call interface.
 *
 * Texts in and out are narrow, NUL-ended, in the system code page (CP936); texts passed in stay
 * the caller's.  A download is known by its file handle, a 32-bit id that the engine hands out
 * (0 means none).  A handle is valid until its download is deleted or the engine is closed, and
 * is never handed out again within the run, so an old handle gets the neutral answer (0, false,
 * an empty text).  The engine never calls back: the host polls.  Every call is made from one
 * thread of the host. */
#ifndef KESTREL_H
#define KESTREL_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(KESTREL_BUILD)
#define KESTREL_API __attribute__((visibility("default")))
#else
#define KESTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t PPHandle;

/* A growable list of handles owned by the caller.  The engine appends with realloc(); the caller
 * frees `items` with free(). */
typedef struct PPHandleList {
    PPHandle* items;
    size_t count;
    size_t capacity;
} PPHandleList;

KESTREL_API bool PPInit(const char* dataFolder, const char* hashKind);
KESTREL_API int PPClose(void);
KESTREL_API bool PPRun(uint64_t* clientId);
KESTREL_API void PPStop(void);
KESTREL_API PPHandle PPRediscoveryHandle(const char* url);
KESTREL_API uint64_t PPRegister(void);
KESTREL_API void PPSetDownloadRetrictSpeed(int speed);
KESTREL_API void PPSetUploadRetrictSpeed(int speed);
KESTREL_API void PPRegisterNotifyCallback(uint32_t a, uint32_t b, uint32_t c);
KESTREL_API bool SetOption(int id, int value);
KESTREL_API int GetOption(int id);
KESTREL_API int PPParseUrlDefaultFileName(const char* url, char* buffer, int length);
KESTREL_API PPHandle PPNewDownload(const char* url, const char* savePath, int startFlag);
KESTREL_API bool PPRunDownload(PPHandle handle, int startFlag);
KESTREL_API bool PPPauseDownload(PPHandle handle);
KESTREL_API bool PPDeleteDownload(PPHandle handle, int deleteData);
KESTREL_API void PPGetAllResHandles(PPHandleList* list, uint8_t status);
/* The text stays valid until the calling thread asks for another name. */
KESTREL_API const char* PPGetDownloadFileName(PPHandle handle);
KESTREL_API uint64_t PPGetDownlaodFileSize(PPHandle handle);
KESTREL_API int PPGetDownloadFileSpeed(PPHandle handle);
KESTREL_API void PPGetResNum(uint32_t a, uint32_t b, uint32_t c);
KESTREL_API uint64_t PPGetDownloadedCapability(PPHandle handle);
KESTREL_API uint8_t PPGetDownloadStatus(PPHandle handle);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_H */
