/*
 * Asks the update server for a package list in one HTTP exchange and turns the XML reply into
 * package nodes. Setup stores the query values that RequestPath later writes into the URL, so it
 * has to succeed before Fetch. Fetch reads head and body, logs both, closes the connection and
 * passes on the body of a complete 200 or 206 reply. ParsePackageList empties the staging folder,
 * then walks the items and appends the acceptable ones.
 */
#include "packagelistfetcher.h"

#include "replyheader.h"
#include "stagingfolder.h"
#include "updatecontext.h"

#include "platform/codepage.h"
#include "platform/markup.h"
#include "platform/platformsettings.h"

namespace updater {
namespace {

constexpr size_t kMaxListReply = 65535;  // the reply must fit in a 64 KiB buffer
constexpr int kListMisses = 3;

}  // namespace

bool PackageListFetcher::Setup(uint16_t softId, uint16_t unionId, uint32_t startVersion,
                               uint32_t endVersion, uint32_t language, uint64_t clientId) {
    if (endVersion < startVersion || (softId != 0 && softId != 1)) return false;
    softId_ = softId;
    unionId_ = unionId;
    start_ = startVersion;
    end_ = endVersion;
    language_ = language;
    clientId_ = clientId;
    return true;
}

std::string PackageListFetcher::RequestPath() const {
    // Values go out as signed 32-bit numbers: 4294967295 is sent as "-1", while 1000 stays "1000".
    auto s = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
    return "/GetPackages.ashx?SoftID=" + s(softId_) + "&StartVersion=" + s(start_) +
           "&EndVersion=" + s(end_) + "&Language=" + s(language_);
}

int PackageListFetcher::Fetch(UpdateContext& context, PackageList& list) {
    if (Connect(platform::PlatformSetting(platform::setting::kUpdateServer)) != 0) return -1;
    const std::string path = RequestPath();
    context.log().StepRaw("\r\n" + path);
    if (Get(path) != 0) {
        context.log().Step("\r\n发送请求失败！");
        Close();
        return -1;
    }

    std::string head, body;
    bool complete = false;
    std::optional<uint64_t> length;
    if (ReceiveHead(head, body)) {
        length = ContentLength(head);
        // The body is read only when the head gives a usable Content-Length; without one, complete
        // stays false and the fetch fails.
        complete = length && ReceiveBody(body, *length, head.size(), kMaxListReply, kListMisses);
    }
    context.log().Step("获取更新列表时接收的内容：");
    // Logged before the reply is judged, so a refused or broken one can still be looked up in the
    // step log.
    context.log().StepRaw(head + body);
    Close();

    int status = StatusCode(head);
    if (!complete || (status != 200 && status != 206) || body.empty()) return -1;

    int count = ParsePackageList(body, context.StagingFolder(), list);
    if (count < 0)
        context.log().Step("\r\n分析更新列表时出错");
    else if (count == 0)
        context.log().Step("\r\n更新包数量为零");
    else
        context.log().Step("\r\n更新包数量大于零");
    return count;
}

int ParsePackageList(std::string_view body, const std::string& folder, PackageList& list) {
    // Runs before the XML is looked at, so a body that then fails to parse has already cost the
    // old staged files.
    if (!PrepareStagingFolder(folder)) return -1;
    platform::CMarkup xml;
    xml.SetDoc(body);
    if (!xml.FindElem("Return") || !xml.IntoElem()) return -1;

    int count = 0;
    while (xml.FindElem("UpdateItem")) {
        if (!xml.FindChildElem()) continue;  // an item without child elements
        // The test above moved to the first child. Resetting lets the searches below begin at that
        // child instead of after it.
        xml.ResetChildPos();
        xml.IntoElem();
        PackageNode node;
        bool usable = false;
        // The searches run forward through the item, so they follow the order Version, FileSize,
        // Packages, Signature. A missing Version reads as empty text, which parses to 0 and fails
        // the range test.
        auto version = ParseDecimal64(xml.FindElem("Version") ? xml.GetData() : std::string());
        auto size = ParseDecimal64(xml.FindElem("FileSize") ? xml.GetData() : std::string());
        if (version && *version >= 1 && *version <= 0xFFFFFFFFll && size && *size != 0) {
            usable = true;
            node.version = static_cast<uint32_t>(*version);
            node.size = node.listedSize = static_cast<uint32_t>(*size);
            if (xml.FindElem("Packages")) {
                xml.IntoElem();
                while (xml.FindElem("Url"))
                    node.mirrors.push_back(platform::Cp936FromUtf8(xml.GetData()));
                xml.OutOfElem();
            }
            // The signature follows Packages, so readers that stop there are not disturbed.
            if (xml.FindElem("Signature")) node.signature = xml.GetData();
            if (!node.mirrors.empty()) {
                const std::string& last = node.mirrors.back();
                auto slash = last.find_last_of('/');
                node.fileName = slash == std::string::npos ? last : last.substr(slash + 1);
            }
            node.folder = folder;
        }
        // Needed for refused items too: it returns to the item level, where the loop looks for the
        // next UpdateItem.
        xml.OutOfElem();
        if (usable) {
            list.push_back(std::move(node));
            ++count;
        }
    }
    return count;
}

}  // namespace updater
