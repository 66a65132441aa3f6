// The machine code: MD5 over the identity text and the adapter bytes, checked against libcrypto
// over bytes laid out by hand, with the computer's disks and adapters played by a folder tree.

#include "engine/src/pcidentificationcode.h"

#include "tempdir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>

using namespace kestrel;

namespace {

std::string Md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), n);
}

// A stand-in of the kernel's device tree.
class FakeSys {
public:
    // A block device without a device folder: a loop, RAM or mapper device, not a drive.
    void Volume(const std::string& name) {
        std::filesystem::create_directories(dir_.File("block/" + name));
    }
    // A drive; one without a model text is a drive that does not tell one.
    void Disk(const std::string& name, const std::string& model, int type = 0) {
        std::string device = dir_.File("block/" + name + "/device");
        std::filesystem::create_directories(device);
        if (!model.empty()) testsupport::WriteFile(device + "/model", model + "\n");
        testsupport::WriteFile(device + "/type", std::to_string(type) + "\n");
    }
    void Adapter(const std::string& name, int index, const std::string& address, bool device = true,
                 int type = 1) {
        std::string folder = dir_.File("class/net/" + name);
        std::filesystem::create_directories(folder);
        if (device) std::filesystem::create_directories(folder + "/device");
        testsupport::WriteFile(folder + "/address", address + "\n");
        testsupport::WriteFile(folder + "/addr_len",
                               std::to_string((address.size() + 1) / 3) + "\n");
        testsupport::WriteFile(folder + "/type", std::to_string(type) + "\n");
        testsupport::WriteFile(folder + "/ifindex", std::to_string(index) + "\n");
    }
    std::string Code() {
        uint8_t code[16];
        CPCIdentificationCode identification(dir_.path());
        EXPECT_EQ(identification.Compute(code, sizeof(code)), 16);
        return std::string(reinterpret_cast<char*>(code), 16);
    }

private:
    testsupport::TempDir dir_;
};

const std::string kNoDisk(40, '\x01');

std::string Padded(const std::string& model) {
    return model + std::string(40 - model.size(), ' ');
}

TEST(KestrelMachineIdentification, CodesEqualAnIndependentDigestOfTheSameBytes) {
    {
        FakeSys sys;  // no disk, no adapter
        EXPECT_EQ(sys.Code(), Md5(kNoDisk));
    }
    {
        FakeSys sys;
        sys.Adapter("eth0", 2, "00:11:22:33:44:55");
        EXPECT_EQ(sys.Code(), Md5(kNoDisk + std::string("\x00\x11\x22\x33\x44\x55", 6)));
    }
    {
        FakeSys sys;
        sys.Disk("sda", "WDC WD10EZEX-08M");
        sys.Adapter("eth0", 2, "00:11:22:33:44:55");
        EXPECT_EQ(sys.Code(),
                  Md5(Padded("WDC WD10EZEX-08M") + std::string("\x00\x11\x22\x33\x44\x55", 6)));
    }
}

TEST(KestrelMachineIdentification, TheLastOfTheFirstFourDisksThatTellsAModelCounts) {
    FakeSys sys;
    sys.Volume("loop0");
    sys.Disk("sda", "FIRST");
    sys.Disk("sdb", "SECOND");
    sys.Disk("sdc", "THIRD");
    sys.Disk("sr0", "DVD-ROM", 5);  // optical drives are left out
    sys.Disk("sdd", "");            // the fourth disk tells no model
    sys.Disk("sde", "FIFTH");       // beyond the first four
    EXPECT_EQ(sys.Code(), Md5(Padded("THIRD")));

    FakeSys longModel;
    longModel.Disk("nvme0n1", std::string(45, 'M'));
    EXPECT_EQ(longModel.Code(), Md5(std::string(40, 'M')));
}

TEST(KestrelMachineIdentification, DeviceAdaptersInInterfaceOrderLoopbackNever) {
    FakeSys sys;
    sys.Adapter("lo", 1, "00:00:00:00:00:00", false, 772);
    sys.Adapter("wlan0", 3, "aa:bb:cc:dd:ee:02");
    sys.Adapter("eth0", 2, "aa:bb:cc:dd:ee:01");
    sys.Adapter("docker0", 4, "02:42:00:00:00:09", false);  // virtual: comes and goes
    EXPECT_EQ(sys.Code(), Md5(kNoDisk + "\xaa\xbb\xcc\xdd\xee\x01\xaa\xbb\xcc\xdd\xee\x02"));

    FakeSys container;  // nothing backed by a device: the virtual adapters count
    container.Adapter("lo", 1, "00:00:00:00:00:00", false, 772);
    container.Adapter("eth0", 7, "02:42:ac:11:00:02", false);
    EXPECT_EQ(container.Code(), Md5(kNoDisk + std::string("\x02\x42\xac\x11\x00\x02", 6)));
}

TEST(KestrelMachineIdentification, AdapterBytesStopBeforeFiveHundredTwelve) {
    MachineFacts facts;
    facts.adapters.assign(100, std::vector<uint8_t>(6, 0x33));
    EXPECT_EQ(CPCIdentificationCode::AdapterBytes(facts).size(), 510u);  // 85 of them
    std::array<uint8_t, 16> digest = CPCIdentificationCode::Digest(facts);
    EXPECT_EQ(std::string(digest.begin(), digest.end()), Md5(kNoDisk + std::string(510, '\x33')));

    uint8_t small[15];
    EXPECT_EQ(CPCIdentificationCode().Compute(small, sizeof(small)), 0);
}

}  // namespace
