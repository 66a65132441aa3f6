/*
 * Fetches the listed packages one by one and cuts the list down to those that arrived and passed
 * the signature check. DownloadAll calls SetupPackage and then DownloadPackage for each node; the
 * latter picks mirrors until one delivers or none is left. ReceivePackage moves the bytes from
 * client_ to file_ through WriteBlock, which also advances the counters and reports progress. Its
 * Outcome decides whether another mirror is tried. node_ points into the caller's list, so the
 * list must stay in place while a download runs.
 */
#include "packagedownloader.h"

#include "packagesignature.h"
#include "replyheader.h"
#include "statustexts.h"
#include "updatecontext.h"

#include "platform/fileio.h"
#include "platform/platformsettings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace updater {
namespace {

constexpr int kBlockSize = 32768;
constexpr int kToleratedMisses = 2;

bool IsAcceptedStatus(int status) {
    return status == 200 || status == 206;
}

}  // namespace

PackageDownloader::PackageDownloader(UpdateContext& context) : context_(context) {}

bool PackageDownloader::DownloadAll(PackageList& list) {
    // The installer unpacks in list order, so ascending versions put a newer package after an
    // older one.
    std::stable_sort(list.begin(), list.end(), [](const PackageNode& a, const PackageNode& b) {
        return a.version < b.version;
    });
    int64_t total = 0;
    for (const auto& node : list) total += node.size;
    const int count = static_cast<int>(list.size());
    // Integer division: 3 packages give a step of 20 and the statuses 44, 64 and 84; 7 give a step
    // of 8 and end at 80.
    const int step = count == 0 ? 60 : 60 / count;
    int percent = 24;
    int64_t done = 0;
    size_t downloaded = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!SetupPackage(&list[i], done, total, static_cast<int>(i) + 1, count)) break;
        percent += step;
        context_.Status(kDownloading, percent);
        if (!DownloadPackage()) break;
        // Read after the download, because a full answer may have lowered the size.
        done += list[i].size;
        downloaded = i + 1;
    }
    // The failed package and the ones after it wait for a later run.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(downloaded), list.end());
    // The node belongs to the caller's list, which may change once this returns.
    node_ = nullptr;
    return !list.empty();
}

bool PackageDownloader::SetupPackage(PackageNode* node, int64_t done, int64_t total, int index,
                                     int count) {
    if (!node || done < 0 || total < 1) return false;
    // The name comes from the server: it must name a file inside the staging folder.
    const std::string& name = node->fileName;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    node_ = node;
    index_ = index;
    count_ = count;
    // An index left from the previous package would erase an untried mirror of this one.
    lastMirror_.reset();
    total_ = total;
    doneBefore_ = done;
    received_ = 0;
    // Set after the counters, so when a first download starts, GetProgress does not report it
    // before they are filled.
    active_ = true;
    return true;
}

bool PackageDownloader::DownloadPackage() {
    if (!node_) return false;
    std::vector<std::string>& mirrors = node_->mirrors;
    for (;;) {
        // The mirror of the previous round has failed. Removing it from the node's list means that
        // each entry is tried at most once and that the loop comes to an end.
        if (lastMirror_) {
            mirrors.erase(mirrors.begin() + static_cast<std::ptrdiff_t>(*lastMirror_));
            lastMirror_.reset();
        }
        if (mirrors.empty()) return false;
        const size_t pick = context_.Random() % mirrors.size();
        lastMirror_ = pick;
        const std::string url = mirrors[pick];
        // Splits the URL at the first slash behind the double slash: "//h:81/d/f" gives the host
        // "h:81" and the path "/d/f". An entry lacking either mark ends the package, not just this
        // mirror.
        const size_t hostStart = url.find("//");
        const size_t pathStart =
            hostStart == std::string::npos ? hostStart : url.find('/', hostStart + 2);
        if (pathStart == std::string::npos) return false;
        const std::string host = url.substr(hostStart + 2, pathStart - hostStart - 2);
        const std::string path = url.substr(pathStart);

        if (client_.Connect(host) != 0) continue;
        context_.log().Step("\r\n发送的请求内容为：");
        context_.log().StepRaw(path);
        if (client_.Get(path) != 0) {
            context_.log().Step("\r\n发送请求失败");
            client_.Close();
            continue;
        }
        meter_.Reset();
        Outcome outcome = ReceivePackage(host, path);
        client_.Close();
        if (outcome == Outcome::kDone) {
            // Checked against listedSize, not size, since the server's answer may have lowered
            // size.
            if (VerifyPackageFile(
                    node_->Path(), node_->version, node_->listedSize, node_->signature,
                    platform::PlatformSetting(platform::setting::kUpdateSigningKey))) {
                context_.log().Step("\r\n下载更新包成功");
                return true;
            }
            context_.log().Step("\r\n更新包签名无效");
        } else {
            context_.log().Step("\r\n接收数据失败");
        }
        // Nothing unverified stays in the staging folder.
        platform::RemoveFile(node_->Path());
        // Tested after the file is removed, so both kinds of failure leave nothing behind; only a
        // mirror failure goes round again.
        if (outcome == Outcome::kPackageFailed) return false;
    }
}

PackageDownloader::Outcome PackageDownloader::ReceivePackage(const std::string& host,
                                                             const std::string& path) {
    received_ = 0;
    node_->received = 0;
    if (!file_.Open(node_->Path())) return Outcome::kMirrorFailed;

    // The head may come in blocks of its own, before any body byte.
    std::string head, body;
    if (!client_.ReceiveHead(head, body) || !IsAcceptedStatus(StatusCode(head))) {
        file_.Close();
        return Outcome::kMirrorFailed;
    }
    // Without a length the reply is refused, and the next mirror gets its turn.
    auto length = ContentLength(head);
    if (!length) {
        file_.Close();
        return Outcome::kMirrorFailed;
    }
    // A full answer names the size; it can only lower the listed one, so a server cannot make
    // the client write more than the list announced.
    if (StatusCode(head) == 200)
        node_->size = static_cast<uint32_t>(std::min<uint64_t>(*length, node_->listedSize));
    context_.log().Step("接收包数据的头部消息：");
    context_.log().StepRaw(head);

    // Body bytes that arrived together with the head come first in the file, so they are written
    // before the next receive.
    bool ok = WriteBlock(body.data(), body.size());
    std::vector<char> block(kBlockSize);
    int misses = 0;
    std::optional<uint32_t> lastResumeAt;
    while (ok && node_->received < node_->size) {
        int n = client_.Receive(block.data(), kBlockSize);
        if (n > 0) {
            ok = WriteBlock(block.data(), static_cast<size_t>(n));
            continue;
        }
        if (n < 0) break;
        // The first two empty receives are waited out; the third leads to a resume. The count is
        // not reset, so from then on each empty receive resumes at once.
        if (++misses <= kToleratedMisses) continue;

        // Resume from the first missing byte.  A resume that brought nothing since the last one
        // ends the attempt rather than asking forever.
        if (lastResumeAt == node_->received) break;
        lastResumeAt = node_->received;
        // Connect closes the stalled connection first. If the same host cannot be reached again or
        // does not take the request, the whole package is given up without trying other mirrors.
        if (client_.Connect(host) != 0) {
            file_.Close();
            return Outcome::kPackageFailed;
        }
        // With 400 of 1000 bytes received, this asks for bytes 400 to 999.
        if (client_.Get(path, node_->received, static_cast<int64_t>(node_->size) - 1) != 0) {
            client_.Close();
            file_.Close();
            return Outcome::kPackageFailed;
        }
        if (!client_.ReceiveHead(head, body) || !IsAcceptedStatus(StatusCode(head)) ||
            !ContentLength(head))
            break;
        if (StatusCode(head) == 200) {
            // The server ignored the range and sends the whole file: start it again.
            if (!file_.Restart()) break;
            // The counters must go back together with the file, otherwise the end of the new copy
            // would be taken for surplus and dropped.
            node_->received = 0;
            received_ = 0;
        }
        ok = WriteBlock(body.data(), body.size());
    }
    file_.Close();
    // A break out of the loop leaves received below size, so it ends as a mirror failure here.
    return ok && node_->received == node_->size ? Outcome::kDone : Outcome::kMirrorFailed;
}

bool PackageDownloader::WriteBlock(const char* data, size_t length) {
    // With 90 of 100 bytes received, a block of 32 is cut to 10. The cut keeps received from
    // passing size, on which this unsigned subtraction relies.
    const size_t room = node_->size - node_->received;
    const size_t n = std::min(length, room);
    if (n == 0) return true;
    if (file_.Write(data, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) return false;
    node_->received += static_cast<uint32_t>(n);
    // node_ is used by the downloading thread alone; this atomic copy is what GetProgress reads
    // from another thread.
    received_ = node_->received;
    meter_.Add(static_cast<int64_t>(n));
    SendProgress();
    return true;
}

void PackageDownloader::SendProgress() {
    const int speed = static_cast<int>(meter_.Rate());
    const int size = static_cast<int>(node_->size);
    const int received = static_cast<int>(node_->received);
    const int total = static_cast<int>(total_);
    // Bytes of the finished packages plus those of the current one, so the overall figure runs on
    // from package to package.
    const int done = static_cast<int>(doneBefore_ + node_->received);
    context_.Progress(node_->fileName, speed, size, received, total, done);
    if (!context_.HasEventCallback()) return;
    tagUpdateDownloadInfo info{};
    info.speed = speed;
    info.packageSize = size;
    info.packageReceived = received;
    info.totalSize = total;
    info.totalReceived = done;
    info.packageIndex = index_;
    info.packageCount = count_;
    info.packageVersion = node_->version;
    // info starts zeroed and its last byte is left alone, so a name that is too long is cut but
    // still terminated.
    std::strncpy(info.fileName, node_->fileName.c_str(), sizeof info.fileName - 1);
    context_.RaiseEvent(UPDATE_EVENT_DOWNLOAD, &info);
}

bool PackageDownloader::GetProgress(int& total, int& done, int& speed) const {
    if (!active_) {
        total = done = speed = 0;
        return false;
    }
    total = static_cast<int>(total_);
    done = static_cast<int>(doneBefore_ + received_);
    speed = static_cast<int>(meter_.Rate());
    return true;
}

void PackageDownloader::Reset() {
    // Cleared first, so a GetProgress call that starts afterwards gives zeros and not half-cleared
    // counters.
    active_ = false;
    total_ = 0;
    doneBefore_ = 0;
    received_ = 0;
    node_ = nullptr;
}

}  // namespace updater
