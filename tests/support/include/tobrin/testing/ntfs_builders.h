#pragma once

// NTFS structures built in memory for the edges real tools do not make: attributes,
// run lists, attribute lists, whole MFT records with their fixups, boot sectors. The
// one set every test of the layer and of both engines builds its records from.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tobrin::testing {

using ByteVector = std::vector<std::uint8_t>;

inline void put16(ByteVector& b, std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put32(ByteVector& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(ByteVector& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint64_t reference(std::uint64_t record, std::uint16_t sequence) {
    return record | std::uint64_t{sequence} << 48;
}

// An absolute run, as a test names it.
struct Run {
    std::int64_t first, count;
};

// Mapping pairs for absolute runs.
inline ByteVector encode_runs(const std::vector<Run>& runs) {
    ByteVector out;
    std::int64_t previous = 0;
    const auto width = [](std::int64_t v) {
        int n = 1;
        while (n < 8 &&
               (v < -(std::int64_t{1} << (8 * n - 1)) || v >= (std::int64_t{1} << (8 * n - 1))))
            ++n;
        return n;
    };
    for (const Run& r : runs) {
        const std::int64_t delta = r.first - previous;
        const int lw = width(r.count), ow = width(delta);
        out.push_back(static_cast<std::uint8_t>(ow << 4 | lw));
        for (int i = 0; i < lw; ++i) out.push_back(static_cast<std::uint8_t>(r.count >> (8 * i)));
        for (int i = 0; i < ow; ++i) out.push_back(static_cast<std::uint8_t>(delta >> (8 * i)));
        previous = r.first;
    }
    out.push_back(0);
    return out;
}

// A resident attribute; a named one carries `name_length` UTF-16 units of zeros.
inline ByteVector resident_attribute(std::uint32_t type, const ByteVector& value,
                                     std::uint8_t name_length = 0) {
    const std::size_t value_at = 24 + 2 * std::size_t{name_length};
    ByteVector a((value_at + value.size() + 7) / 8 * 8);
    put32(a, 0, type);
    put32(a, 4, static_cast<std::uint32_t>(a.size()));
    a[9] = name_length;
    put32(a, 16, static_cast<std::uint32_t>(value.size()));
    put16(a, 20, static_cast<std::uint16_t>(value_at));
    std::copy(value.begin(), value.end(), a.begin() + static_cast<std::ptrdiff_t>(value_at));
    return a;
}

// Where a non-resident extent lies in its stream: from `first_vcn` over `clusters` (what
// `size` needs unless told) of `cluster_size` bytes.
struct ExtentShape {
    std::uint64_t first_vcn = 0;
    std::uint64_t clusters = 0;
    std::uint64_t cluster_size = 4096;
    std::optional<std::uint64_t> initialized;  // the size unless told
};

// A non-resident attribute over `pairs`; its allocated size covers the extent and the
// size, so initialized <= size <= allocated holds unless a test breaks it on purpose.
inline ByteVector nonresident_attribute(std::uint32_t type, const ByteVector& pairs,
                                        std::uint64_t size, ExtentShape shape = {}) {
    ByteVector a((64 + pairs.size() + 7) / 8 * 8);
    const std::uint64_t needed = (size + shape.cluster_size - 1) / shape.cluster_size;
    const std::uint64_t mapped = shape.clusters ? shape.clusters : needed;
    put32(a, 0, type);
    put32(a, 4, static_cast<std::uint32_t>(a.size()));
    a[8] = 1;
    put16(a, 10, 64);
    put64(a, 16, shape.first_vcn);
    put64(a, 24, shape.first_vcn + mapped - 1);
    put16(a, 32, 64);
    put64(a, 40, std::max(mapped, needed) * shape.cluster_size);
    put64(a, 48, size);
    put64(a, 56, shape.initialized.value_or(size));
    std::copy(pairs.begin(), pairs.end(), a.begin() + 64);
    return a;
}

// A non-resident $DATA extent covering VCNs first to last, as one record of a file
// behind an attribute list holds it.
inline ByteVector data_extent(const ByteVector& pairs, std::uint64_t first, std::uint64_t last,
                              std::uint64_t size) {
    ByteVector a = nonresident_attribute(0x80, pairs, size);
    put64(a, 16, first);
    put64(a, 24, last);
    return a;
}

// A $FILE_NAME value: its four times all `time`, its real size `size`.
inline ByteVector file_name_value(std::uint64_t parent, const std::u16string& name,
                                  std::uint8_t name_space = 1, std::uint64_t time = 0,
                                  std::uint64_t size = 0, std::uint32_t flags = 0) {
    ByteVector v(66 + 2 * name.size());
    put64(v, 0, parent);
    for (std::size_t at = 8; at <= 32; at += 8) put64(v, at, time);
    put64(v, 48, size);
    put32(v, 56, flags);
    v[64] = static_cast<std::uint8_t>(name.size());
    v[65] = name_space;
    for (std::size_t i = 0; i < name.size(); ++i) put16(v, 66 + 2 * i, name[i]);
    return v;
}

inline ByteVector file_name(std::uint64_t parent, const std::u16string& name,
                            std::uint8_t name_space = 1, std::uint64_t time = 0,
                            std::uint64_t size = 0, std::uint32_t flags = 0) {
    return resident_attribute(0x30, file_name_value(parent, name, name_space, time, size, flags));
}

// $STANDARD_INFORMATION with its file attribute bits and its four times all `time`.
inline ByteVector standard_information(std::uint32_t attribute_bits, std::uint64_t time = 0) {
    ByteVector v(72);
    for (std::size_t at = 0; at <= 24; at += 8) put64(v, at, time);
    put32(v, 32, attribute_bits);
    return resident_attribute(0x10, v);
}

inline ByteVector index_root() {
    return resident_attribute(0x90, ByteVector(48));
}

// One entry of an attribute list: `type` held from `first_vcn` on in record `holder`.
inline ByteVector list_entry(std::uint32_t type, std::uint64_t holder,
                             std::uint64_t first_vcn = 0) {
    ByteVector e(32);
    put32(e, 0, type);
    put16(e, 4, 32);
    put64(e, 8, first_vcn);
    put64(e, 16, holder);
    return e;
}

inline ByteVector attribute_list(const std::vector<ByteVector>& entries) {
    ByteVector value;
    for (const auto& e : entries) value.insert(value.end(), e.begin(), e.end());
    return resident_attribute(0x20, value);
}

// One MFT record of `size` bytes (NTFS 3.1 header, update-sequence array at 48),
// attributes appended in order; build() ends the chain and protects every 512-byte
// stride with the check word.
class RecordBuilder {
  public:
    RecordBuilder(std::uint32_t number, std::uint16_t flags, std::uint16_t sequence = 1,
                  std::size_t size = 1024)
        : r_(size, 0), strides_(size / 512) {
        std::memcpy(r_.data(), "FILE", 4);
        put16(r_, 4, kUsa);
        put16(r_, 6, static_cast<std::uint16_t>(strides_ + 1));
        put16(r_, 16, sequence);
        at_ = (kUsa + 2 * (strides_ + 1) + 7) / 8 * 8;
        put16(r_, 20, static_cast<std::uint16_t>(at_));
        put16(r_, 22, flags);
        put32(r_, 28, static_cast<std::uint32_t>(size));
        put32(r_, 44, number);
    }

    RecordBuilder& attribute(const ByteVector& a) {
        std::copy(a.begin(), a.end(), r_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ += a.size();
        return *this;
    }
    RecordBuilder& standard_information(std::uint32_t bits, std::uint64_t time = 0) {
        return attribute(testing::standard_information(bits, time));
    }
    RecordBuilder& file_name(std::uint64_t parent, const std::u16string& name,
                             std::uint8_t name_space = 1, std::uint32_t flags = 0,
                             std::uint64_t mft_change = 0x01D0000000000000ull) {
        return attribute(testing::file_name(parent, name, name_space, mft_change, 0, flags));
    }
    // Makes the record an extension record of `reference`.
    RecordBuilder& base(std::uint64_t reference) {
        put64(r_, 32, reference);
        return *this;
    }
    struct ListEntry {
        std::uint32_t type;
        std::uint64_t holder;
        std::uint64_t first_vcn = 0;
    };
    RecordBuilder& attribute_list(const std::vector<ListEntry>& entries) {
        std::vector<ByteVector> list;
        for (const ListEntry& e : entries)
            list.push_back(list_entry(e.type, e.holder, e.first_vcn));
        return attribute(testing::attribute_list(list));
    }
    RecordBuilder& index_root() { return attribute(testing::index_root()); }
    RecordBuilder& resident(std::uint32_t type, const ByteVector& value,
                            std::uint8_t name_length = 0) {
        return attribute(resident_attribute(type, value, name_length));
    }
    // A non-resident attribute over `runs` (mapping pairs) whose extent maps `clusters`.
    RecordBuilder& non_resident(std::uint32_t type, const ByteVector& runs, std::uint64_t clusters,
                                std::uint64_t cluster_size, std::uint64_t size,
                                std::optional<std::uint64_t> initialized = std::nullopt,
                                std::uint64_t first_vcn = 0) {
        return attribute(nonresident_attribute(type, runs, size,
                                               {first_vcn, clusters, cluster_size, initialized}));
    }

    ByteVector build(std::uint16_t check_word = 0x0101) const {
        ByteVector r = r_;
        put32(r, at_, 0xFFFFFFFF);
        put32(r, 24, static_cast<std::uint32_t>(at_ + 8));
        put16(r, kUsa, check_word);
        for (std::size_t k = 1; k <= strides_; ++k) {
            r[kUsa + 2 * k] = r[512 * k - 2];
            r[kUsa + 2 * k + 1] = r[512 * k - 1];
            put16(r, 512 * k - 2, check_word);
        }
        return r;
    }

  private:
    static constexpr std::size_t kUsa = 48;
    ByteVector r_;
    std::size_t strides_;
    std::size_t at_;
};

// The fields of an NTFS boot sector a test sets.
struct NtfsBoot {
    std::uint32_t bytes_per_sector = 512;
    std::uint8_t sectors_per_cluster = 8;
    std::uint64_t total_sectors = 0;
    std::uint64_t mft_cluster = 4;
    std::uint64_t mirror_cluster = 0;
    std::int8_t record_size_code = -10;  // 1024-byte records
};

inline void write_ntfs_boot(std::span<std::uint8_t> s, const NtfsBoot& boot) {
    s[0] = 0xEB;
    std::memcpy(s.data() + 3, "NTFS    ", 8);
    s[11] = static_cast<std::uint8_t>(boot.bytes_per_sector);
    s[12] = static_cast<std::uint8_t>(boot.bytes_per_sector >> 8);
    s[13] = boot.sectors_per_cluster;
    s[21] = 0xF8;
    for (int i = 0; i < 8; ++i) {
        s[40 + i] = static_cast<std::uint8_t>(boot.total_sectors >> (8 * i));
        s[48 + i] = static_cast<std::uint8_t>(boot.mft_cluster >> (8 * i));
        s[56 + i] = static_cast<std::uint8_t>(boot.mirror_cluster >> (8 * i));
    }
    s[64] = static_cast<std::uint8_t>(boot.record_size_code);
    s[68] = 1;
    s[510] = 0x55;
    s[511] = 0xAA;
}

}  // namespace tobrin::testing
