#include "installreport.h"

#include "common/checksum.h"
#include "common/textutil.h"

namespace bridge {

std::string BuildInstallReport(int32_t pid, std::string_view macText) {
    std::string record(4, '\0');
    const auto low = static_cast<uint16_t>(pid);
    record += static_cast<char>(low & 0xFF);
    record += static_cast<char>(low >> 8);
    record += macText;
    const uint32_t check = Crc32Update(record.data() + 4, record.size() - 4);
    XorWithTable(check, record.data() + 4, record.size() - 4);
    for (int i = 0; i < 4; ++i)
        record[static_cast<size_t>(i)] = static_cast<char>(check >> (8 * i));
    return record;
}

std::string InstallReportTarget(const std::string& record) {
    return "/service/tovisetup.aspx?" + PercentEscapeBytes(record.data(), record.size());
}

}  // namespace bridge
