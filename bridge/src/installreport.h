#pragma once
// The record of the install report that SendInstallMsg sends to the platform:
//   0: u32 check value, Crc32Update of bytes 4 .. end in plain form (stays plain)
//   4: u16 the low 16 bits of the process id given by the page
//   6: the MAC text of the first network adapter, without a terminator
// Bytes 4 .. end are XORed with the scramble table from the offset of the check value.

#include <cstdint>
#include <string>
#include <string_view>

namespace bridge {

std::string BuildInstallReport(int32_t pid, std::string_view macText);

// "/service/tovisetup.aspx?" and the record, every byte as "%XX".
std::string InstallReportTarget(const std::string& record);

}  // namespace bridge
