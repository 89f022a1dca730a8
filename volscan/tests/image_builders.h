// Small NTFS and FAT volumes built in memory, for the edges real tools do not make.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tobrin/platform/device.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/ntfs_builders.h"
#include "volscan.h"

namespace volscan::testing {

using namespace tobrin::testing;

// Presents the images as the machine's disks ("C:", "D:", ...) and returns the devices,
// so that tests can mark ranges unreadable.
inline std::vector<std::shared_ptr<tobrin::platform::MemoryDevice>> mount(
    std::vector<ByteVector> images, std::uint32_t sector_size = 512) {
    // Each image becomes a shared device, in the order given, all with the same sector size; each
    // device goes both into its disk source and into the returned list.
    std::vector<tobrin::platform::DiskSource> sources;
    std::vector<std::shared_ptr<tobrin::platform::MemoryDevice>> devices;
    for (auto& image : images) {
        auto device = std::make_shared<tobrin::platform::MemoryDevice>(std::move(image));
        devices.push_back(device);
        sources.push_back({"memory", sector_size, device, true});
    }
    tobrin::platform::use_disks(sources);
    return devices;
}

// Lets ContextPtr release a context with ReleaseVolumeInfo when it goes out of scope or is reset.
struct ContextCloser {
    void operator()(VolscanContext* c) const { ReleaseVolumeInfo(c); }
};
using ContextPtr = std::unique_ptr<VolscanContext, ContextCloser>;

// Collects the lines a scan reports; stops after `limit` lines.
struct LineSink {
    // Static and shared by every test, so reset must run before each scan.
    static inline std::vector<std::string> lines;
    static inline std::size_t limit = SIZE_MAX;
    // Stores the line first, then returns 1 to go on or 0 once `limit` lines are held; with limit
    // 1 the very first line gets 0 and is still kept.
    static std::int32_t TOBRIN_CALL take(const char* line) {
        lines.emplace_back(line);
        return lines.size() < limit ? 1 : 0;
    }
    static void reset(std::size_t stop_after = SIZE_MAX) {
        lines.clear();
        limit = stop_after;
    }
};

// ---------------------------------------------------------------------------- NTFS

// 4096-byte clusters of 8 sectors, 1024-byte records, the MFT at cluster 4 (64 records),
// the $Bitmap data at cluster 20; file data from cluster 32 on.
class NtfsImage {
  public:
    static constexpr std::uint32_t kCluster = 4096;
    static constexpr std::uint32_t kRecord = 1024;
    static constexpr std::uint64_t kMftCluster = 4;
    // 64 records of 1024 bytes fill 16 clusters, 4 to 19.
    static constexpr std::uint32_t kMftRecords = 64;
    static constexpr std::uint64_t kBitmapCluster = 20;
    std::uint16_t check_word = 1;

    explicit NtfsImage(std::uint64_t clusters = 256)
        : clusters_(clusters), bytes_(clusters * kCluster) {
        write_ntfs_boot(bytes_, {.total_sectors = clusters * 8 - 1, .mft_cluster = kMftCluster});
        // Clusters 0 to 31, which hold the boot area, the MFT and the bitmap, are marked in use.
        use(0, 32);
        // Record 0 describes the MFT itself: a nonresident data attribute (type 0x80) with one run
        // of 16 clusters at cluster 4, 65536 bytes long.
        record(0, 1, 1,
               {nonresident_attribute(
                   0x80, encode_runs({{kMftCluster, kMftRecords * kRecord / kCluster}}),
                   kMftRecords * kRecord)});
        // Record 5 is the root folder, flags 3 (in use and folder), named "." with a reference to
        // itself at sequence 5.
        record(5, 5, 3, {file_name(reference(5, 5), u".", 3)});
        // Record 6 places the cluster bitmap at cluster 20, one bit a cluster, so 256 clusters
        // need (256 + 7) / 8 = 32 bytes.
        record(
            6, 6, 1,
            {nonresident_attribute(0x80, encode_runs({{kBitmapCluster, 1}}), (clusters + 7) / 8)});
    }

    // Writes MFT record `number` with the given attributes (in order).
    void record(std::uint32_t number, std::uint16_t sequence, std::uint16_t flags,
                const std::vector<ByteVector>& attributes, std::uint64_t base = 0) {
        RecordBuilder r(number, flags, sequence, kRecord);
        r.base(base);
        for (const ByteVector& a : attributes) r.attribute(a);
        // A second call with the same number replaces the earlier record.
        records_.insert_or_assign(number, std::move(r));
    }

    // Raw record bytes, written as they are (no fixups).
    void raw_record(std::uint32_t number, ByteVector bytes) { raw_[number] = std::move(bytes); }

    void data(std::uint64_t cluster, const ByteVector& content) {
        std::copy(content.begin(), content.end(), bytes_.begin() + cluster * kCluster);
    }
    void use(std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t c = first; c < first + count; ++c) used_.push_back(c);
    }

    // Works on a copy, so it can be called again after more changes. Bitmap bits go first, then
    // records built with check_word, then raw records, which overwrite a built record with the
    // same number.
    ByteVector bytes() const {
        ByteVector b = bytes_;
        for (std::uint64_t c : used_)
            b[kBitmapCluster * kCluster + c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
        for (const auto& [number, r] : records_) {
            const ByteVector built = r.build(check_word);
            std::copy(built.begin(), built.end(),
                      b.begin() + kMftCluster * kCluster + number * kRecord);
        }
        for (const auto& [number, r] : raw_) {
            std::copy(r.begin(), r.end(), b.begin() + kMftCluster * kCluster + number * kRecord);
        }
        return b;
    }

  private:
    std::uint64_t clusters_;
    ByteVector bytes_;
    std::map<std::uint32_t, RecordBuilder> records_;
    std::map<std::uint32_t, ByteVector> raw_;
    std::vector<std::uint64_t> used_;
};

// ---------------------------------------------------------------------------- FAT

struct DosStamp {
    std::uint16_t time = 0x6A55;  // 13:18:42
    std::uint16_t date = 0x3A84;  // 2009-04-04
};

// Builds a 32-byte short entry: the padded name at 0, attributes at 11, the cluster's high word at
// 20 and low word at 26, time at 22, date at 24 and size at 28. Bytes 12 to 19, case marks and
// access date among them, stay zero. name11 must hold at least 11 bytes.
inline ByteVector short_entry(const std::string& name11, std::uint8_t attributes,
                              std::uint32_t first_cluster, std::uint32_t size,
                              DosStamp stamp = {}) {
    ByteVector e(32, 0);
    std::memcpy(e.data(), name11.data(), 11);
    e[11] = attributes;
    // For cluster 0x10005 this writes 1, and offset 26 gets 5.
    put16(e, 20, static_cast<std::uint16_t>(first_cluster >> 16));
    put16(e, 22, stamp.time);
    put16(e, 24, stamp.date);
    put16(e, 26, static_cast<std::uint16_t>(first_cluster));
    put32(e, 28, size);
    return e;
}

// The long-name entries for `name` in on-disk order (last part first).
inline std::vector<ByteVector> long_name_entries(const std::u16string& name) {
    // Offsets of the 13 UTF-16 units in each part: five from 1, six from 14, two from 28.
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::u16string padded = name;
    // A NUL ends the name only when it does not fill its last part, and the rest is padded with
    // 0xFFFF. u"A long file name.bin" has 20 units, so the NUL makes 21 and the padding 26: two
    // parts.
    if (padded.size() % 13) padded += u'\0';
    while (padded.size() % 13) padded += u'\xFFFF';
    const std::size_t parts = padded.size() / 13;
    std::vector<ByteVector> out;
    // Parts are emitted from last to first, and the first one written also carries 0x40, so the
    // 20-unit name gives 0x42 then 0x01. Byte 11 is 0x0F, and bytes 13 and 26 stay zero.
    for (std::size_t p = parts; p-- > 0;) {
        ByteVector e(32, 0);
        e[0] = static_cast<std::uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
        e[11] = 0x0F;
        for (int i = 0; i < 13; ++i) put16(e, kOffsets[i], padded[p * 13 + i]);
        out.push_back(e);
    }
    return out;
}

// A FAT volume of 512-byte sectors: FAT16 with 512 root entries or FAT32 with its root
// at cluster 2. Folders are lists of 32-byte entries placed at clusters.
class FatImage {
  public:
    FatImage(bool fat32, std::uint32_t clusters, std::uint32_t sectors_per_cluster = 1)
        : fat32_(fat32), spc_(sectors_per_cluster) {
        // 4 reserved sectors for FAT16 and 32 for FAT32, then two FAT copies, each sized for
        // clusters + 2 entries because entries 0 and 1 name no cluster. For 5000 FAT16 clusters:
        // (5002 × 2 + 511) / 512 = 20 sectors a FAT, 32 root sectors, data from sector 4 + 40 + 32
        // = 76, and 76 + 20000 = 20076 sectors in all.
        reserved_ = fat32 ? 32 : 4;
        root_entries_ = fat32 ? 0 : 512;
        const std::uint32_t width = fat32 ? 4 : 2;
        fat_sectors_ = ((clusters + 2) * width + 511) / 512;
        const std::uint32_t root_sectors = root_entries_ * 32 / 512;
        first_data_ = reserved_ + 2 * fat_sectors_ + root_sectors;
        total_ = first_data_ + clusters * spc_;
        bytes_.assign(std::uint64_t{total_} * 512, 0);
        ByteVector& b = bytes_;
        // Boot-sector fields at their standard offsets: bytes per sector at 11, sectors per
        // cluster at 13, reserved sectors at 14, FAT count at 16, root entries at 17 and media
        // byte at 21.
        b[0] = 0xEB;
        put16(b, 11, 512);
        b[13] = static_cast<std::uint8_t>(spc_);
        put16(b, 14, static_cast<std::uint16_t>(reserved_));
        b[16] = 2;
        put16(b, 17, static_cast<std::uint16_t>(root_entries_));
        b[21] = 0xF8;
        if (fat32) {
            // FAT32 keeps the total at 32, the FAT size at 36 and the root cluster, 2, at 44.
            put32(b, 32, total_);
            put32(b, 36, fat_sectors_);
            put32(b, 44, 2);
        } else {
            // The 16-bit total at 19 holds at most 65535 sectors; larger FAT16 volumes use the
            // 32-bit field at 32.
            if (total_ < 65536) {
                put16(b, 19, static_cast<std::uint16_t>(total_));
            } else {
                put32(b, 32, total_);
            }
            put16(b, 22, static_cast<std::uint16_t>(fat_sectors_));
        }
        b[510] = 0x55;
        b[511] = 0xAA;
        // Entries 0 and 1 are reserved; on FAT32, cluster 2, the root, starts as a one-cluster
        // chain.
        fat(0, fat32 ? 0x0FFFFFF8 : 0xFFF8);
        fat(1, fat32 ? 0x0FFFFFFF : 0xFFFF);
        if (fat32) fat(2, 0x0FFFFFFF);
    }

    std::uint32_t cluster_bytes() const { return 512 * spc_; }
    // Cluster 2 is the first data cluster, so in the 5000-cluster FAT16 image cluster 3 starts at
    // (1 × 4 + 76) × 512 = 40960.
    std::uint64_t cluster_offset(std::uint32_t c) const {
        return (std::uint64_t{c - 2} * spc_ + first_data_) * 512;
    }
    // FAT16's fixed root sits right after the two FATs, at (4 + 40) × 512 = 22528 in that image;
    // FAT32's root is cluster 2.
    std::uint64_t root_offset() const {
        return fat32_ ? cluster_offset(2) : std::uint64_t{reserved_ + 2 * fat_sectors_} * 512;
    }

    // Writes both FAT copies; on FAT16 the value is cut to 16 bits, so a FAT32 end mark such as
    // 0x0FFFFFFF becomes 0xFFFF.
    void fat(std::uint32_t cluster, std::uint32_t value) {
        for (int copy = 0; copy < 2; ++copy) {
            const std::uint64_t at = (std::uint64_t{reserved_} + copy * fat_sectors_) * 512;
            if (fat32_) {
                put32(bytes_, at + 4 * cluster, value);
            } else {
                put16(bytes_, at + 2 * cluster, static_cast<std::uint16_t>(value));
            }
        }
    }
    // Links the clusters in order and ends the chain.
    void chain(const std::vector<std::uint32_t>& clusters) {
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            fat(clusters[i],
                i + 1 < clusters.size() ? clusters[i + 1] : (fat32_ ? 0x0FFFFFFF : 0xFFFF));
        }
    }

    // Writes entries one after another from `offset`.
    void entries(std::uint64_t offset, const std::vector<ByteVector>& list) {
        for (const ByteVector& e : list) {
            std::copy(e.begin(), e.end(), bytes_.begin() + offset);
            offset += 32;
        }
    }
    // A folder at `cluster` (one cluster) that starts with "." and "..".
    void folder(std::uint32_t cluster, std::uint32_t parent, std::vector<ByteVector> list,
                bool link = true) {
        // The dot entries take the first two slots, so a 2048-byte cluster has room for 62 more.
        // With link false the cluster's FAT entry is left as it was, free unless set elsewhere.
        list.insert(list.begin(), {short_entry(".          ", 0x10, cluster, 0),
                                   short_entry("..         ", 0x10, parent, 0)});
        entries(cluster_offset(cluster), list);
        if (link) chain({cluster});
    }
    void data(std::uint32_t cluster, const ByteVector& content) {
        std::copy(content.begin(), content.end(), bytes_.begin() + cluster_offset(cluster));
    }

    // Returns a reference, so tests can patch or resize the image in place.
    ByteVector& bytes() { return bytes_; }

  private:
    bool fat32_;
    std::uint32_t spc_, reserved_, root_entries_, fat_sectors_, first_data_, total_;
    ByteVector bytes_;
};

// A fixed fill: seed + 7i repeats every 256 bytes, and the i / 251 term shifts it so that no two
// 2048-byte clusters hold the same bytes; pattern(100, 4) starts 4, 11, 18.
inline ByteVector pattern(std::size_t size, std::uint8_t seed) {
    ByteVector v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return v;
}

}  // namespace volscan::testing
