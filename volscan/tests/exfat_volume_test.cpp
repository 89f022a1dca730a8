// exFAT volumes inside partition tables, and copies of the real images with crafted
// damage: what the scan still finds and what it passes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context.h"
#include "image_builders.h"
#include "tobrin/testing/fixtures.h"

namespace volscan {
namespace {

using testing::ContextPtr;
using testing::LineSink;
using tobrin::testing::fixture_path;

// The lines of the volume at `letter` of `disk`, with the drive taken off their folder
// field so that volumes of different letters compare; none when the volume does not
// open as exFAT.
std::optional<std::vector<std::string>> scan_lines(
    tobrin::platform::DiskSource disk, char letter,
    tobrin::formats::PassedOver* passed_over = nullptr) {
    disk.sector_size = 512;
    if (!tobrin::platform::use_disks({disk}).empty()) return std::nullopt;
    const std::string drive{letter, ':'};
    ContextPtr context(InitVolumeInfo(drive.c_str()));
    if (!context || context->kind != FileSystem::exfat) return std::nullopt;
    LineSink::reset();
    if (ScanVolume(context.get(), LineSink::take) != 1) return std::nullopt;
    if (passed_over) *passed_over = context->passed_over;
    std::vector<std::string> lines;
    for (std::string line : LineSink::lines) {
        const std::size_t folder = line.find('|') + 1;
        lines.push_back(line.erase(folder, 2));
    }
    return lines;
}

std::optional<std::vector<std::string>> scan_lines(
    const std::filesystem::path& path, char letter,
    tobrin::formats::PassedOver* passed_over = nullptr) {
    tobrin::platform::DiskSource disk;
    disk.path = path.string();
    return scan_lines(disk, letter, passed_over);
}

// Lines without their index, which files left out no longer take.
std::vector<std::string> unindexed(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        const std::size_t last = line.rfind('|');
        const std::size_t index = line.rfind('|', last - 1);
        line.erase(index, last - index);
    }
    return lines;
}

// The lines outside folder `folder` ("\\Old Projects\\").
std::vector<std::string> outside(const std::vector<std::string>& lines, std::string_view folder) {
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [&](const std::string& line) {
                     return line.find("|" + std::string(folder)) == std::string::npos;
                 });
    return kept;
}

struct Partitioned {
    const char* disk;
    char letter;
    const char* source;  // the volume image copied in
};

class PartitionedExfat : public ::testing::TestWithParam<Partitioned> {};

// The copy in a partition, the backup boot region of one whose boot sector is zeroed
// included, gives the lines of the image it was copied from.
TEST_P(PartitionedExfat, ScansAsItsSourceImage) {
    const Partitioned& p = GetParam();
    const auto source = scan_lines(fixture_path(p.source), 'C');
    ASSERT_TRUE(source);
    const auto copy = scan_lines(fixture_path(p.disk), p.letter);
    ASSERT_TRUE(copy) << p.disk << " " << p.letter;
    EXPECT_EQ(*copy, *source);
    EXPECT_FALSE(source->empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PartitionedExfat,
                         ::testing::Values(Partitioned{"exfat-mbr.img", 'D', "exfat.img"},
                                           Partitioned{"exfat-mbr-noboot.img", 'D', "exfat.img"},
                                           Partitioned{"exfat-gpt.img", 'C', "exfat.img"},
                                           Partitioned{"exfat-gpt.img", 'D', "exfat-128k.img"}),
                         [](const auto& info) {
                             std::string name =
                                 std::string(info.param.disk) + "_" + info.param.letter;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// A copy of exfat.img in a temporary file, changed before it is scanned.
class DamagedCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream in(fixture_path("exfat.img"), std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(bytes_.size(), 1u << 20);
        path_ = std::filesystem::temp_directory_path() /
                ("volscan_exfat_" + std::to_string(::getpid()) + ".img");
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::optional<std::vector<std::string>> scan(tobrin::formats::PassedOver* passed_over) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
        return scan_lines(path_, 'C', passed_over);
    }

    // The offset of the File entry whose set holds the name `name` in one name entry.
    std::size_t file_entry_of(std::u16string_view name) const {
        std::vector<std::uint8_t> utf16;
        for (const char16_t c : name) {
            utf16.push_back(static_cast<std::uint8_t>(c));
            utf16.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        const auto found = std::search(bytes_.begin(), bytes_.end(), utf16.begin(), utf16.end());
        EXPECT_NE(found, bytes_.end());
        // The name starts 2 bytes into its entry, which follows the stream extension.
        return static_cast<std::size_t>(found - bytes_.begin()) - 2 - 2 * 32;
    }

    std::vector<std::uint8_t> bytes_;
    std::filesystem::path path_;
};

TEST_F(DamagedCopy, PassesOverASetWhoseChecksumFailsAndCountsIt) {
    tobrin::formats::PassedOver before, after;
    const auto intact = scan(&before);
    ASSERT_TRUE(intact);
    const std::size_t entry = file_entry_of(u"deleted root.tx");
    ASSERT_EQ(bytes_[entry], 0x05);
    bytes_[entry + 2] ^= 0x01;  // the set checksum
    const auto damaged = scan(&after);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->size() + 1, intact->size());
    EXPECT_TRUE(std::none_of(damaged->begin(), damaged->end(), [](const std::string& line) {
        return line.starts_with("deleted root.txt|");
    }));
    EXPECT_EQ(after.corrupt, before.corrupt + 1);
}

// A deleted folder whose cluster a live folder now holds is that folder's: walked as
// the live one (met later in the root) and passed over as the deleted one.
TEST_F(DamagedCopy, ADeletedFolderWhoseClusterALiveFolderHoldsIsPassedOver) {
    namespace exfat = tobrin::formats::exfat;
    const auto intact = scan(nullptr);
    ASSERT_TRUE(intact);
    const std::size_t old_projects = file_entry_of(u"Old Projects");
    const std::size_t scans = file_entry_of(u"Scans");
    ASSERT_LT(old_projects, scans);
    constexpr std::size_t kFirstCluster = 32 + exfat::stream::kFirstCluster;
    std::copy_n(bytes_.begin() + scans + kFirstCluster, 4,
                bytes_.begin() + old_projects + kFirstCluster);
    const std::size_t set_bytes = (1 + bytes_[old_projects + exfat::file::kSecondaryCount]) * 32;
    const std::uint16_t sum = exfat::set_checksum({bytes_.data() + old_projects, set_bytes});
    bytes_[old_projects + exfat::file::kSetChecksum] = static_cast<std::uint8_t>(sum);
    bytes_[old_projects + exfat::file::kSetChecksum + 1] = static_cast<std::uint8_t>(sum >> 8);
    const auto damaged = scan(nullptr);
    ASSERT_TRUE(damaged);
    const auto expected = outside(*intact, "\\Old Projects\\");
    EXPECT_EQ(expected.size() + 4, intact->size());
    EXPECT_EQ(unindexed(*damaged), unindexed(expected));
}

// A folder whose cluster the device will not give ends there: counted as unreadable,
// the files in it and below it not listed, every other one as before.
TEST_F(DamagedCopy, AFolderThatCannotBeReadIsCountedAndTheRestListed) {
    namespace exfat = tobrin::formats::exfat;
    tobrin::formats::PassedOver before, after;
    const auto intact = scan(&before);
    ASSERT_TRUE(intact);
    const std::size_t stream = file_entry_of(u"Old Projects") + 32;
    const auto first =
        tobrin::load_le<std::uint32_t>(bytes_, stream + exfat::stream::kFirstCluster);
    const auto geometry = exfat::decode_boot_sector(bytes_);
    ASSERT_TRUE(geometry);
    auto device = std::make_shared<tobrin::platform::MemoryDevice>(bytes_);
    device->fail_reads(*geometry->cluster_offset(first), geometry->bytes_per_cluster());
    tobrin::platform::DiskSource disk;
    disk.path = "damaged";
    disk.device = device;
    const auto damaged = scan_lines(disk, 'C', &after);
    ASSERT_TRUE(damaged);
    const auto expected = outside(*intact, "\\Old Projects\\");
    EXPECT_EQ(expected.size() + 4, intact->size());
    EXPECT_EQ(unindexed(*damaged), unindexed(expected));
    EXPECT_EQ(after.unreadable, before.unreadable + 1);
}

TEST_F(DamagedCopy, ReadsTheBackupBootRegionWhenTheMainOneFails) {
    const auto intact = scan(nullptr);
    ASSERT_TRUE(intact);
    // Outside the fields the checksum leaves out: the main region fails its checksum,
    // though its boot sector still decodes.
    bytes_[100] ^= 0xFF;  // the serial number
    EXPECT_EQ(scan(nullptr), intact);
    std::fill_n(bytes_.begin(), 512, 0);  // the main boot sector gone altogether
    EXPECT_EQ(scan(nullptr), intact);
    std::fill_n(bytes_.begin() + 12 * 512, 512, 0);  // and the backup's
    EXPECT_FALSE(scan(nullptr));
}

}  // namespace
}  // namespace volscan
