// Small synthetic disks in memory: partition tables and boot sectors, for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tobrin/formats/partitions.h"
#include "tobrin/testing/ntfs_builders.h"

namespace tobrin::testing {

// One GPT entry; `kind` picks its type GUID.
struct GptEntry {
    enum Kind { empty, basic_data, ms_reserved, efi_system } kind;
    std::uint64_t first_lba = 0, last_lba = 0;
};

// Where and how big the entry arrays are. `primary_array_lba` 0 puts the primary
// array at LBA 2; the backup array lies right before the backup header.
struct GptShape {
    std::uint32_t entry_count = 128;
    std::uint32_t entry_size = 128;
    std::uint64_t primary_array_lba = 0;
    bool backup = true;
};

class DiskBuilder {
  public:
    DiskBuilder(std::uint64_t sectors, std::uint32_t sector_size = 512)
        : sector_size_(sector_size), bytes_(sectors * sector_size) {}

    std::uint8_t* sector(std::uint64_t lba) { return bytes_.data() + lba * sector_size_; }

    // Writes entry `slot` (0-3) of the table in the sector at `table_lba`, with its signature.
    DiskBuilder& entry(std::uint64_t table_lba, int slot, std::uint8_t type, std::uint32_t start,
                       std::uint32_t count) {
        std::uint8_t* s = sector(table_lba);
        std::uint8_t* e = s + 446 + 16 * slot;
        e[4] = type;
        put32(e + 8, start);
        put32(e + 12, count);
        s[510] = 0x55;
        s[511] = 0xAA;
        return *this;
    }

    // A FAT boot sector whose geometry gives `clusters` data clusters.
    DiskBuilder& fat_boot(std::uint64_t lba, std::uint32_t clusters, bool fat32) {
        std::uint8_t* s = sector(lba);
        const std::uint32_t reserved = fat32 ? 32 : 4, root_entries = fat32 ? 0 : 512;
        const std::uint32_t width = fat32 ? 4 : 2;
        const std::uint32_t fat_sectors = ((clusters + 2) * width + 511) / 512;
        const std::uint32_t root_sectors = root_entries * 32 / 512;
        const std::uint32_t total = reserved + 2 * fat_sectors + root_sectors + clusters;
        s[0] = 0xEB;
        put16(s + 11, 512);
        s[13] = 1;
        put16(s + 14, static_cast<std::uint16_t>(reserved));
        s[16] = 2;
        put16(s + 17, static_cast<std::uint16_t>(root_entries));
        s[21] = 0xF8;
        if (fat32) {
            put32(s + 36, fat_sectors);
        } else {
            put16(s + 22, static_cast<std::uint16_t>(fat_sectors));
        }
        put32(s + 32, total);
        s[510] = 0x55;
        s[511] = 0xAA;
        return *this;
    }

    DiskBuilder& ntfs_boot(std::uint64_t lba, std::uint64_t total_sectors) {
        write_ntfs_boot(std::span(sector(lba), sector_size_),
                        {.bytes_per_sector = sector_size_, .total_sectors = total_sectors});
        return *this;
    }

    // A GPT disk: protective MBR, header and array at LBA 1 and 2 (or as `shape` says),
    // backup array and header at the end of the disk.
    DiskBuilder& gpt(const std::vector<GptEntry>& entries, GptShape shape = {}) {
        const std::uint64_t last = bytes_.size() / sector_size_ - 1;
        entry(0, 0, 0xEE, 1, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)));
        std::vector<std::uint8_t> array(std::uint64_t{shape.entry_count} * shape.entry_size);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::uint8_t* e = array.data() + i * shape.entry_size;
            std::memcpy(e, guid_of(entries[i].kind), 16);
            e[16] = static_cast<std::uint8_t>(i + 1);  // partition GUID: any non-zero value
            put64(e + 32, entries[i].first_lba);
            put64(e + 40, entries[i].last_lba);
        }
        const std::uint64_t array_sectors = (array.size() + sector_size_ - 1) / sector_size_;
        const std::uint64_t primary = shape.primary_array_lba ? shape.primary_array_lba : 2;
        const std::uint64_t backup = last - array_sectors;
        // std::copy, not memcpy: an array of zero entries has no data pointer.
        std::copy(array.begin(), array.end(), sector(primary));
        gpt_header(1, last, primary, shape, array);
        if (shape.backup) {
            std::copy(array.begin(), array.end(), sector(backup));
            gpt_header(last, 1, backup, shape, array);
        }
        return *this;
    }

    // Sets a 32-bit field of the GPT header at `lba` and seals it again.
    DiskBuilder& gpt_field(std::uint64_t lba, std::size_t offset, std::uint32_t value) {
        put32(sector(lba) + offset, value);
        return seal_gpt_header(lba);
    }

    // Recomputes the header CRC of the GPT header at `lba`.
    DiskBuilder& seal_gpt_header(std::uint64_t lba) {
        std::uint8_t* h = sector(lba);
        put32(h + 16, 0);
        put32(h + 16, tobrin::formats::crc32({h, 92}));
        return *this;
    }

    std::vector<std::uint8_t> bytes() const { return bytes_; }

  private:
    static const std::uint8_t* guid_of(GptEntry::Kind kind) {
        static const std::uint8_t kGuids[4][16] = {
            {},
            {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26,
             0x99, 0xC7},
            {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D, 0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02,
             0x15, 0xAE},
            {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E,
             0xC9, 0x3B},
        };
        return kGuids[kind];
    }

    void gpt_header(std::uint64_t lba, std::uint64_t alternate, std::uint64_t array_lba,
                    const GptShape& shape, const std::vector<std::uint8_t>& array) {
        std::uint8_t* h = sector(lba);
        std::memcpy(h, "EFI PART", 8);
        put32(h + 8, 0x00010000);
        put32(h + 12, 92);
        put64(h + 24, lba);
        put64(h + 32, alternate);
        put64(h + 72, array_lba);
        put32(h + 80, shape.entry_count);
        put32(h + 84, shape.entry_size);
        put32(h + 88, tobrin::formats::crc32(array));
        seal_gpt_header(lba);
    }

    static void put64(std::uint8_t* p, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static void put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    static void put32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint32_t sector_size_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tobrin::testing
