// The counter against the volume engine's real scan of every fixture volume.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "filecount.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"
#include "volscan.h"

namespace {

using tobrin::testing::fixture_path;

// An image file, its sector size, and the drive under which both the scan and the counter open it.
struct Volume {
    const char* image;
    std::uint32_t sector_size;
    const char* drive;
};

// Lets gtest name the image and drive in failure messages.
void PrintTo(const Volume& v, std::ostream* out) {
    *out << v.image << " " << v.drive;
}

// Replaces the machine's disks with this single image, and an empty result from use_disks is taken
// as success. The ASSERT returns only from this function, so the caller carries on.
void use_image(const std::filesystem::path& image, std::uint32_t sector_size) {
    tobrin::platform::DiskSource disk;
    disk.path = image.string();
    disk.sector_size = sector_size;
    ASSERT_TRUE(tobrin::platform::use_disks({disk}).empty());
}

// The callback is a plain function pointer with no context, so its lines are tallied in a global,
// which scanned_lines resets before each scan.
int32_t g_lines = 0;
int32_t TOBRIN_CALL count_line(const char*) {
    ++g_lines;
    return 1;
}

// Returns -1 when the engine cannot open the drive, and otherwise the number of lines the scan
// reported.
int32_t scanned_lines(const char* drive) {
    VolscanContext* context = InitVolumeInfo(drive);
    if (!context) return -1;
    g_lines = 0;
    ScanVolume(context, count_line);
    ReleaseVolumeInfo(context);
    return g_lines;
}

// Returns -1 when no handle is given. The handle is released right after the query, and the
// release must answer 1.
int32_t counted(const char* drive) {
    const int32_t handle = InitGetScanCountResource(drive);
    if (handle == 0) return -1;
    const int32_t count = QueryScanCount(handle);
    EXPECT_EQ(ReleaseGetScanCountResource(handle), 1);
    return count;
}

class EveryFixtureVolume : public ::testing::TestWithParam<Volume> {};

// The count may be above the scan's (records or entries the scan finds unusable) but
// never below it, and not so far above that a progress bar would end visibly short.
TEST_P(EveryFixtureVolume, ExpectsAtLeastTheScansLinesAndLittleMore) {
    const Volume& v = GetParam();
    use_image(fixture_path(v.image), v.sector_size);
    // The scan runs first, and the count is then taken on the same image.
    const int32_t lines = scanned_lines(v.drive);
    ASSERT_GE(lines, 0);
    const int32_t count = counted(v.drive);
    RecordProperty("lines", lines);
    RecordProperty("count", count);
    EXPECT_GE(count, lines);
    // The allowed margin is 10% plus 4. For example, 100 lines allow counts from 100 to 114, and 0
    // lines allow up to 4.
    EXPECT_LE(count, lines + lines / 10 + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EveryFixtureVolume,
    ::testing::Values(Volume{"ntfs.img", 512, "C:"}, Volume{"fat32.img", 512, "C:"},
                      Volume{"fat16.img", 512, "C:"}, Volume{"fat32-4k.img", 4096, "C:"},
                      Volume{"demo.img", 512, "C:"}, Volume{"demo.img", 512, "D:"},
                      Volume{"disk.img", 512, "C:"}, Volume{"disk.img", 512, "D:"},
                      Volume{"disk.img", 512, "E:"}, Volume{"disk.img", 512, "F:"},
                      Volume{"disk.img", 512, "G:"},
                      Volume{"raw-ntfs-reformat.vol.img", 512, "C:"},
                      Volume{"raw-fat32-reformat.vol.img", 512, "C:"},
                      Volume{"raw-ntfs-lists.img", 512, "C:"}, Volume{"raw-ntfs-lists.img", 512, "D:"},
                      Volume{"raw-ntfs-large.img", 512, "C:"},
                      Volume{"exfat.img", 512, "C:"}, Volume{"exfat-128k.img", 512, "C:"},
                      Volume{"exfat-mbr-noboot.img", 512, "D:"},
                      Volume{"exfat-gpt.img", 512, "C:"}, Volume{"exfat-gpt.img", 512, "D:"}),
    [](const ::testing::TestParamInfo<Volume>& info) {
        // Builds gtest-legal names by replacing every character that is not alphanumeric. For
        // example, "disk.img" with "D:" becomes "disk_img_D".
        std::string name = std::string(info.param.image) + "_" + info.param.drive[0];
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(FileCount, HandleZeroForWhatItCannotServe) {
    use_image(fixture_path("disk.img"), 512);
    // Each name either breaks the letter-colon form or, in the case of "Q:", is taken as naming no
    // volume on this image.
    for (const char* name : {"Q:", "C", "C:\\", "", "1:", "CC"}) {
        EXPECT_EQ(InitGetScanCountResource(name), 0) << name;
    }
    EXPECT_EQ(InitGetScanCountResource(nullptr), 0);
    // A volume whose boot sector is neither NTFS nor FAT: a raw partition whose boot
    // sector is gone.
    use_image(fixture_path("raw-ntfs-noboot.img"), 512);
    int unreadable = 0;
    // Only a volume that exists but that the engine refuses is checked. At least one must be
    // found, or the test would prove nothing.
    for (char letter = 'C'; letter <= 'H'; ++letter) {
        const std::string drive{letter, ':'};
        if (!tobrin::platform::machine().volume(letter)) continue;
        if (VolscanContext* context = InitVolumeInfo(drive.c_str())) {
            ReleaseVolumeInfo(context);  // the engine reads it: not a case for this test
            continue;
        }
        ++unreadable;
        EXPECT_EQ(InitGetScanCountResource(drive.c_str()), 0) << drive;
    }
    EXPECT_GT(unreadable, 0);
}

TEST(FileCount, UnknownAndReleasedHandlesAnswerNothing) {
    use_image(fixture_path("ntfs.img"), 512);
    EXPECT_EQ(QueryScanCount(0), 0);
    EXPECT_EQ(ReleaseGetScanCountResource(0), 0);
    const int32_t first = InitGetScanCountResource("C:");
    // A lowercase letter opens the same volume again and gets a handle of its own.
    const int32_t second = InitGetScanCountResource("c:");
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_GT(QueryScanCount(first), 0);
    EXPECT_EQ(ReleaseGetScanCountResource(first), 1);
    // A second release of the same handle answers 0, and so does a query on it afterwards.
    EXPECT_EQ(ReleaseGetScanCountResource(first), 0);
    EXPECT_EQ(QueryScanCount(first), 0);
    // Repeated queries recount the volume and must agree.
    EXPECT_EQ(QueryScanCount(second), QueryScanCount(second));
    EXPECT_EQ(ReleaseGetScanCountResource(second), 1);
}

// The counter needs no write access and changes no byte of what it reads.
TEST(FileCount, ReadsAReadOnlyImageAndLeavesItUnchanged) {
    for (const char* image : {"ntfs.img", "fat32.img"}) {
        const auto copy = std::filesystem::path(::testing::TempDir()) / image;
        std::filesystem::copy_file(fixture_path(image), copy,
                                   std::filesystem::copy_options::overwrite_existing);
        // The copy is made read-only and hashed before and after the count, so any write would
        // either fail or change the hash.
        ASSERT_EQ(chmod(copy.c_str(), 0444), 0);
        const std::string before = tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(copy));
        use_image(copy, 512);
        EXPECT_GT(counted("C:"), 0) << image;
        EXPECT_EQ(tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(copy)), before);
        // The image is detached before write permission is restored and the copy removed.
        tobrin::platform::use_disks({});
        std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove(copy);
    }
}

}  // namespace
