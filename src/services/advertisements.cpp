/*
 * Turns the service's advertisement reply into a list of links and local picture paths for the
 * main window. DownloadAd starts a one-shot thread whose body is DownloadAdvertisements. That
 * function asks the service thread for the reply, takes the text out of the XML, splits it into
 * lines, fetches the pictures one after another and then sends the finished list. The message
 * carries a pointer to a local list of that run, so a receiver must copy what it wants to keep.
 */
#include "services/advertisements.h"

#include "common/asynthread.h"
#include "common/debuglog.h"
#include "common/httpget.h"
#include "platform/codepage.h"
#include "platform/markup.h"
#include "services/commonthread.h"
#include "services/imagefiles.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"

namespace {

constexpr int kAdPictureTimeoutMs = 1000;
constexpr uint32_t kPictureAdvertisements = 1;

}  // namespace

std::optional<std::string> AdContentOfXml(const std::string& xml) {
    platform::CMarkup doc;
    doc.SetDoc(platform::Utf8FromCp936(xml));
    doc.ResetPos();
    if (!doc.FindElem("AdInfo")) return std::nullopt;
    doc.IntoElem();
    std::string content;
    while (doc.FindElem()) {
        // Each match overwrites the one before. An AdInfo without AdContent gives an empty text,
        // not nullopt, and that parses to no lines.
        if (doc.GetTagName() == "AdContent") content = doc.GetData();
    }
    return platform::Cp936FromUtf8(content);
}

std::vector<AdLine> ParseAdContent(const std::string& content) {
    std::vector<AdLine> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? content.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 4, "PIC:") != 0) continue;
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;  // no link: not an advertisement
        // The prefix holds no bar, so bar is at least 4 and bar - 4 cannot wrap. For "PIC:u|k" bar
        // is 5, which gives the URL "u" and the link "k".
        lines.push_back({line.substr(4, bar - 4), line.substr(bar + 1)});
    }
    return lines;
}

AdItemList DownloadAdvertisements(CCommonThread& thread, const WebSettings& settings) {
    WriteDebugLog("CCommonThread::OnDownloadAd");
    AdItemList items;
    uint32_t kind = 0;
    std::string text;
    if (thread.GetAd(kind, text)) {
        WriteDebugLog("CCommonThread::GetAd Success");
        auto content = AdContentOfXml(text);
        if (content && kind == kPictureAdvertisements) {
            for (const AdLine& line : ParseAdContent(*content)) {
                auto name = ImageFileNameOfUrl(line.pictureUrl);
                if (!name) continue;  // a URL without a file name has no picture to keep
                // The item keeps this relative path; only the download uses the path joined to the
                // program folder.
                const std::string file = std::string(kImageFolder) + *name;
                HttpGetFile(platform::Utf16FromCp936(line.pictureUrl),
                            platform::Utf16FromCp936(InProgramFolder(settings.programFolder, file)),
                            kAdPictureTimeoutMs);
                items.push_back(
                    {platform::Utf16FromCp936(line.link), platform::Utf16FromCp936(file)});
            }
            if (!items.empty() && settings.mainWindow) {
                settings.mainWindow->Send(WM_AD_UPDATED, 1, reinterpret_cast<intptr_t>(&items));
            }
        }
    }
    WriteDebugLog("CCommonThread::GetAd Finish");
    return items;
}

bool DownloadAd(CCommonThread& thread, const WebSettings& settings) {
    // The settings are captured by copy because the caller's reference may be gone when the thread
    // runs. The service thread goes by pointer and must outlive the run.
    auto run = [settings](CCommonThread* owner, uint32_t, CBuffer*) {
        DownloadAdvertisements(*owner, settings);
    };
    return CAsynThread::Start(&thread, run, 0, nullptr) != nullptr;
}
