/*
 * Gathers disk models and network hardware addresses from a sysfs tree and reduces them to a
 * 16-byte MD5 digest. Compute reads the facts afresh on each call and passes them to Digest, which
 * hashes the identity text first and the adapter bytes after it. Digest and its two helpers use
 * nothing but the facts, so equal facts give equal codes. Order counts as much as content, which
 * is why directory entries are sorted before use.
 */
#include "pcidentificationcode.h"

#include "md5.h"

#include "platform/numberparse.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs file, trailing blanks cut; false when the file is missing.
bool ReadLine(const fs::path& path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, out);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return true;
}

// A missing file, an empty line and text that is not wholly a number all give the fallback, so the
// caller's choice of it decides how an unreadable entry is treated.
long ReadNumber(const fs::path& path, long fallback) {
    std::string text;
    if (!ReadLine(path, text) || text.empty()) return fallback;
    return platform::ParseInteger<int64_t>(text, {.wholeText = true}).value_or(fallback);
}

// "00:11:22:33:44:55" into bytes; false on anything else.
bool ParseHardwareAddress(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ':')) {
        // strtoul would also accept a blank or a sign, so both characters must be hexadecimal
        // digits before it runs.
        if (part.size() != 2 || !std::isxdigit(static_cast<unsigned char>(part[0])) ||
            !std::isxdigit(static_cast<unsigned char>(part[1])))
            return false;
        out.push_back(static_cast<uint8_t>(std::strtoul(part.c_str(), nullptr, 16)));
    }
    // Empty text yields no byte at all and counts as a failure.
    return !out.empty();
}

// Directory iteration has no defined order, so the names are sorted as text: "nvme0n1" comes
// before "sda". A folder that cannot be opened gives an empty list.
std::vector<std::string> SortedEntries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> DiskModels(const fs::path& sys) {
    std::vector<std::string> models;
    for (const std::string& name : SortedEntries(sys / "block")) {
        // Drives have a device behind them; loop, RAM and mapper devices do not.
        const fs::path device = sys / "block" / name / "device";
        std::error_code ec;
        if (!fs::is_directory(device, ec)) continue;
        if (ReadNumber(device / "type", 0) == 5) continue;  // CD and DVD drives
        std::string model;
        ReadLine(device / "model", model);  // none: a drive that tells no model
        models.push_back(model);
        // Drives without a model text count towards the four as well, so a fifth drive is never
        // looked at even when the first four told nothing.
        if (models.size() == 4) break;
    }
    return models;
}

std::vector<std::vector<uint8_t>> Adapters(const fs::path& sys) {
    struct Adapter {
        long index;
        bool device;
        std::vector<uint8_t> address;
    };
    std::vector<Adapter> found;
    std::error_code ec;
    for (const std::string& name : SortedEntries(sys / "class" / "net")) {
        const fs::path folder = sys / "class" / "net" / name;
        if (ReadNumber(folder / "type", 0) == 772) continue;  // loopback
        std::string text;
        Adapter adapter{ReadNumber(folder / "ifindex", 0), fs::exists(folder / "device", ec), {}};
        if (!ReadLine(folder / "address", text) || !ParseHardwareAddress(text, adapter.address))
            continue;
        // The length only ever shortens the address: without a readable addr_len a 6-byte address
        // keeps its 6 bytes, and a larger value changes nothing.
        long length = ReadNumber(folder / "addr_len", static_cast<long>(adapter.address.size()));
        if (length <= 0) continue;
        if (static_cast<size_t>(length) < adapter.address.size()) adapter.address.resize(length);
        found.push_back(std::move(adapter));
    }
    // Being stable, the sort leaves interfaces of equal index in name order; those without a
    // readable ifindex share index 0.
    std::stable_sort(found.begin(), found.end(),
                     [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
    const bool anyDevice =
        std::any_of(found.begin(), found.end(), [](const Adapter& a) { return a.device; });
    std::vector<std::vector<uint8_t>> out;
    for (auto& adapter : found)
        if (adapter.device || !anyDevice) out.push_back(std::move(adapter.address));
    return out;
}

}  // namespace

MachineFacts CPCIdentificationCode::ReadFacts(const std::string& sysRoot) {
    MachineFacts facts;
    facts.diskModels = DiskModels(sysRoot);
    facts.adapters = Adapters(sysRoot);
    return facts;
}

std::array<uint8_t, CPCIdentificationCode::kIdentitySize> CPCIdentificationCode::IdentityText(
    const MachineFacts& facts) {
    std::array<uint8_t, kIdentitySize> text;
    text.fill(0x01);
    for (const std::string& model : facts.diskModels) {
        if (model.empty()) continue;
        // Blanking the text for each model removes the one before: a 12-character model after a
        // 20-character one is followed by 28 blanks, with no rest of the longer name. Models over
        // 40 characters are cut.
        text.fill(' ');
        std::memcpy(text.data(), model.data(), std::min(model.size(), text.size()));
    }
    return text;
}

std::vector<uint8_t> CPCIdentificationCode::AdapterBytes(const MachineFacts& facts) {
    std::vector<uint8_t> bytes;
    for (const auto& address : facts.adapters) {
        // Reaching the limit exactly is refused too: of 8-byte addresses 63 fit (504 bytes), as
        // one more would make 512. The first address that does not fit ends the list, even if a
        // later, shorter one would.
        if (bytes.size() + address.size() >= kMaxAdapterBytes) break;
        bytes.insert(bytes.end(), address.begin(), address.end());
    }
    return bytes;
}

std::array<uint8_t, 16> CPCIdentificationCode::Digest(const MachineFacts& facts) {
    const auto text = IdentityText(facts);
    const auto adapters = AdapterBytes(facts);
    CMD5 md5;
    md5.Update(text.data(), text.size());
    if (!adapters.empty()) md5.Update(adapters.data(), adapters.size());
    std::array<uint8_t, 16> out;
    std::memcpy(out.data(), md5.Digest(), out.size());
    return out;
}

// Returns the number of bytes written: 16, or 0 with the output untouched when it is null or too
// short.
int CPCIdentificationCode::Compute(uint8_t* output, size_t length) {
    if (!output || length < 16) return 0;
    const auto code = Digest(ReadFacts(sysRoot_));
    std::memcpy(output, code.data(), code.size());
    return 16;
}

}  // namespace kestrel
