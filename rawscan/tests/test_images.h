// Small synthetic disks for the raw engine's tests: NTFS records and partitions,
// FAT32 partitions, and the callbacks that collect what the engines report.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tobrin/formats/fat.h"
#include "tobrin/platform/device.h"
#include "tobrin/platform/machine.h"
#include "tobrin/platform/system.h"
#include "tobrin/testing/ntfs_builders.h"

namespace rawscan::testing {

using namespace tobrin::testing;

// A 2 MiB NTFS partition with one sector per cluster: boot sectors, an MFT of 64
// records 32 KiB in, and the root folder (record 5). Records are 1024 bytes, or one
// sector on disks with larger sectors.
class NtfsImage {
  public:
    // 2 << 20 = 2097152 bytes.
    static constexpr std::uint64_t kBytes = 2 << 20;
    static constexpr std::uint64_t kMftByte = 32 * 1024;
    static constexpr std::uint64_t kRecords = 64;

    // Records are 1024 bytes unless sectors are larger: 4096-byte sectors give 4096-byte records.
    explicit NtfsImage(std::uint32_t sector_size = 512)
        : sector_size_(sector_size),
          record_size_(std::max<std::uint32_t>(1024, sector_size)),
          bytes_(kBytes, 0) {
        boot(0);
        // The last sector holds the backup boot sector, which the total of sectors() - 1 leaves
        // out.
        boot(sectors() - 1);
        // With 512-byte sectors the MFT takes 64 × 1024 / 512 = 128 clusters, starting at cluster
        // 32768 / 512 = 64.
        const std::uint64_t clusters = kRecords * record_size_ / sector_size_;
        const std::uint64_t first = kMftByte / sector_size_;
        // The data run 0x22 uses the NTFS run encoding: two bytes of length, then two bytes of
        // start cluster, then a 0 terminator. For 512-byte sectors that is 0x80 0x00 then 0x40
        // 0x00.
        record(0, builder(0, 1, 1)
                      .standard_information(0x6)
                      .file_name(reference(5, 5), u"$MFT", 3, 0x6)
                      .non_resident(0x80,
                                    {0x22, static_cast<std::uint8_t>(clusters),
                                     static_cast<std::uint8_t>(clusters >> 8),
                                     static_cast<std::uint8_t>(first),
                                     static_cast<std::uint8_t>(first >> 8), 0x00},
                                    clusters, sector_size_, kRecords * record_size_)
                      .build());
        // The root folder is record 5 with sequence 5. Its file-name parent reference (5, 5)
        // points to itself.
        record(5, builder(5, 3, 5)
                      .standard_information(0x6)
                      .file_name(reference(5, 5), u".", 3, 0x10000006)
                      .index_root()
                      .build());
    }

    std::uint64_t sectors() const { return kBytes / sector_size_; }
    std::uint32_t sector_size() const { return sector_size_; }
    std::uint32_t record_size() const { return record_size_; }
    RecordBuilder builder(std::uint32_t number, std::uint16_t flags,
                          std::uint16_t sequence = 1) const {
        return RecordBuilder(number, flags, sequence, record_size_);
    }

    void record(std::uint64_t number, const std::vector<std::uint8_t>& r) {
        // Record n is copied to 32768 + n × record_size: record 5 of 1024 bytes lands at 37888.
        std::copy(r.begin(), r.end(), bytes_.begin() + kMftByte + number * record_size_);
    }
    void folder(std::uint32_t number, std::uint64_t parent, const std::u16string& name,
                std::uint16_t sequence = 1, bool in_use = true) {
        // Folder flags are 3 in use and 2 deleted, and file flags are 1 and 0, so bit 0 is the
        // in-use bit.
        record(number, builder(number, in_use ? 3 : 2, sequence)
                           .standard_information(0x10)
                           .file_name(parent, name, 1, 0x10000000)
                           .index_root()
                           .build());
    }
    void file(std::uint32_t number, std::uint64_t parent, const std::u16string& name,
              const std::string& contents, bool in_use = true) {
        record(number,
               builder(number, in_use ? 1 : 0)
                   .standard_information(0x20)
                   .file_name(parent, name)
                   .resident(0x80, std::vector<std::uint8_t>(contents.begin(), contents.end()))
                   .build());
    }
    // Fills cluster `cluster` (one sector) with `byte`.
    void fill_cluster(std::uint64_t cluster, std::uint8_t byte) {
        std::fill_n(bytes_.begin() + cluster * sector_size_, sector_size_, byte);
    }
    void zero_sector(std::uint64_t sector) {
        std::fill_n(bytes_.begin() + sector * sector_size_, sector_size_, 0);
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    void boot(std::uint64_t sector) {
        // Gives the MFT at cluster 64 and its mirror right after the 128 MFT clusters, at 192
        // (512-byte sectors). The record size code is minus the log2 of the record size: 1024
        // gives -10.
        const std::uint64_t mft = kMftByte / sector_size_;
        write_ntfs_boot(
            std::span(bytes_).subspan(sector * sector_size_, sector_size_),
            {.bytes_per_sector = sector_size_,
             .sectors_per_cluster = 1,
             .total_sectors = sectors() - 1,
             .mft_cluster = mft,
             .mirror_cluster = mft + kRecords * record_size_ / sector_size_,
             .record_size_code = static_cast<std::int8_t>(-std::countr_zero(record_size_))});
    }
    std::uint32_t sector_size_;
    std::uint32_t record_size_;
    std::vector<std::uint8_t> bytes_;
};

// A FAT32 partition of 40 MiB with one sector per cluster, two FATs, root at cluster 2.
class FatImage {
  public:
    // 40 × 2048 = 81920 sectors of 512 bytes. Data starts at 32 + 2 × 640 = 1312, and the second
    // FAT at 672.
    static constexpr std::uint32_t kSectors = 40 * 2048;
    static constexpr std::uint32_t kReserved = 32;
    static constexpr std::uint32_t kFatSize = 640;
    static constexpr std::uint32_t kDataStart = kReserved + 2 * kFatSize;
    static constexpr std::uint32_t kFat2 = kReserved + kFatSize;

    FatImage() : bytes_(std::uint64_t{kSectors} * 512, 0) {
        boot(0);
        // Sector 6 holds the backup boot sector.
        boot(6);
        for (std::uint32_t fat = 0; fat < 2; ++fat) {
            const std::uint64_t at = (kReserved + fat * kFatSize) * 512ull;
            // Entries 0 and 1 of each FAT are reserved, holding the media marker and an
            // end-of-chain value.
            put32(bytes_, at, 0x0FFFFFF8);
            put32(bytes_, at + 4, 0x0FFFFFFF);
        }
        // Marks the root cluster 2 as a one-cluster chain.
        link(2, 0x0FFFFFFF);
    }

    // Sets the FAT entry of `cluster` in both copies.
    void link(std::uint32_t cluster, std::uint32_t next) {
        for (std::uint32_t fat = 0; fat < 2; ++fat) {
            put32(bytes_, (kReserved + fat * kFatSize) * 512ull + 4ull * cluster, next);
        }
    }
    void chain(std::uint32_t first, std::uint32_t count) {
        // chain(10, 3) links 10→11 and 11→12, then ends the chain at 12.
        for (std::uint32_t c = first; c + 1 < first + count; ++c) link(c, c + 1);
        link(first + count - 1, 0x0FFFFFFF);
    }
    std::uint64_t cluster_offset(std::uint32_t cluster) const {
        // Cluster 2 is the first data cluster: cluster 2 is at sector 1312, and cluster 3 at 1313.
        return (kDataStart + (cluster - 2)) * 512ull;
    }
    // A short entry at slot `slot` of the directory at `dir_cluster`.
    void entry(std::uint32_t dir_cluster, std::uint32_t slot, const char (&name11)[12],
               std::uint8_t attribute, std::uint32_t first_cluster, std::uint32_t size,
               std::uint16_t date = 0x3883, std::uint16_t time = 0x51F2) {
        const std::uint64_t at = cluster_offset(dir_cluster) + 32ull * slot;
        std::memcpy(bytes_.data() + at, name11, 11);
        bytes_[at + 11] = attribute;
        // FAT32 splits the first cluster into a high half at +20 and a low half at +26.
        put16(bytes_, at + 20, static_cast<std::uint16_t>(first_cluster >> 16));
        put16(bytes_, at + 22, time);
        put16(bytes_, at + 24, date);
        put16(bytes_, at + 26, static_cast<std::uint16_t>(first_cluster));
        put32(bytes_, at + 28, size);
        // The long-name entries in front carry the short name's checksum, as FAT
        // drivers write them.
        const std::uint8_t sum = tobrin::formats::fat::short_name_checksum(
            tobrin::Bytes(bytes_).subspan(at, 32));
        // Walks back over the entries just before this one that have attribute 0x0F, and writes
        // the checksum into byte 13 of each. It stops at the cluster's first slot. Long-name
        // entries must be written before their short entry to get the checksum.
        for (std::uint64_t part = at; part >= cluster_offset(dir_cluster) + 32 &&
                                      bytes_[part - 32 + 11] == 0x0F;
             part -= 32) {
            bytes_[part - 32 + 13] = sum;
        }
    }
    // "." and ".." at the start of a folder cluster.
    void dots(std::uint32_t cluster, std::uint32_t parent) {
        entry(cluster, 0, ".          ", 0x10, cluster, 0);
        entry(cluster, 1, "..         ", 0x10, parent, 0);
    }
    // Long-name entries for `name` in slots slot.. slot+n-1; returns n.
    std::uint32_t long_name(std::uint32_t dir_cluster, std::uint32_t slot,
                            const std::u16string& name, bool deleted = false) {
        // Byte offsets of the 13 UTF-16 characters inside a 32-byte long-name entry.
        static constexpr int kChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        // Rounds up: a 20-character name needs (20 + 12) / 13 = 2 entries.
        const auto n = static_cast<std::uint32_t>((name.size() + 12) / 13);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t part = n - k;  // stored last part first
            const std::uint64_t at = cluster_offset(dir_cluster) + 32ull * (slot + k);
            // The first slot holds the highest part number with 0x40 added. A deleted name instead
            // gets 0xE5 in place of the whole ordinal byte.
            bytes_[at] = deleted ? 0xE5 : static_cast<std::uint8_t>(part | (k == 0 ? 0x40 : 0));
            bytes_[at + 11] = 0x0F;
            for (int c = 0; c < 13; ++c) {
                const std::size_t i = (part - 1) * 13 + c;
                // After the name comes one 0 terminator, then 0xFFFF padding. A name that fills
                // whole entries exactly gets no terminator.
                const std::uint16_t ch = i < name.size() ? name[i] : i == name.size() ? 0 : 0xFFFF;
                put16(bytes_, at + kChars[c], ch);
            }
        }
        return n;
    }
    void fill_cluster(std::uint32_t cluster, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes_.begin() + cluster_offset(cluster));
    }
    void zero_sector(std::uint64_t sector) { std::fill_n(bytes_.begin() + sector * 512, 512, 0); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    void boot(std::uint64_t sector) {
        const std::uint64_t at = sector * 512;
        bytes_[at] = 0xEB;
        put16(bytes_, at + 11, 512);
        bytes_[at + 13] = 1;
        put16(bytes_, at + 14, kReserved);
        bytes_[at + 16] = 2;
        bytes_[at + 21] = 0xF8;
        put32(bytes_, at + 32, kSectors);
        put32(bytes_, at + 36, kFatSize);
        // Offset 44 gives cluster 2 as the root folder's first cluster.
        put32(bytes_, at + 44, 2);
        bytes_[at + 510] = 0x55;
        bytes_[at + 511] = 0xAA;
    }
    std::vector<std::uint8_t> bytes_;
};

// An MBR disk holding `partition` at LBA 2048 with the given type byte.
inline std::vector<std::uint8_t> mbr_disk(const std::vector<std::uint8_t>& partition,
                                          std::uint8_t type) {
    std::vector<std::uint8_t> disk(2048 * 512 + partition.size(), 0);
    disk[446 + 4] = type;
    put32(disk, 446 + 8, 2048);
    // The partition's sector count is its byte size divided by 512, rounded down.
    put32(disk, 446 + 12, static_cast<std::uint32_t>(partition.size() / 512));
    disk[510] = 0x55;
    disk[511] = 0xAA;
    std::copy(partition.begin(), partition.end(), disk.begin() + 2048 * 512);
    return disk;
}

inline tobrin::platform::DiskSource memory_disk(std::vector<std::uint8_t> bytes,
                                                std::optional<bool> removable = std::nullopt,
                                                std::uint32_t sector_size = 512) {
    tobrin::platform::DiskSource source;
    source.path = "memory";
    source.sector_size = sector_size;
    source.device = std::make_shared<tobrin::platform::MemoryDevice>(std::move(bytes));
    source.removable = removable;
    return source;
}

// What the callbacks received.
inline std::vector<std::string>& lines() {
    // These statics outlive each test, so the partition fixture clears partition_list itself.
    static std::vector<std::string> collected;
    return collected;
}
inline std::string& partition_list() {
    static std::string list;
    return list;
}
inline void keep_list(const char* list) {
    partition_list() = list;
}
inline int keep_line(const char* line) {
    lines().push_back(line);
    return 1;
}
// Records the line like keep_line, but returns 0 where keep_line returns 1.
inline int stop_at_first_line(const char* line) {
    lines().push_back(line);
    return 0;
}

}  // namespace rawscan::testing
