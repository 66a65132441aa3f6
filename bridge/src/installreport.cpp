/*
 * Packs a process id and a MAC text into a scrambled record behind a plain check value, then turns
 * that record into a percent-escaped request target.
 */
#include "installreport.h"

#include "common/checksum.h"
#include "common/textutil.h"
#include "platform/byteorder.h"

namespace bridge {

std::string BuildInstallReport(int32_t pid, std::string_view macText) {
    std::string record(4, '\0');
    platform::AppendLe(record, static_cast<uint16_t>(pid));
    record += macText;
    // Computed before the XOR below, which changes the same bytes in place.
    const uint32_t check = Crc32Update(record.data() + 4, record.size() - 4);
    XorWithTable(check, record.data() + 4, record.size() - 4);
    platform::PutLe(record.data(), check);
    return record;
}

std::string InstallReportTarget(const std::string& record) {
    return "/service/tovisetup.aspx?" + PercentEscapeBytes(record.data(), record.size());
}

}  // namespace bridge
