/*
 * Builds, starts and closes the engine's parts and puts them behind one set of calls that name
 * files by number. Init creates the parts and hands them pointers to each other; Run starts the
 * socket service, controller, upload and download in that order; Stop ends them in reverse, and
 * Close also unhooks and frees them. The core owns the settings, controller, router, upload and
 * download, while the service holder and file manager are shared instances reached through static
 * calls. Calls on a file turn its handle into an object through FileOf, and an unknown handle
 * gives false, zero or an empty name.
 */
#include "clientcore.h"

#include "baselog.h"
#include "clientserviceholder.h"
#include "knownfilemanager.h"
#include "notifysink.h"
#include "resourceurl.h"
#include "utility.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <set>

namespace kestrel {

CClientCore::CClientCore() {
    CBaseLog::Instance()->Open();
}

namespace {

// The cores that ran, closed at the process's exit.  Never destroyed: a core may go after it.
struct RunCores {
    std::mutex lock;
    std::set<CClientCore*> cores;
};
RunCores& Ran() {
    static RunCores* const ran = new RunCores;
    return *ran;
}

}  // namespace

// Run calls this each time; the set keeps one entry per core, and the static object is made once
// for all cores.
void CClientCore::CloseAtExit() {
    {
        std::lock_guard<std::mutex> guard(Ran().lock);
        Ran().cores.insert(this);
    }
    // A process that ends without PPClose closes the engine here: this runs before the
    // destructors of everything set up before the first start (the library's own objects and
    // those of the libraries under it), so the threads end while all they use is still there.
    static const struct Closer {
        ~Closer() {
            std::set<CClientCore*> cores;
            {
                std::lock_guard<std::mutex> guard(Ran().lock);
                // Copied so that the lock is not held while the cores close, which includes
                // joining threads.
                cores = Ran().cores;
            }
            for (CClientCore* core : cores) core->CloseIfOpen();
        }
    } closer;
    (void)closer;
}

// The core leaves the set first, so the closing at exit cannot pick up a core that is being
// destroyed. The log is released last because Close still writes to it.
CClientCore::~CClientCore() {
    {
        std::lock_guard<std::mutex> guard(Ran().lock);
        Ran().cores.erase(this);
    }
    CloseIfOpen();
    CBaseLog::ReleaseLog();
}

// Close resets all five pointers, so a second call does nothing. This lets the closing at exit and
// the destructor both call it. One pointer left by an Init that failed half-way is enough to
// close.
void CClientCore::CloseIfOpen() {
    if (download_ || upload_ || controller_ || router_ || settings_) Close();
}

// Handle 0 stands for "no file". The pointer still belongs to the manager and must not be freed by
// the caller.
CKnownFile* CClientCore::FileOf(uint32_t handle) {
    if (handle == 0) return nullptr;
    CKnownFileManager* manager = CKnownFileManager::Current();
    return manager ? manager->FromHandle(handle) : nullptr;
}

bool CClientCore::Init(const char* dataFolder, const char* hashKind) {
    const std::string folder = dataFolder ? dataFolder : "";
    // Anything other than MD4 in upper or lower case, null included, selects MD5.
    const int32_t kind = hashKind && ::strcasecmp(hashKind, "MD4") == 0 ? kHashMd4 : kHashMd5;

    CClientServiceHolder* holder = CClientServiceHolder::Instance();
    if (!holder) {
        LogPrint("client service instance null\n");
        return false;
    }
    if (!holder->Create()) {
        NotifyReport(-1, "初始化socket服务失败\n");
        return false;
    }

    // A repeated Init keeps the existing object, so the pointers other parts hold to it stay
    // valid; only its content is loaded again.
    if (!settings_) settings_ = std::make_unique<CClientConfig>();
    settings_->Load(folder);

    // Unlike the other steps, a failure here is reported but does not end Init.
    if (!CKnownFileManager::Instance()->Load(JoinPath(folder, "KnownFile.ini"), kind))
        NotifyReport(-1, "共享文件管理子模块初始化失败\n");

    if (!controller_) controller_ = std::make_unique<CClientController>();
    // The sender comes from the holder, which is why the service is created before the parts that
    // send.
    controller_->SetSender(holder->GetSender());
    if (!controller_->Init(settings_.get())) {
        NotifyReport(-1, "启动p2sp控制者失败\n");
        LogPrint("initialize client controller failed\n");
        return false;
    }

    if (!download_) download_ = std::make_unique<CClientDownload>();
    download_->SetSender(holder->GetSender());
    if (!download_->Init(settings_.get(), folder)) {
        NotifyReport(-1, "启动p2sp下载端失败\n");
        LogPrint("initialize client download manage failed\n");
        return false;
    }

    if (!upload_) upload_ = std::make_unique<CClientUpload>();
    upload_->SetSender(holder->GetSender());
    if (!upload_->Init(settings_.get())) {
        NotifyReport(-1, "启动p2sp文件上传端失败\n");
        LogPrint("initialize client upload manage\n");
        return false;
    }

    if (!router_) router_ = std::make_unique<CPeerRequestAction>();
    router_->SetController(controller_.get());
    router_->SetDownload(download_.get());
    router_->SetUpload(upload_.get());
    // Comes last, so requests reach the router only when all three of its targets are set.
    holder->SetReceiver(router_.get());

    NotifyReport(0, "p2sp 初始化完成\n");
    LogPrint("p2sp 初始化完成\n");
    return true;
}

bool CClientCore::Run(uint64_t* clientId) {
    // Comes before anything starts, so a start that fails half-way is also closed at exit.
    CloseAtExit();
    CClientServiceHolder* holder = CClientServiceHolder::Current();
    if (!holder) {
        LogPrint("Run Client failed\n");
        return false;
    }
    // The service must run before the controller, whose Run at once exchanges packages with the
    // servers.
    if (!holder->Start()) {
        LogPrint("p2sp udp 启动失败\n");
        return false;
    }
    if (!controller_) return false;
    // Blocks through registration, server list and login. *clientId is input and output: 0 asks
    // for a new id, which comes back in it.
    if (!controller_->Run(clientId)) {
        LogPrint("p2sp Controller 启动失败\n");
        return false;
    }
    if (!upload_) return false;
    if (!upload_->Start()) {
        LogPrint("p2sp Upload 启动失败\n");
        return false;
    }
    if (!download_) return false;
    if (!download_->Start()) {
        LogPrint("p2sp download 启动失败\n");
        return false;
    }
    NotifyReport(0, "p2sp 启动完成\n");
    LogPrint("p2sp 启动成功\n");
    return true;
}

// The service stops last because the controller's threads send through it until they are joined.
// Nothing is freed here.
void CClientCore::Stop() {
    if (download_) download_->Stop();
    if (upload_) upload_->Stop();
    if (controller_) controller_->Stop();
    if (CClientServiceHolder* holder = CClientServiceHolder::Current()) holder->Stop();
}

int CClientCore::Close() {
    // A host that closes without stopping must not leave threads running on what is freed here.
    Stop();
    CClientServiceHolder* holder = CClientServiceHolder::Current();
    if (holder) {
        // Unhooked before the router is freed below, so that the holder keeps no pointer to a dead
        // object.
        holder->SetReceiver(nullptr);
        holder->Close();
    }
    if (router_) {
        router_->SetController(nullptr);
        router_->SetDownload(nullptr);
        router_->SetUpload(nullptr);
        router_.reset();
    }
    if (upload_) {
        upload_->Close();
        upload_.reset();
    }
    if (download_) {
        download_->Close();
        download_.reset();
    }
    if (controller_) {
        controller_->Close();
        controller_.reset();
    }
    if (holder) {
        holder->Close();
        // Released only after upload, download and controller are gone, since they were given the
        // sender that came from it.
        CClientServiceHolder::Release();
    }
    if (CKnownFileManager* manager = CKnownFileManager::Current()) {
        // The upload and download objects, which work on the manager's files, are already gone
        // here.
        manager->ReleaseAll();
        CKnownFileManager::ReleaseInstance();
    }
    if (settings_) {
        settings_->ClearServers();
        // Freed last of the parts, because controller, upload and download were given a plain
        // pointer to it.
        settings_.reset();
    }
    NotifyReport(0, "p2sp退出\n");
    LogPrint("p2sp退出\n");
    return 0;
}

// Asks for a new id even if the settings hold one; on success the new one replaces it. 0 means
// failure or no Init yet.
uint64_t CClientCore::Register() {
    if (!controller_) return 0;
    uint64_t id = 0;
    return controller_->Register(&id) ? id : 0;
}

bool CClientCore::SetOption(int id, int value) {
    return settings_ ? settings_->SetOption(id, value) : false;
}

int CClientCore::GetOption(int id) const {
    return settings_ ? settings_->GetOption(id) : -1;
}

// Changes the value in memory only; unlike SetOption it writes nothing to stat.ini. The value
// should lie between 0 and 65535, as the cast keeps the low 16 bits: 70000 would be stored as
// 4464.
void CClientCore::SetDownloadSpeedLimit(int value) {
    if (settings_) settings_->maxDlSpeed = static_cast<uint16_t>(value);
}

void CClientCore::SetUploadSpeedLimit(int value) {
    if (settings_) settings_->maxUpSpeed = static_cast<uint16_t>(value);
}

// Finds a file by the hash in the URL and never creates one; 0 when the URL is not valid or the
// hash is not known.
uint32_t CClientCore::RediscoveryHandle(const char* url) const {
    if (!url) return 0;
    CResourceUrl resource(url);
    CKnownFileManager* manager = CKnownFileManager::Current();
    if (!resource.IsValid() || !manager) return 0;
    CKnownFile* file = manager->Find(resource.Hash());
    return file ? file->Handle() : 0;
}

// Returns the handle of a file that is already known by its hash, or creates the file and its
// task. 0 means failure.
uint32_t CClientCore::NewDownload(const char* url, const char* savePath, int startFlag) {
    CResourceUrl resource(url ? url : "");
    // A download needs a file it can check: a plain size and a full, nonzero hash.
    if (!resource.IsValid() || !resource.IsDownloadable()) {
        LogPrint("URL 格式错误的\n");
        return 0;
    }
    CKnownFileManager* manager = CKnownFileManager::Current();
    if (!manager || !download_) {
        LogPrint("获取执行对象失败\n");
        return 0;
    }
    // The hash alone decides, so savePath is not used for a known file. An existing task is run,
    // an incomplete file without one gets a new task, and a complete file just gives its handle.
    if (CKnownFile* file = manager->Find(resource.Hash())) {
        if (download_->HasTask(file)) {
            if (!download_->RunTask(file, startFlag)) {
                LogPrint("文件对象 任务对象存在 但启动现有任务失败\n");
                return 0;
            }
        } else if (file->GetStatus() != kStatusComplete) {
            if (!download_->AddTask(file, startFlag)) {
                LogPrint("文件对象存在 但启动新建任务失败\n");
                return 0;
            }
        }
        return file->Handle();
    }

    const std::string path = savePath ? savePath : "";
    LogPrint("新建共享文件 f=%s s=%d\n", path, resource.GetSize());
    auto created = manager->CreateNew(path, resource.Hash(), resource.GetSize());
    if (!created) {
        LogPrint("创建共享文件失败\n");
        return 0;
    }
    // Taken before Add, which may take the object out of created.
    CKnownFile* file = created.get();
    // A file that does not make it into a running download is taken back with everything this
    // call made for it: its section and its pre-allocated data file.
    auto discard = [manager, file]() {
        auto taken = manager->Withdraw(file);
        if (!taken) return;
        taken->Release(manager->IniPath(), true);
        remove_file(taken->GetName());
    };
    // After a failed Add, created shows who owns the file: still set, it was not taken over and is
    // removed here; null, the manager has it and discard must withdraw it.
    if (!manager->Add(created, true)) {
        if (created) {
            // The data file may still be in the making, so it is removed only after the allocation
            // has ended.
            created->WaitAllocation();
            remove_file(created->GetName());
        } else {
            discard();
        }
        LogPrint("添加共享文件失败\n");
        return 0;
    }
    if (!download_->AddTask(file, startFlag)) {
        discard();
        LogPrint("启动新任务失败\n");
        return 0;
    }
    return file->Handle();
}

// Running and complete files count as success without any action, deleted and new ones as failure.
// In other states a missing task is added first and then run.
bool CClientCore::RunDownload(uint32_t handle, int startFlag) {
    CKnownFile* file = FileOf(handle);
    if (!file) return false;
    uint8_t status = file->GetStatus();
    if (status == kStatusRunning || status == kStatusComplete) return true;
    if (status == kStatusDeleted || status == kStatusNew) return false;
    if (!download_) return false;
    if (!download_->HasTask(file) && !download_->AddTask(file, startFlag)) return false;
    return download_->RunTask(file, startFlag);
}

bool CClientCore::PauseDownload(uint32_t handle) {
    CKnownFile* file = FileOf(handle);
    if (!file || !download_) return false;
    return download_->PauseTask(file);
}

bool CClientCore::DeleteDownload(uint32_t handle, bool deleteData) {
    CKnownFile* file = FileOf(handle);
    if (!file || !download_) return false;
    // The task goes before the file it works on; if it cannot be deleted, the file stays in the
    // list.
    if (!download_->DeleteTask(file, deleteData)) return false;
    CKnownFileManager* manager = CKnownFileManager::Current();
    if (!manager) return false;
    uint8_t hash[16];
    // Copied because Remove may free the file, and with it the memory GetHash points to, while
    // still using the hash.
    std::memcpy(hash, file->GetHash(), sizeof(hash));
    return manager->Remove(hash, deleteData);
}

// Appends to out without clearing it. Status 0 selects files in every state.
void CClientCore::AllHandles(std::vector<uint32_t>& out, uint8_t status) const {
    CKnownFileManager* manager = CKnownFileManager::Current();
    if (!manager) return;
    std::vector<CKnownFile*> files;
    manager->CollectAll(files);
    for (CKnownFile* file : files)
        if (status == 0 || file->GetStatus() == status) out.push_back(file->Handle());
}

std::string CClientCore::FileName(uint32_t handle) const {
    CKnownFile* file = FileOf(handle);
    return file ? file->GetName() : std::string();
}

uint64_t CClientCore::FileSize(uint32_t handle) const {
    CKnownFile* file = FileOf(handle);
    return file ? file->GetSize() : 0;
}

// 0 also stands for an unknown handle or a missing download part, so it does not prove that the
// file is idle.
int32_t CClientCore::FileSpeed(uint32_t handle) const {
    CKnownFile* file = FileOf(handle);
    return file && download_ ? download_->GetSpeed(file) : 0;
}

uint64_t CClientCore::Downloaded(uint32_t handle) const {
    CKnownFile* file = FileOf(handle);
    return file && download_ ? download_->GetDownloaded(file) : 0;
}

uint8_t CClientCore::Status(uint32_t handle) const {
    CKnownFile* file = FileOf(handle);
    return file ? file->GetStatus() : 0;
}

// Returns the full length of the name even when the copy is cut, so a caller can ask with a null
// buffer and then provide one byte more. A 10-byte name with length 8 copies 7 bytes, puts the
// terminator at index 7 and returns 10. A null or invalid URL gives -1.
int CClientCore::ParseUrlDefaultFileName(const char* url, char* buffer, int length) {
    if (!url) return -1;
    CResourceUrl resource(url);
    if (!resource.IsValid()) return -1;
    const std::string& name = resource.GetName();
    int n = static_cast<int>(name.size());
    if (!buffer || length <= 0) return n;
    int copy = n < length ? n : length - 1;
    std::memcpy(buffer, name.data(), static_cast<size_t>(copy));
    buffer[copy] = '\0';
    return n;
}

}  // namespace kestrel
