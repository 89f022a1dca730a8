/*
 * Tests the exFAT decoder against hand-built byte images and against fixture disk images made by
 * mkfs.exfat. Small helpers write little-endian fields, build boot sectors and boot regions from a
 * Boot layout, build FAT tables for a small Geometry, and build sealed File entry sets, so each
 * case changes one byte or field and checks whether decoding accepts or refuses it. Boundary cases
 * come in pairs: the limit is accepted and one past it is refused, with refusals expected as
 * Fault::corrupt unless reading itself fails. RealVolume loads a whole fixture image, walks every
 * folder from the root cluster through DirectoryWalk and place, and indexes every set by path so
 * the manifest and bitmap tests can look them up.
 */
#include "tobrin/formats/exfat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tobrin/testing/fixtures.h"

namespace tobrin::formats::exfat {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Writes v little-endian, with byte i taking bits 8i to 8i+7, so put16 of 0xAA55 stores 0x55 then
// 0xAA; the caller must leave room for the whole field.
void put16(ByteVector& b, std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32(ByteVector& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(ByteVector& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// `length` bytes of a fixture image from `offset` on.
ByteVector image_bytes(const char* image, std::uint64_t offset, std::uint64_t length) {
    // Opens in binary mode so no byte is translated on read.
    std::ifstream in(tobrin::testing::fixture_path(image), std::ios::binary);
    ByteVector bytes(length);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    // A read that runs past the end of the file sets the stream's fail state, so an image shorter
    // than offset + length throws instead of returning partly filled bytes.
    if (!in) throw std::runtime_error(std::string("cannot read ") + image);
    return bytes;
}

// ---- Boot region -------------------------------------------------------------------

// The layout of a 64 MiB volume of 4 KiB clusters, as mkfs.exfat makes it.
struct Boot {
    // Sizes are kept as shifts: 9 gives 512-byte sectors and 3 gives 8 sectors per cluster, so
    // clusters are 4096 bytes.
    std::uint8_t sector_shift = 9;
    std::uint8_t cluster_shift = 3;
    std::uint8_t fats = 1;
    // Counted in sectors: the heap starts at sector 4096 and 15872 clusters of 8 sectors follow
    // it, so the heap ends exactly at the volume's end.
    std::uint64_t volume_length = 4096 + 15872 * 8;
    // FAT offset, FAT length and heap are in sectors; 128 sectors hold 16384 four-byte entries,
    // more than the 15874 that clusters 0 to 15873 take.
    std::uint32_t fat_offset = 2048;
    std::uint32_t fat_length = 128;
    std::uint32_t heap = 4096;
    std::uint32_t clusters = 15872;
    // Clusters are numbered from 2, so with 15872 clusters the root may lie anywhere from 2 to
    // 15873.
    std::uint32_t root = 5;
    std::uint16_t flags = 0;
};

// Builds only the main boot sector, with no extended or checksum sectors, so it suits
// decode_boot_sector alone; each Boot field lands at its boot:: offset and every other byte stays
// zero, which keeps the must-be-zero range clear.
ByteVector boot_sector(const Boot& b) {
    ByteVector s(512);
    s[0] = 0xEB, s[1] = 0x76, s[2] = 0x90;
    // copy_n takes exactly 8 characters, so the literal's terminating null is not copied.
    std::copy_n("EXFAT   ", 8, s.begin() + boot::kFileSystemName);
    put64(s, boot::kVolumeLength, b.volume_length);
    put32(s, boot::kFatOffset, b.fat_offset);
    put32(s, boot::kFatLength, b.fat_length);
    put32(s, boot::kClusterHeapOffset, b.heap);
    put32(s, boot::kClusterCount, b.clusters);
    put32(s, boot::kRootCluster, b.root);
    put16(s, boot::kRevision, 0x0100);
    put16(s, boot::kVolumeFlags, b.flags);
    s[boot::kBytesPerSectorShift] = b.sector_shift;
    s[boot::kSectorsPerClusterShift] = b.cluster_shift;
    s[boot::kFatCount] = b.fats;
    put16(s, boot::kSignature, 0xAA55);
    return s;
}

// A whole region of the boot sector's sector size, its checksum sector filled.
ByteVector boot_region(const Boot& b) {
    // The sector size follows the Boot's shift, so a Boot with 4096-byte sectors gets a region of
    // 4096-byte sectors.
    const std::size_t sector = std::size_t{1} << b.sector_shift;
    ByteVector region(boot::kRegionSectors * sector);
    const ByteVector first = boot_sector(b);
    std::copy(first.begin(), first.end(), region.begin());
    // The sum covers every sector before the checksum sector: the boot sector plus the zeroed
    // sectors after it.
    const std::uint32_t sum = boot_checksum(Bytes(region).first(boot::kChecksumSector * sector));
    // The checksum sector holds the same 32-bit sum in every 4-byte word, through to the end of
    // the region.
    for (std::size_t at = boot::kChecksumSector * sector; at < region.size(); at += 4) {
        put32(region, at, sum);
    }
    return region;
}

// Each case starts from the mkfs layout, changes one thing, and expects decode_boot_sector either
// to accept it or to refuse it with Fault::corrupt.
TEST(ExfatBootSector, FieldChecksPassAtTheirLimitsAndFailOnePast) {
    struct Case {
        const char* what;
        std::function<void(Boot&, ByteVector&)> change;
        bool ok;
    };
    // fields edits the Boot and rebuilds the sector, so all derived bytes stay consistent; bytes
    // pokes one raw byte into the sector that was already built.
    const auto fields = [](std::function<void(Boot&)> f) {
        return [f](Boot& b, ByteVector& s) { f(b), s = boot_sector(b); };
    };
    const auto bytes = [](std::size_t at, std::uint8_t v) {
        return [at, v](Boot&, ByteVector& s) { s[at] = v; };
    };
    // The largest cluster count the cases accept, tried below with 512-byte clusters; the next
    // value up must be refused.
    const std::uint32_t max_count = 0xFFFFFFF5;
    // Limits for the default layout: 15872 clusters take 15874 entries of 4 bytes, 63496 bytes, so
    // 125 sectors (64000 bytes) suffice and 124 sectors (63488) do not. The FAT may start at
    // sector 24, right after the two 12-sector regions, and may run up to the heap at 4096 = 2048
    // + 2048. UINT64_MAX / 512 sectors is 2^55 - 1, which is 2^64 - 512 bytes, and one sector more
    // no longer fits in 64 bits. A cluster shift of 16 over 512-byte sectors gives 32 MiB
    // clusters.
    const std::vector<Case> cases = {
        {"as made", [](Boot&, ByteVector&) {}, true},
        {"name", bytes(10, 'X'), false},
        {"first must-be-zero byte", bytes(boot::kMustBeZero, 1), false},
        {"last must-be-zero byte", bytes(boot::kPartitionOffset - 1, 1), false},
        {"partition offset recorded", bytes(boot::kPartitionOffset, 1), true},
        {"signature", bytes(boot::kSignature, 0x56), false},
        {"512-byte sectors", fields([](Boot& b) { b.sector_shift = 9; }), true},
        {"256-byte sectors", fields([](Boot& b) { b.sector_shift = 8; }), false},
        {"4096-byte sectors", fields([](Boot& b) { b.sector_shift = 12; }), true},
        {"8192-byte sectors", fields([](Boot& b) { b.sector_shift = 13; }), false},
        {"32 MiB clusters",
         fields([](Boot& b) { b.cluster_shift = 16, b.volume_length = 1ull << 40; }), true},
        {"64 MiB clusters",
         fields([](Boot& b) { b.cluster_shift = 17, b.volume_length = 1ull << 40; }), false},
        {"no FAT", fields([](Boot& b) { b.fats = 0; }), false},
        {"two FATs", fields([](Boot& b) { b.fats = 2; }), true},
        {"three FATs", fields([](Boot& b) { b.fats = 3; }), false},
        {"FAT right behind the backup region", fields([](Boot& b) { b.fat_offset = 24; }), true},
        {"FAT inside the backup region", fields([](Boot& b) { b.fat_offset = 23; }), false},
        {"FAT just long enough", fields([](Boot& b) { b.fat_length = 125; }), true},
        {"FAT one sector short", fields([](Boot& b) { b.fat_length = 124; }), false},
        {"FAT ending at the heap", fields([](Boot& b) { b.fat_length = 2048; }), true},
        {"FAT running into the heap", fields([](Boot& b) { b.fat_length = 2049; }), false},
        {"two FATs running into the heap", fields([](Boot& b) { b.fats = 2, b.fat_length = 1025; }),
         false},
        {"heap ending past the volume", fields([](Boot& b) { b.volume_length -= 1; }), false},
        {"volume of 2^64 - 512 bytes", fields([](Boot& b) { b.volume_length = UINT64_MAX / 512; }),
         true},
        {"volume of 2^64 bytes", fields([](Boot& b) { b.volume_length = UINT64_MAX / 512 + 1; }),
         false},
        {"no cluster", fields([](Boot& b) { b.clusters = 0; }), false},
        {"most clusters", fields([&](Boot& b) {
             // Sizes checked: with 512-byte clusters, a FAT of 33554432 sectors is 2^34 bytes, or
             // 2^32 entries, enough for max_count + 2; the heap starts right after it and ends
             // well inside a volume of 2^40 sectors.
             b.cluster_shift = 0, b.fat_offset = 24, b.fat_length = 33554432;
             b.heap = 24 + 33554432, b.clusters = max_count, b.volume_length = 1ull << 40;
         }),
         true},
        {"one cluster more", fields([&](Boot& b) {
             // Same layout with one cluster more; the FAT still has room for 0xFFFFFFF8 entries
             // and the heap still fits, so only the count itself can decide the case.
             b.cluster_shift = 0, b.fat_offset = 24, b.fat_length = 33554432;
             b.heap = 24 + 33554432, b.clusters = max_count + 1, b.volume_length = 1ull << 40;
         }),
         false},
        {"root at cluster 1", fields([](Boot& b) { b.root = 1; }), false},
        {"root at cluster 2", fields([](Boot& b) { b.root = 2; }), true},
        {"root at the last cluster", fields([](Boot& b) { b.root = 15873; }), true},
        {"root past the last cluster", fields([](Boot& b) { b.root = 15874; }), false},
    };
    // Each case edits its own default Boot and its own freshly built sector, so no edit carries
    // over into the next case.
    for (const Case& c : cases) {
        Boot b;
        ByteVector sector = boot_sector(b);
        c.change(b, sector);
        const auto g = decode_boot_sector(sector);
        EXPECT_EQ(g.ok(), c.ok) << c.what;
        if (!g.ok()) {
            EXPECT_EQ(g.fault(), Fault::corrupt) << c.what;
        }
    }
    // A buffer one byte short of a full sector must be refused as well.
    EXPECT_FALSE(decode_boot_sector(Bytes(boot_sector(Boot{})).first(511)));
}

// Both fixtures have 512-byte sectors, a FAT at sector 2048 and a heap at sector 4096; they differ
// in cluster size, so FAT length, cluster count and root cluster differ too.
TEST(ExfatBootSector, RealVolumesDecodeAsMkfsExfatMadeThem) {
    struct Case {
        const char* image;
        std::uint32_t cluster, fat_length, clusters, root;
    };
    for (const Case& c : {Case{"exfat.img", 4096, 128, 15872, 5},
                          Case{"exfat-128k.img", 128 * 1024, 256, 1008, 4}}) {
        // Reads the main boot region, 12 sectors of 512 bytes.
        const auto g = decode_boot_region(image_bytes(c.image, 0, 12 * 512));
        ASSERT_TRUE(g.ok()) << c.image;
        EXPECT_EQ(g->bytes_per_sector, 512u) << c.image;
        EXPECT_EQ(g->bytes_per_cluster(), c.cluster) << c.image;
        EXPECT_EQ(g->fat_offset, 2048u) << c.image;
        EXPECT_EQ(g->fat_length, c.fat_length) << c.image;
        EXPECT_EQ(g->cluster_heap_offset, 4096u) << c.image;
        EXPECT_EQ(g->cluster_count, c.clusters) << c.image;
        EXPECT_EQ(g->root_cluster, c.root) << c.image;
        // The decoded volume length must equal the size of the image file itself.
        EXPECT_EQ(g->volume_bytes(),
                  std::filesystem::file_size(tobrin::testing::fixture_path(c.image)));
        // An intact main region is used as it is, not its backup.
        EXPECT_FALSE(g->from_backup);
    }
}

// Only the volume flags and the share in use are left out of the sum, so flipping a bit there
// keeps the region valid, while a flip anywhere else breaks it.
TEST(ExfatBootRegion, TheChecksumCoversAllButTheFlagsAndTheShareInUse) {
    // Worked by hand: 1; rotated to 0x80000000, + 2; rotated to 0x40000001, + 3.
    const ByteVector three = {1, 2, 3};
    EXPECT_EQ(boot_checksum(three), 0x40000004u);

    const ByteVector real = image_bytes("exfat.img", 0, 12 * 512);
    // In the real image, the first word of sector 11 equals the sum over the 11 sectors before it.
    EXPECT_EQ(boot_checksum(Bytes(real).first(11 * 512)), load_le<std::uint32_t>(real, 11 * 512));
    struct Case {
        const char* what;
        std::size_t at;
        bool ok;
    };
    // Drive select sits just before the share in use and is inside the sum; the extended-sector
    // case and the last-word case show that both the summed bytes and the stored words are
    // compared.
    for (const Case& c : {Case{"volume flags", boot::kVolumeFlags, true},
                          Case{"volume flags, high byte", boot::kVolumeFlags + 1, true},
                          Case{"share in use", boot::kPercentInUse, true},
                          Case{"revision", boot::kRevision + 1, false},
                          Case{"drive select", boot::kPercentInUse - 1, false},
                          Case{"an extended boot sector", 5 * 512 + 17, false},
                          Case{"the last checksum word", 12 * 512 - 1, false}}) {
        ByteVector region = real;
        // XOR with 1 flips the lowest bit, a one-bit change that must break the checksum unless
        // the byte is left out of the sum.
        region[c.at] ^= 0x01;
        EXPECT_EQ(decode_boot_region(region).ok(), c.ok) << c.what;
    }
    // One byte short of 12 sectors is refused.
    EXPECT_FALSE(decode_boot_region(Bytes(real).first(12 * 512 - 1)));
}

TEST(ExfatBootRegion, TheBackupServesWhenTheMainRegionFails) {
    // The real disk whose exFAT partition lost its boot sector: the backup region at
    // sector 12 gives the geometry of the copy, partition offset included.
    const auto layout = tobrin::testing::read_disk_layout("exfat-mbr-noboot");
    // Partition 2 of the layout is the exFAT partition; its start is a byte offset, and 24 sectors
    // are read from there so the backup region is included.
    const tobrin::testing::LayoutRow& row = layout.partition(2);
    const ByteVector broken = image_bytes("exfat-mbr-noboot.img", row.start, 24 * 512);
    SpanReader partition(broken);
    const auto g = read_boot_region(partition);
    ASSERT_TRUE(g.ok());
    EXPECT_TRUE(g->from_backup);
    // The backup records the partition offset in sectors, hence row.start / 512.
    EXPECT_EQ(g->partition_offset, row.start / 512);
    EXPECT_EQ(g->cluster_count, 15872u);

    // With 4096-byte sectors the backup lies at byte 49152; one claiming 4096-byte
    // sectors at byte 6144, where 512-byte sectors would put it, is not taken.
    Boot big;
    // 4096-byte sectors with one sector per cluster: the FAT at sector 24 is 16 sectors long
    // (16384 entries, more than the 10002 needed), the heap starts at 24 + 16 = 40, and the volume
    // is exactly the heap plus 10000 clusters.
    big.sector_shift = 12, big.cluster_shift = 0, big.fat_offset = 24, big.fat_length = 16;
    big.heap = 40, big.clusters = 10000, big.volume_length = 40 + 10000;
    const ByteVector region = boot_region(big);
    // 24 sectors of 4096 bytes, all zero except the copied region, so the main region at byte 0
    // fails and only the backup can decode.
    ByteVector volume(24 * 4096);
    std::copy(region.begin(), region.end(), volume.begin() + 12 * 4096);
    SpanReader at_its_place(volume);
    const auto backup = read_boot_region(at_its_place);
    ASSERT_TRUE(backup.ok());
    EXPECT_EQ(backup->bytes_per_sector, 4096u);
    EXPECT_TRUE(backup->from_backup);
    // Zeroed again so the earlier copy at byte 49152 cannot be found.
    std::fill(volume.begin(), volume.end(), 0);
    std::copy(region.begin(), region.end(), volume.begin() + 12 * 512);
    SpanReader misplaced(volume);
    // The same valid region placed where 512-byte sectors would put the backup is refused, because
    // its own sector size puts the backup somewhere else.
    EXPECT_EQ(read_boot_region(misplaced).fault(), Fault::corrupt);

    // Nothing to read at all: the main region's fault.
    SpanReader nothing(Bytes{});
    EXPECT_EQ(read_boot_region(nothing).fault(), Fault::read_failed);
}

// ---- Geometry, FAT chains and the allocation bitmap --------------------------------

Geometry small_geometry() {
    // Clusters are 8 × 512 = 4096 bytes; the FAT fills sector 1 (bytes 512 to 1023) and the heap
    // starts at sector 16, which is byte 8192.
    Geometry g;
    g.bytes_per_sector = 512;
    g.sectors_per_cluster = 8;
    g.fat_offset = 1;
    g.fat_length = 1;
    g.cluster_heap_offset = 16;
    g.cluster_count = 99;  // clusters 2 to 100
    return g;
}

TEST(ExfatGeometry, ClustersLieInTheHeapUpToTheLastOne) {
    const Geometry g = small_geometry();
    EXPECT_EQ(g.cluster_offset(1), std::nullopt);
    // Cluster 2 is the first cluster of the heap, at 16 × 512 = 8192 bytes; cluster 100 lies 98
    // clusters further on, at 8192 + 98 × 4096.
    EXPECT_EQ(g.cluster_offset(2), 16u * 512);
    EXPECT_EQ(g.cluster_offset(100), 16u * 512 + 98u * 4096);
    EXPECT_EQ(g.cluster_offset(101), std::nullopt);
    // holds_contiguous asks whether length bytes from a cluster stay inside the heap: only 4096
    // bytes remain from cluster 100, and from cluster 2 the whole heap of 99 clusters remains.
    EXPECT_TRUE(g.holds_contiguous(100, 4096));
    EXPECT_FALSE(g.holds_contiguous(100, 4097));
    EXPECT_TRUE(g.holds_contiguous(2, 99 * 4096));
    EXPECT_FALSE(g.holds_contiguous(2, 99 * 4096 + 1));
    EXPECT_FALSE(g.holds_contiguous(1, 1));
    // A length this large would overflow any offset sum, and it must be refused rather than wrap
    // around.
    EXPECT_FALSE(g.holds_contiguous(2, UINT64_MAX));

    Geometry two = g;
    two.fat_count = 2;
    // With fat_length 1 the second FAT follows the first one sector later, at byte 1024.
    EXPECT_EQ(two.active_fat_offset(), 512u);
    two.volume_flags = boot::kSecondFatActive;
    EXPECT_EQ(two.active_fat_offset(), 1024u);
    two.fat_count = 1;  // the flag means nothing without a second FAT
    EXPECT_EQ(two.active_fat_offset(), 512u);
}

// A volume of small_geometry() holding only its FAT, with `links` set in it.
ByteVector volume_with_fat(const std::map<std::uint32_t, std::uint32_t>& links) {
    // Two sectors: sector 0 stays empty and sector 1 is the FAT, where cluster c's entry sits at
    // byte 512 + 4c; a cluster without a link reads as 0, a free entry.
    ByteVector volume(2 * 512);
    for (const auto& [cluster, next] : links) put32(volume, 512 + cluster * 4, next);
    return volume;
}

// Each case follows the chain from cluster 2. A cluster whose entry ends the chain or is invalid
// is still kept, but a next value that is out of range or already seen is not.
TEST(ExfatChain, AllThirtyTwoBitsOfAnEntryCount) {
    struct Case {
        const char* what;
        std::map<std::uint32_t, std::uint32_t> links;
        std::vector<std::uint32_t> chain;
        fat::ChainEnd end;
    };
    using End = fat::ChainEnd;
    // 0xFFFFFFF7 marks a bad cluster, and 0xFFFFFFF8 through 0xFFFFFFFF end the chain; 100 is the
    // last cluster, so 101 is out of range, and 0x10000003 is compared in full, not masked.
    const std::vector<Case> cases = {
        {"end mark", {{2, 3}, {3, 0xFFFFFFFF}}, {2, 3}, End::end_mark},
        {"lowest value past the bad mark", {{2, 0xFFFFFFF8}}, {2}, End::end_mark},
        {"bad cluster", {{2, 3}, {3, 0xFFFFFFF7}}, {2, 3}, End::bad_cluster},
        {"free entry", {{2, 3}}, {2, 3}, End::free},
        {"at the last cluster", {{2, 100}, {100, 0xFFFFFFFF}}, {2, 100}, End::end_mark},
        {"one past the last cluster", {{2, 101}}, {2}, End::out_of_range},
        // FAT32 would keep 28 bits of this and read cluster 3.
        {"high bits set", {{2, 0x10000003}}, {2}, End::out_of_range},
        {"loop", {{2, 3}, {3, 2}}, {2, 3}, End::loop},
    };
    for (const Case& c : cases) {
        const ByteVector volume = volume_with_fat(c.links);
        SpanReader reader(volume);
        // This Geometry has one FAT and no flags, so the FAT at byte 512 is the one read.
        const fat::Chain chain = follow_chain(reader, small_geometry(), 2);
        EXPECT_EQ(chain.clusters, c.chain) << c.what;
        EXPECT_EQ(chain.end, c.end) << c.what;
    }
}

TEST(ExfatChain, TheSecondFatIsReadWhenTheFlagsMakeItActive) {
    // Three sectors: the first FAT at byte 512 and the second at byte 1024 hold different chains
    // for cluster 2, so the result shows which FAT was read.
    ByteVector volume(3 * 512);
    put32(volume, 512 + 2 * 4, 0xFFFFFFFF);  // first FAT: cluster 2 alone
    put32(volume, 1024 + 2 * 4, 7);          // second FAT: 2, 7
    put32(volume, 1024 + 7 * 4, 0xFFFFFFFF);
    Geometry g = small_geometry();
    g.fat_count = 2, g.volume_flags = boot::kSecondFatActive;
    SpanReader reader(volume);
    EXPECT_EQ(follow_chain(reader, g, 2).clusters, (std::vector<std::uint32_t>{2, 7}));
}

TEST(ExfatBitmap, BitsCountFromClusterTwo) {
    const ByteVector bitmap = {0x81, 0x01};  // clusters 2, 9 and 10
    // Bit k stands for cluster k + 2, least significant bit first: 0x81 sets bits 0 and 7
    // (clusters 2 and 9), and 0x01 in byte 1 sets bit 8 (cluster 10). 16 bits cover clusters 2 to
    // 17, so clusters 1 and 18 get no answer.
    EXPECT_EQ(cluster_in_use(bitmap, 1), std::nullopt);
    EXPECT_EQ(cluster_in_use(bitmap, 2), true);
    EXPECT_EQ(cluster_in_use(bitmap, 3), false);
    EXPECT_EQ(cluster_in_use(bitmap, 9), true);
    EXPECT_EQ(cluster_in_use(bitmap, 10), true);
    EXPECT_EQ(cluster_in_use(bitmap, 17), false);
    EXPECT_EQ(cluster_in_use(bitmap, 18), std::nullopt);
}

// ---- Entry sets --------------------------------------------------------------------

ByteVector entry(std::uint8_t type) {
    // A blank 32-byte directory entry with only its type byte set.
    ByteVector e(32);
    e[0] = type;
    return e;
}

void seal(ByteVector& set) {
    // The set checksum must be written after every other byte of the set, so any later edit needs
    // another seal.
    put16(set, file::kSetChecksum, set_checksum(set));
}

// A live set: File, Stream Extension and as many File Name entries as the name needs.
ByteVector file_set(std::u16string_view name, std::uint64_t size = 5000) {
    ByteVector set = entry(kFile);
    const std::size_t names = (name.size() + 14) / 15;
    set[file::kSecondaryCount] = static_cast<std::uint8_t>(1 + names);
    put16(set, file::kAttributes, 0x20);
    put32(set, file::kModified, 0x530F5E66);  // 2021-08-15 11:51:12
    // 100 increments of 10 ms add one second to the 12 seconds the stamp holds.
    set[file::kModified10ms] = 100;
    // The high bit marks the offset as valid, and the low bits count quarter hours: 22 × 15 = 330
    // minutes.
    set[file::kModifiedUtcOffset] = 0x80 | 22;  // +5:30
    ByteVector stream = entry(kStreamExtension);
    // kNoFatChain marks the data as contiguous from cluster 9.
    stream[stream::kFlags] = stream::kAllocationPossible | stream::kNoFatChain;
    stream[stream::kNameLength] = static_cast<std::uint8_t>(name.size());
    put64(stream, stream::kValidDataLength, size);
    put32(stream, stream::kFirstCluster, 9);
    put64(stream, stream::kDataLength, size);
    set.insert(set.end(), stream.begin(), stream.end());
    for (std::size_t i = 0; i < names; ++i) {
        ByteVector part = entry(kFileName);
        // k stops at the name's size, so the rest of the last name entry stays zero.
        for (std::size_t k = 0; k < 15 && 15 * i + k < name.size(); ++k) {
            put16(part, name::kChars + 2 * k, name[15 * i + k]);
        }
        set.insert(set.end(), part.begin(), part.end());
    }
    seal(set);
    return set;
}

// Turns a live set into its deleted form by clearing the in-use bit in the type byte of every
// 32-byte entry.
void clear_in_use_bits(ByteVector& set) {
    for (std::size_t at = 0; at < set.size(); at += 32) set[at] &= ~kInUse;
}

TEST(ExfatFileSet, ALiveSetAndTheSameSetDeleted) {
    ByteVector set = file_set(u"report.doc");
    auto live = decode_file_set(set);
    ASSERT_TRUE(live.ok());
    EXPECT_FALSE(live->deleted);
    // File, Stream Extension and a single name entry, since 10 units fit in one.
    EXPECT_EQ(live->entry_count, 3u);
    EXPECT_EQ(live->name, u"report.doc");
    EXPECT_EQ(live->data_length, 5000u);
    EXPECT_EQ(live->valid_data_length, 5000u);
    EXPECT_EQ(live->first_cluster, 9u);
    EXPECT_TRUE(live->no_fat_chain);
    EXPECT_TRUE(live->allocation_possible);
    EXPECT_FALSE(live->is_directory());
    ASSERT_TRUE(live->modified);
    EXPECT_EQ(live->modified->second, 13);  // 12 and the 10 ms increment's second
    EXPECT_EQ(live->modified->utc_offset_minutes, 330);

    // Deleting clears the in-use bits and nothing else: the checksum still holds.
    clear_in_use_bits(set);
    const auto deleted = decode_file_set(set);
    ASSERT_TRUE(deleted.ok());
    EXPECT_TRUE(deleted->deleted);
    EXPECT_EQ(deleted->name, u"report.doc");
}

TEST(ExfatFileSet, EveryBoundOfTheSetAtItsLimitAndOnePast) {
    const std::u16string longest(255, u'n');
    struct Case {
        const char* what;
        std::function<ByteVector()> make;
        bool ok;
    };
    // changed builds a fresh set on each call, applies f, and by default reseals, so a case tests
    // the edit alone; reseal false keeps the old checksum. The name is copied into an owned string
    // so the stored lambda does not hold a view.
    const auto changed = [](std::u16string_view name, std::function<void(ByteVector&)> f,
                            bool reseal = true) {
        return [name = std::u16string(name), f, reseal] {
            ByteVector set = file_set(name);
            f(set);
            if (reseal) seal(set);
            return set;
        };
    };
    const auto as_is = [&changed](std::u16string_view name) {
        return changed(name, [](ByteVector&) {});
    };
    // Offsets below: byte 1 is the secondary count, the Stream Extension starts at byte 32 and the
    // first name entry at 64. A set for u"a" has 3 entries, so a count of 3 claims a fourth entry
    // that its 96 bytes don't hold; 255 characters take 19 entries, and 19 secondaries would make
    // 20.
    const std::vector<Case> cases = {
        {"15 characters in one name entry", as_is(u"fifteen chars.x"), true},
        {"16 characters in two", as_is(u"sixteen chars.xy"), true},
        {"255 characters in 17", as_is(longest), true},
        {"checksum off by one",
         changed(
             u"a",
             [](ByteVector& s) { put16(s, 2, static_cast<std::uint16_t>(set_checksum(s) + 1)); },
             false),
         false},
        {"a byte of a name changed, checksum not",
         changed(
             u"a", [](ByteVector& s) { s[66] ^= 1; }, false),
         false},
        {"one secondary", changed(u"a", [](ByteVector& s) { s[1] = 1; }), false},
        {"19 secondaries", changed(longest, [](ByteVector& s) { s[1] = 19, s.resize(20 * 32); }),
         false},
        {"set longer than the folder's bytes", changed(u"a", [](ByteVector& s) { s[1] = 3; }),
         false},
        {"a name entry first", changed(u"a", [](ByteVector& s) { s[32] = kFileName; }), false},
        {"name length 0", changed(u"a", [](ByteVector& s) { s[32 + 3] = 0; }), false},
        {"16 characters in one name entry",
         changed(u"fifteen chars.x", [](ByteVector& s) { s[32 + 3] = 16; }), false},
        {"a stream extension where a name entry belongs",
         changed(u"a", [](ByteVector& s) { s[64] = kStreamExtension; }), false},
        {"stream extension in use, file deleted",
         changed(u"a", [](ByteVector& s) { s[0] = kFile & ~kInUse; }), false},
        {"name entry deleted, file in use",
         changed(u"a", [](ByteVector& s) { s[64] = kFileName & ~kInUse; }), false},
        {"valid data length at the size",
         changed(u"a", [](ByteVector& s) { put64(s, 32 + 8, 5000); }), true},
        {"valid data length below the size",
         changed(u"a", [](ByteVector& s) { put64(s, 32 + 8, 17); }), true},
        {"valid data length past the size",
         changed(u"a", [](ByteVector& s) { put64(s, 32 + 8, 5001); }), false},
        {"a vendor entry after the names",
         changed(u"a", [](ByteVector& s) { s[1] = 3, s.resize(4 * 32), s[96] = 0xE0; }), true},
    };
    for (const Case& c : cases) {
        const ByteVector set = c.make();
        const auto decoded = decode_file_set(set);
        EXPECT_EQ(decoded.ok(), c.ok) << c.what;
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.fault(), Fault::corrupt) << c.what;
        }
    }
    // The 255-unit name spans 17 name entries, 19 entries in all, and comes back whole.
    const auto longest_set = decode_file_set(file_set(longest));
    ASSERT_TRUE(longest_set.ok());
    EXPECT_EQ(longest_set->entry_count, 19u);
    EXPECT_EQ(longest_set->name, longest);
}

TEST(ExfatTimestamp, FieldsInRangeDecodeAndOthersGiveNone) {
    // 2021-08-15 11:51:12 local.
    const std::uint32_t stamp = 41u << 25 | 8u << 21 | 15u << 16 | 11u << 11 | 51u << 5 | 6u;
    struct Case {
        const char* what;
        std::uint32_t stamp;
        std::uint8_t increment, offset;
        std::optional<int> second, millisecond, offset_minutes;
    };
    // Packs only the date and leaves the time at zero, which is midnight.
    const auto day = [](int year, int month, int d) {
        return static_cast<std::uint32_t>((year - 1980) << 25 | month << 21 | d << 16);
    };
    // Offsets: the low 7 bits are a signed count of quarter hours, so 0x72 is 114 - 128 = -14,
    // giving -210 minutes; 0xC0 gives -64, or -960 minutes; 0xBF gives 63, or 945 minutes.
    // Increments are 10 ms each up to 199, so 199 adds 1 s and 990 ms. A seconds field of 29 is 58
    // s, which becomes 59 s and 990 ms; 30 would be 60 s.
    const std::vector<Case> cases = {
        {"no increment, no zone", stamp, 0, 0, 12, 0, std::nullopt},
        {"UTC", stamp, 0, 0x80, 12, 0, 0},
        {"+5:30", stamp, 100, 0x80 | 22, 13, 0, 330},
        {"-3:30", stamp, 0, 0x80 | 0x72, 12, 0, -210},
        {"-16:00", stamp, 0, 0xC0, 12, 0, -960},
        {"+15:45", stamp, 0, 0xBF, 12, 0, 945},
        {"offset bits without the valid bit", stamp, 0, 0x16, 12, 0, std::nullopt},
        {"the largest increment", stamp, 199, 0x80, 13, 990, 0},
        {"an increment past it", stamp, 200, 0x80, std::nullopt, std::nullopt, std::nullopt},
        {"29 February of a leap year", day(2020, 2, 29), 0, 0, 0, 0, std::nullopt},
        {"29 February of another year", day(2021, 2, 29), 0, 0, std::nullopt, std::nullopt,
         std::nullopt},
        {"31 April", day(2021, 4, 31), 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {"month 13", day(2021, 13, 1), 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {"nothing written", 0, 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {"hour 24", day(2021, 1, 1) | 24u << 11, 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {"minute 60", day(2021, 1, 1) | 60u << 5, 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {"58 seconds", day(2021, 1, 1) | 29u, 199, 0, 59, 990, std::nullopt},
        {"60 seconds", day(2021, 1, 1) | 30u, 0, 0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = decode_timestamp(c.stamp, c.increment, c.offset);
        // A case that expects no second expects no timestamp at all.
        ASSERT_EQ(t.has_value(), c.second.has_value()) << c.what;
        if (!t) continue;
        EXPECT_EQ(t->second, c.second) << c.what;
        EXPECT_EQ(t->millisecond, c.millisecond) << c.what;
        EXPECT_EQ(t->utc_offset_minutes, c.offset_minutes) << c.what;
        // unix_seconds exists only when the offset is known, since a local time alone fixes no
        // instant.
        EXPECT_EQ(t->unix_seconds().has_value(), c.offset_minutes.has_value()) << c.what;
    }
    // 11:51:13 at +5:30 is 06:21:13 UTC; the last day the format holds, in UTC.
    EXPECT_EQ(decode_timestamp(stamp, 100, 0x80 | 22)->unix_seconds(), 1629008473);
    // 2107 is the last year the 7-bit year field reaches: 1980 + 127.
    EXPECT_EQ(
        decode_timestamp(day(2107, 12, 31) | 23u << 11 | 59u << 5 | 29u, 0, 0x80)->unix_seconds(),
        4354819198);
}

TEST(ExfatOtherEntries, LabelBitmapAndUpcaseWithTheirBounds) {
    ByteVector label = entry(kVolumeLabel);
    // 11 characters are accepted; a count of 12 is refused.
    label[label::kCharacterCount] = 11;
    for (std::size_t i = 0; i < 11; ++i) put16(label, label::kChars + 2 * i, u"ELEVEN CHRS"[i]);
    EXPECT_EQ(*decode_volume_label(label), u"ELEVEN CHRS");
    label[label::kCharacterCount] = 12;
    EXPECT_FALSE(decode_volume_label(label));

    const Geometry g = small_geometry();  // 99 clusters: 13 bytes of bitmap
    ByteVector bitmap = entry(kAllocationBitmap);
    // Cluster 100 is the last cluster, so a 13-byte bitmap fits there, while cluster 101 lies past
    // the heap.
    put32(bitmap, placed::kFirstCluster, 100);
    put64(bitmap, placed::kDataLength, 13);
    const auto decoded = decode_allocation_bitmap(bitmap, g);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first_cluster, 100u);
    EXPECT_FALSE(decoded->second_fat);
    // 12 bytes hold only 96 bits, three short of the 99 clusters.
    put64(bitmap, placed::kDataLength, 12);
    EXPECT_FALSE(decode_allocation_bitmap(bitmap, g));
    put64(bitmap, placed::kDataLength, 13);
    put32(bitmap, placed::kFirstCluster, 101);
    EXPECT_FALSE(decode_allocation_bitmap(bitmap, g));

    ByteVector upcase = entry(kUpcaseTable);
    // The decoded table_checksum must equal the value written here.
    put32(upcase, upcase::kTableChecksum, 0xE619D30D);
    put32(upcase, placed::kFirstCluster, 3);
    put64(upcase, placed::kDataLength, 5836);
    EXPECT_EQ(decode_upcase_table(upcase, g)->table_checksum, 0xE619D30Du);
    // A table of length zero is refused.
    put64(upcase, placed::kDataLength, 0);
    EXPECT_FALSE(decode_upcase_table(upcase, g));
}

TEST(ExfatDirectoryWalk, FailedSetsAreCountedAndTheWalkStopsAtTheEndMark) {
    // The folder opens with a label entry, then a good set, a set whose checksum no longer
    // matches, and a lone deleted name entry.
    ByteVector folder = entry(kVolumeLabel);
    const ByteVector good = file_set(u"kept.txt");
    ByteVector broken = file_set(u"broken.txt");
    broken[70] ^= 1;  // a name character changed after the checksum was made
    const ByteVector stray = entry(kFileName & ~kInUse);
    ByteVector tail = file_set(u"cut short, its set runs past the folder");
    for (const ByteVector& part : {good, broken, stray}) {
        folder.insert(folder.end(), part.begin(), part.end());
    }
    ByteVector ended = folder;
    // An all-zero entry marks the end of the directory, so the copy of good after it must never be
    // reached.
    ended.insert(ended.end(), 32, 0);  // end of directory
    ended.insert(ended.end(), good.begin(), good.end());
    // folder gets the tail set without its last entry, so that set claims more entries than the
    // folder holds; folder has no end mark.
    folder.insert(folder.end(), tail.begin(), tail.end() - 32);

    DirectoryWalk walk(ended);
    std::vector<std::uint8_t> types;
    std::vector<std::u16string> names;
    // next yields one item for each set or lone entry; item->file is set only when a whole set
    // decodes.
    while (const auto item = walk.next()) {
        types.push_back(item->entry[0]);
        if (item->file) names.push_back(item->file->name);
    }
    // The broken set's stream and name entries come alone after its File entry.
    EXPECT_EQ(types, (std::vector<std::uint8_t>{kVolumeLabel, kFile, kStreamExtension, kFileName,
                                                kFileName & ~kInUse}));
    EXPECT_EQ(names, std::vector<std::u16string>{u"kept.txt"});
    // Only the broken set is counted; the stray deleted name entry comes back as an item instead.
    EXPECT_EQ(walk.passed_over().corrupt, 1u);
    EXPECT_TRUE(walk.reached_end_mark());

    DirectoryWalk cut(folder);
    std::size_t items = 0;
    while (cut.next()) ++items;
    // The cut-off set adds a second corrupt count.
    EXPECT_EQ(cut.passed_over().corrupt, 2u);
    EXPECT_FALSE(cut.reached_end_mark());
    EXPECT_EQ(items, 5u + 3u);  // as above, then the cut set's stream and two names
}

// ---- Placement ---------------------------------------------------------------------

TEST(ExfatPlacement, ContiguousAlongTheChainAndContiguousAfterACutChain) {
    // Clusters 2 -> 3 -> 7 -> end; cluster 20's entry free (a deleted file's).
    const ByteVector volume = volume_with_fat({{2, 3}, {3, 7}, {7, 0xFFFFFFFF}});
    SpanReader reader(volume);
    const Geometry g = small_geometry();
    // Turns a placement into (first cluster, count) pairs, or nullopt when place refuses the set.
    const auto runs =
        [&](FileSet f) -> std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> {
        const auto p = place(reader, g, f);
        if (!p) return std::nullopt;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const ClusterRun& r : p->runs) out.emplace_back(r.first, r.count);
        return out;
    };
    using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    FileSet f;
    // Three clusters follow the chain 2, 3, 7: clusters 2 and 3 are adjacent and make one run, and
    // 7 makes another.
    f.first_cluster = 2, f.data_length = 3 * 4096;
    EXPECT_EQ(runs(f), (Runs{{2, 2}, {7, 1}}));
    // One byte past two clusters still needs a third cluster.
    f.data_length = 2 * 4096 + 1;
    EXPECT_EQ(runs(f), (Runs{{2, 2}, {7, 1}}));
    f.data_length = 2 * 4096;  // the chain goes on past what the length needs
    EXPECT_EQ(runs(f), (Runs{{2, 2}}));
    f.data_length = 5 * 4096;  // the chain ends early: contiguous after cluster 7
    EXPECT_EQ(runs(f), (Runs{{2, 2}, {7, 3}}));
    // chain_cut records how the chain ended before the length was covered.
    EXPECT_EQ(place(reader, g, f)->chain_cut, fat::ChainEnd::end_mark);
    f.first_cluster = 20, f.data_length = 3 * 4096;  // a deleted file's cleared chain
    // The free entry at 20 ends the chain at once, so all 3 clusters are taken contiguously from
    // 20.
    EXPECT_EQ(runs(f), (Runs{{20, 3}}));
    EXPECT_EQ(place(reader, g, f)->chain_cut, fat::ChainEnd::free);
    f.first_cluster = 98;  // 98, 99, 100: the last clusters there are
    EXPECT_EQ(runs(f), (Runs{{98, 3}}));
    f.first_cluster = 99;
    // From 99, three clusters would reach 101, past the heap, so placement is refused, with or
    // without a FAT chain.
    EXPECT_EQ(runs(f), std::nullopt);
    f.no_fat_chain = true, f.first_cluster = 98;
    EXPECT_EQ(runs(f), (Runs{{98, 3}}));
    f.first_cluster = 99;
    EXPECT_EQ(runs(f), std::nullopt);
    f.first_cluster = 0, f.data_length = 0;
    // An empty file with no cluster places as no runs.
    EXPECT_EQ(runs(f), Runs{});
    f.data_length = 1;
    // One byte of data with cluster 0 has nowhere to lie.
    EXPECT_EQ(runs(f), std::nullopt);
    f.no_fat_chain = true, f.first_cluster = 2, f.data_length = UINT64_MAX;
    // A length of UINT64_MAX cannot fit in the heap and must not wrap around.
    EXPECT_EQ(runs(f), std::nullopt);

    f.no_fat_chain = false, f.data_length = 5 * 4096;
    // This reader ends at byte 512, where the FAT begins, so the chain cannot be read and the
    // fault is read_failed, not corrupt.
    SpanReader no_fat(Bytes(volume).first(512));
    EXPECT_EQ(place(no_fat, g, f).fault(), Fault::read_failed);
}

// ---- The real volume ---------------------------------------------------------------

std::string to_utf8(std::u16string_view text) {
    // Encodes UTF-16 as UTF-8 for the path keys: a high surrogate with a unit after it combines
    // into one code point above 0xFFFF, and each code point becomes 1 to 4 bytes by range; U+00E9,
    // for example, gives 0xC3 0xA9.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            out +=
                {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                 static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

// Every set of the volume by path, folders read as their sets place them, deleted
// ones too; `deleted` says whether the set or a folder above it is deleted.
struct Found {
    FileSet set;
    // True when the set itself or any folder above it is deleted.
    bool deleted = false;
};

class RealVolume {
  public:
    // bytes_ is declared before reader_, so the image is loaded before reader_ is built over it.
    RealVolume()
        : bytes_(
              image_bytes("exfat.img", 0,
                          std::filesystem::file_size(tobrin::testing::fixture_path("exfat.img")))),
          reader_(bytes_) {
        // Geometry comes from the image's boot region; the root folder is then read by following
        // its FAT chain and walked recursively.
        geometry_ = *read_boot_region(reader_);
        walk(chain_bytes(geometry_.root_cluster), "", false);
    }
    const Geometry& geometry() const { return geometry_; }
    const std::multimap<std::string, Found>& found() const { return found_; }
    std::vector<DirectoryWalk::Item> root_items() {
        std::vector<DirectoryWalk::Item> items;
        // Stored in the member root_ rather than in a local, so the bytes the returned items refer
        // to live as long as the RealVolume does.
        root_ = chain_bytes(geometry_.root_cluster);
        DirectoryWalk walk(root_);
        while (auto item = walk.next()) items.push_back(*item);
        return items;
    }
    Bytes clusters(std::uint32_t first, std::uint64_t length) const {
        // Reads straight from the loaded image; the first cluster must lie in the heap, since the
        // optional offset is dereferenced.
        return Bytes(bytes_).subspan(*geometry_.cluster_offset(first), length);
    }

  private:
    // Concatenates the clusters of a FAT chain in order, however the chain ended.
    ByteVector chain_bytes(std::uint32_t first) {
        ByteVector out;
        for (const std::uint32_t c : follow_chain(reader_, geometry_, first).clusters) {
            const Bytes cluster = clusters(c, geometry_.bytes_per_cluster());
            out.insert(out.end(), cluster.begin(), cluster.end());
        }
        return out;
    }

    void walk(const ByteVector& folder, const std::string& path, bool deleted) {
        DirectoryWalk entries(folder);
        while (const auto item = entries.next()) {
            // Lone entries that are not part of a decoded set are skipped.
            if (!item->file) continue;
            const FileSet& set = *item->file;
            const std::string child = path + to_utf8(set.name);
            // A multimap, because a deleted set and a live one can share a path.
            found_.emplace(child, Found{set, deleted || set.deleted});
            if (!set.is_directory()) continue;
            // A subfolder, deleted or not, is read from the runs its set places, not from its FAT
            // chain alone.
            const auto placement = place(reader_, geometry_, set);
            ASSERT_TRUE(placement) << child;
            ByteVector bytes;
            for (const ClusterRun& run : placement->runs) {
                const Bytes part =
                    clusters(run.first, std::uint64_t{run.count} * geometry_.bytes_per_cluster());
                bytes.insert(bytes.end(), part.begin(), part.end());
            }
            // Trimmed to data_length so the walk never reads slack in the last cluster past the
            // folder's end.
            bytes.resize(set.data_length);
            walk(bytes, child + "/", deleted || set.deleted);
        }
    }

    ByteVector bytes_;
    SpanReader reader_;
    Geometry geometry_;
    ByteVector root_;
    std::multimap<std::string, Found> found_;
};

// Seconds since 1970 of a manifest's time ("M/D/YYYY h:m:s", UTC).
std::int64_t manifest_seconds(const std::string& text) {
    std::tm t{};
    std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &t.tm_mon, &t.tm_mday, &t.tm_year, &t.tm_hour,
                &t.tm_min, &t.tm_sec);
    // tm counts months from 0 and years from 1900.
    t.tm_mon -= 1;
    t.tm_year -= 1900;
    // timegm reads the fields as UTC, not local time.
    return timegm(&t);
}

TEST(ExfatRealVolume, EverySetTheManifestListsIsFoundWithItsSizeAndTime) {
    RealVolume volume;
    std::size_t checked = 0;
    for (const tobrin::testing::ManifestRow& row : tobrin::testing::read_manifest("exfat")) {
        // Rows marked record-reused are skipped.
        if (row.has("record-reused")) continue;
        const auto [first, last] = volume.found().equal_range(row.path);
        std::vector<Found> matches;
        for (auto it = first; it != last; ++it) {
            // A live set and a deleted set can share a path, so matches are filtered by the row's
            // deleted flag, and exactly one must remain.
            if (it->second.deleted == row.deleted) matches.push_back(it->second);
        }
        ASSERT_EQ(matches.size(), 1u) << row.path;
        const FileSet& set = matches[0].set;
        EXPECT_EQ(set.data_length, row.size) << row.path;
        // A valid data length below the size must match the row's valid-length mark.
        EXPECT_EQ(set.valid_data_length < set.data_length, row.has("valid-length")) << row.path;
        ASSERT_TRUE(set.modified) << row.path;
        // Every checked row must carry the +5:30 offset, 330 minutes.
        EXPECT_EQ(set.modified->utc_offset_minutes, 330) << row.path;
        // Compared as UTC seconds, so the offset is applied before matching the manifest time.
        EXPECT_EQ(set.modified->unix_seconds(), manifest_seconds(row.time)) << row.path;
        ++checked;
    }
    // Makes sure a walk that finds few sets cannot pass by checking little.
    EXPECT_GT(checked, 100u);
}

TEST(ExfatRealVolume, TheRootHoldsLabelBitmapAndUpcaseAndTheBitmapTellsFreeFromTaken) {
    RealVolume volume;
    std::map<std::uint8_t, Bytes> primaries;
    // Keyed by type byte; emplace keeps the first entry of each type.
    for (const auto& item : volume.root_items()) primaries.emplace(item.entry[0], item.entry);
    ASSERT_TRUE(primaries.count(kVolumeLabel) && primaries.count(kAllocationBitmap) &&
                primaries.count(kUpcaseTable));
    EXPECT_EQ(*decode_volume_label(primaries[kVolumeLabel]), u"TOBRIN");
    ASSERT_TRUE(decode_upcase_table(primaries[kUpcaseTable], volume.geometry()));
    const auto bitmap = decode_allocation_bitmap(primaries[kAllocationBitmap], volume.geometry());
    ASSERT_TRUE(bitmap);
    // The bitmap is viewed in place in the image: data_length bytes from its first cluster.
    const Bytes bits = volume.clusters(bitmap->first_cluster, bitmap->data_length);

    const auto first_cluster = [&](const char* path) {
        return volume.found().find(path)->second.set.first_cluster;
    };
    // A live file's first cluster is marked taken, and a deleted root file's first cluster is
    // marked free.
    EXPECT_EQ(cluster_in_use(bits, first_cluster("tiny.txt")), true);
    EXPECT_EQ(cluster_in_use(bits, first_cluster("deleted root.txt")), false);
    // A fragmented file deleted: its chain cleared, its first cluster free.
    const FileSet& gone = volume.found().find("Data/frag b.bin")->second.set;
    EXPECT_TRUE(gone.deleted);
    EXPECT_FALSE(gone.no_fat_chain);
    EXPECT_EQ(cluster_in_use(bits, gone.first_cluster), false);
}

}  // namespace
}  // namespace tobrin::formats::exfat
