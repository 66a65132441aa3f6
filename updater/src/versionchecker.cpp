/*
 * Fetches the latest version number over HTTP and compares it with the caller's. Setup stores the
 * ids and the current version, Query sends the request built by RequestPath and keeps what
 * ParseVersion finds, and Compare reads both numbers. Compare is meaningful only after Query
 * returned true: a failed query leaves latest_ at 0, so a nonzero current version would look
 * newer.
 */
#include "versionchecker.h"

#include "replyheader.h"
#include "statustexts.h"
#include "updatecontext.h"

#include "platform/markup.h"
#include "platform/platformsettings.h"

namespace updater {
namespace {

// The whole reply, head and body, must fit in this many bytes.
constexpr size_t kMaxVersionReply = 1024;

}  // namespace

void VersionChecker::Setup(uint16_t softId, uint16_t unionId, uint32_t currentVersion,
                           uint64_t clientId, uint32_t language) {
    softId_ = softId;
    unionId_ = unionId;
    current_ = currentVersion;
    clientId_ = clientId;
    language_ = language;
}

std::string VersionChecker::RequestPath() const {
    return "/GetVersion.ashx?SoftID=" + std::to_string(softId_) +
           "&UnionID=" + std::to_string(unionId_) + "&ClientID=" + std::to_string(clientId_);
}

uint32_t VersionChecker::ParseVersion(const std::string& body) {
    platform::CMarkup xml;
    xml.SetDoc(body);
    if (!xml.FindElem("Return") || !xml.IntoElem() || !xml.FindElem("Version")) return 0;
    auto value = ParseDecimal64(xml.GetData());
    if (!value || *value <= 0) return 0;
    // The cast can itself give 0: 4294967296 passes the check above but becomes 0, which Query
    // reports as failure, while 4294967297 becomes 1.
    return static_cast<uint32_t>(*value);
}

int VersionChecker::Compare() const {
    if (current_ < latest_) return 1;
    if (current_ == latest_) return 0;
    return kOlder;
}

bool VersionChecker::Query(UpdateContext& context) {
    // A failed query must not leave the answer of an earlier one behind.
    latest_ = 0;
    context.Status(kCheckingVersion, 9);
    if (Connect(platform::PlatformSetting(platform::setting::kUpdateServer)) != 0) return false;

    const std::string path = RequestPath();
    context.Status(10);
    context.log().Step("\r\n获取最新版本时发送的请求内容为：\r\n");
    context.log().StepRaw(path);
    if (Get(path) != 0) {
        Close();
        return false;
    }

    context.Status(11);
    // The head first, then the body: a server may send them in separate blocks.
    std::string head, body;
    bool complete = false;
    if (ReceiveHead(head, body)) {
        // The head's size is passed along because the limit covers head and body together.
        complete =
            ReceiveBody(body, ContentLength(head).value_or(0), head.size(), kMaxVersionReply, 1);
    }
    // An incomplete or non-200 reply is logged too, before it is rejected below.
    if (!head.empty()) {
        context.log().Step("\r\n接收最新版本消息：\r\n");
        context.log().StepRaw(head + body);
        Close();
        context.Status(13);
        if (!complete || !StatusTextIs200(head) || body.empty()) return false;
        context.Status(14);
        latest_ = ParseVersion(body);
    }
    context.Status(15);
    // Needed when no head arrived; otherwise the connection was already closed above.
    Close();
    return latest_ != 0;
}

}  // namespace updater
