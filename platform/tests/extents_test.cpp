/*
 * Tests ExtentCopier, which copies a file's extents from a device into a new output file or into
 * one memory block, and zero_uninitialized. The device has 16 units, and every byte of a unit
 * holds the same letter, so each output byte shows which unit it came from. Failed read ranges,
 * initialized sizes and a progress callback then show where zeros are written, what is counted as
 * unreadable, and when a copy stops.
 */
#include "tobrin/platform/extents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tobrin/platform/device.h"
#include "tobrin/platform/device_reader.h"

namespace tobrin::platform {
namespace {

using ByteVector = std::vector<std::uint8_t>;

constexpr std::uint64_t kUnit = 16;

// A 16-unit device whose unit n holds the letter 'a' + n.
MemoryDevice lettered_device() {
    ByteVector bytes(16 * kUnit);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>('a' + i / kUnit);
    return MemoryDevice(std::move(bytes));
}

class ExtentCopy : public ::testing::Test {
  protected:
    ExtentCopy()
        : device_(lettered_device()), reader_(device_), copier_(reader_, 16 * kUnit, kUnit) {}
    void TearDown() override { std::filesystem::remove(target_); }

    // Copies `file` to a new file and reads it back.
    std::string copy(const FileExtents& file, CopiedFile& copied, int stop_after = -1) {
        std::filesystem::remove(target_);
        auto out = OutputFile::create_new(target_);
        EXPECT_TRUE(out);
        int calls = 0;
        // The callback returns false on call number stop_after; the default of -1 is never
        // reached, so the copy runs to the end.
        const auto result = copier_.to_file(file, *out, [&] { return ++calls != stop_after; });
        EXPECT_TRUE(result);
        if (result) copied = *result;
        // The output file is closed before it is read back, so its contents are complete when the
        // stream reads them.
        out.reset();
        std::ifstream in(target_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    MemoryDevice device_;
    DeviceReader<MemoryDevice> reader_;
    ExtentCopier copier_;
    std::string target_ =
        (std::filesystem::temp_directory_path() / ("tobrin_extents_" + std::to_string(::getpid())))
            .string();
};

TEST_F(ExtentCopy, UnreadableUnitsAreZerosAndLaterBytesKeepTheirPlace) {
    device_.fail_reads(3 * kUnit, kUnit);  // unit 'd'
    CopiedFile copied;
    // The extents are units 2-3 ('c','d') and 8-9 ('i','j'), and the size is 53 bytes: 16 'c', 16
    // zeros for the failed 'd', 16 'i', then only 5 'j' because the size ends there.
    const std::string bytes =
        copy({{{2 * kUnit, 2 * kUnit}, {8 * kUnit, 2 * kUnit}}, 3 * kUnit + 5}, copied);
    EXPECT_EQ(bytes, std::string(kUnit, 'c') + std::string(kUnit, '\0') + std::string(kUnit, 'i') +
                         std::string(5, 'j'));
    EXPECT_EQ(copied.unreadable_bytes, kUnit);
    EXPECT_FALSE(copied.stopped);
}

TEST_F(ExtentCopy, BytesPastTheInitializedSizeAreZerosAndNeverRead) {
    device_.fail_reads(2 * kUnit, kUnit);  // the unit wholly past the initialized size
    CopiedFile copied;
    // The size is 48 bytes and the initialized size is 20: 16 'a', 4 'b', then 28 zeros. Unit 2
    // lies wholly past 20 bytes, so its failing read is never attempted and nothing counts as
    // unreadable.
    FileExtents file{{{0, 3 * kUnit}}, 3 * kUnit, kUnit + 4};
    EXPECT_EQ(copy(file, copied),
              std::string(kUnit, 'a') + std::string(4, 'b') + std::string(2 * kUnit - 4, '\0'));
    EXPECT_EQ(copied.unreadable_bytes, 0u);
}

TEST_F(ExtentCopy, ProgressStopsTheCopyButNotAfterTheLastUnit) {
    const FileExtents file{{{0, 3 * kUnit}}, 3 * kUnit};
    CopiedFile copied;
    // Stopping on the first call leaves one unit written. Stopping on the third call comes after
    // the last unit has been copied, so the copy is not marked as stopped.
    EXPECT_EQ(copy(file, copied, 1), std::string(kUnit, 'a'));
    EXPECT_TRUE(copied.stopped);
    EXPECT_EQ(copy(file, copied, 3).size(), 3 * kUnit);
    EXPECT_FALSE(copied.stopped);
    // Extents that end before the size leave the file short, without failing.
    EXPECT_EQ(copy({{{0, kUnit}}, 3 * kUnit}, copied), std::string(kUnit, 'a'));
}

TEST_F(ExtentCopy, AnExtentLeavingTheVolumeFailsAtOneBytePast) {
    auto out = OutputFile::create_new(target_);
    ASSERT_TRUE(out);
    const FileExtents last{{{15 * kUnit, kUnit}}, kUnit};
    // An extent that ends exactly at byte 256, the end of the volume, is accepted.
    EXPECT_TRUE(copier_.to_file(last, *out, {}));
    EXPECT_TRUE(copier_.to_buffer(last, 1));
    const FileExtents past{{{15 * kUnit + 1, kUnit}}, kUnit};
    // Starting one byte later makes the extent end at 257, past the volume, and both the file and
    // the buffer copy fail.
    EXPECT_EQ(copier_.to_file(past, *out, {}).fault(), CopyFault::outside);
    EXPECT_EQ(copier_.to_buffer(past, 1).fault(), CopyFault::outside);
}

TEST_F(ExtentCopy, BuffersHoldWholeUnitsUpToTheLimit) {
    device_.fail_reads(5 * kUnit, kUnit);
    // The extents are units 4-5 ('e','f') and then unit 1 ('b'). The size is 35 bytes, the
    // initialized size is 18, and unit 5 fails to read.
    const FileExtents file{{{4 * kUnit, 2 * kUnit}, {1 * kUnit, kUnit}}, 2 * kUnit + 3, kUnit + 2};
    const auto all = copier_.to_buffer(file, UINT64_MAX);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->bytes, 3 * kUnit);
    const std::string held(reinterpret_cast<const char*>(all->block.get()), all->bytes);
    // Initialized up to kUnit + 2, the size ends at 2 units + 3; the slack after it stays.
    EXPECT_EQ(held,
              std::string(kUnit, 'e') + std::string(kUnit + 3, '\0') + std::string(kUnit - 3, 'b'));
    // Only the failed unit counts as unreadable, even though its first two bytes are inside the
    // initialized size.
    EXPECT_EQ(all->unreadable_bytes, kUnit);
    const auto first = copier_.to_buffer(file, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, kUnit);

    MemoryDevice large(ByteVector(1));
    DeviceReader<MemoryDevice> reader(large);
    const std::uint64_t four_gib = std::uint64_t{1} << 32;
    // The volume is declared as 8 GiB while the device holds 1 byte, so the 4 GiB extent is inside
    // the volume and fails only on buffer size.
    const ExtentCopier huge(reader, 2 * four_gib, 4096);
    EXPECT_EQ(huge.to_buffer({{{0, four_gib}}, four_gib}, UINT64_MAX).fault(),
              CopyFault::too_large);
}

TEST(ZeroUninitialized, BytesPastTheInitializedSizeReadAsZeros) {
    struct Case {
        std::uint64_t at, initialized, size;
        const char* expected;  // x: kept, 0: zeroed
    };
    // A piece of 8 bytes at file offset `at`.
    const Case cases[] = {
        {0, 8, 8, "xxxxxxxx"},   {0, 7, 8, "xxxxxxx0"},     {0, 7, 7, "xxxxxxxx"},
        {8, 8, 20, "00000000"},  {4, 5, 20, "x0000000"},    {4, 5, 7, "x00xxxxx"},
        {16, 8, 20, "0000xxxx"}, {0, 100, 200, "xxxxxxxx"}, {0, 0, 3, "000xxxxx"},
    };
    for (const Case& c : cases) {
        ByteVector piece(8, 'x');
        zero_uninitialized(piece, c.at, c.initialized, c.size);
        std::string seen(piece.begin(), piece.end());
        std::replace(seen.begin(), seen.end(), '\0', '0');
        EXPECT_EQ(seen, c.expected) << c.at << " " << c.initialized << " " << c.size;
    }
}

}  // namespace
}  // namespace tobrin::platform
