// exFAT folders: the input is a folder's bytes, walked set by set and decoded from every
// entry on, and also the FAT that the sets' clusters are placed along.
#include <cstdint>
#include <cstdlib>

#include "tobrin/formats/exfat.h"

namespace {

namespace exfat = tobrin::formats::exfat;

// A volume of 512-byte clusters whose FAT is the input, so that placement follows
// chains the input makes.
exfat::Geometry input_geometry() {
    exfat::Geometry g;
    g.bytes_per_sector = 512;
    g.sectors_per_cluster = 1;
    g.volume_length = 1 << 20;
    g.cluster_heap_offset = 4096;
    g.cluster_count = 1000;
    g.root_cluster = 2;
    return g;
}

void check_set(const exfat::FileSet& set, tobrin::formats::ByteReader& fat) {
    if (set.name.empty() || set.name.size() > exfat::name::kMaxLength) std::abort();
    if (set.entry_count < 3 || set.entry_count > 19) std::abort();
    if (set.valid_data_length > set.data_length) std::abort();
    if (set.modified && set.modified->second > 59) std::abort();
    const exfat::Geometry g = input_geometry();
    const auto placement = exfat::place(fat, g, set);
    if (!placement) return;
    std::uint64_t clusters = 0;
    for (const exfat::ClusterRun& run : placement->runs) {
        if (run.count == 0 || !g.holds_contiguous(run.first, std::uint64_t{run.count} * 512)) {
            std::abort();
        }
        clusters += run.count;
    }
    if (clusters != (set.data_length + 511) / 512) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tobrin::Bytes folder(data, size);
    tobrin::formats::SpanReader fat(folder);
    exfat::DirectoryWalk walk(folder);
    std::uint64_t last = 0;
    while (const auto item = walk.next()) {
        if (item->offset < last || item->offset + exfat::entry::kSize > size) std::abort();
        last = item->offset + exfat::entry::kSize;
        if (item->file) {
            if (item->offset + item->file->entry_count * exfat::entry::kSize > size) std::abort();
            check_set(*item->file, fat);
        }
    }
    const exfat::Geometry g = input_geometry();
    for (std::uint64_t at = 0; at + exfat::entry::kSize <= size; at += exfat::entry::kSize) {
        const tobrin::Bytes entry = folder.subspan(at, exfat::entry::kSize);
        if (const auto set = exfat::decode_file_set(folder.subspan(at))) check_set(*set, fat);
        if (const auto label = exfat::decode_volume_label(entry)) {
            if (label->size() > exfat::label::kMaxLength) std::abort();
        }
        (void)exfat::decode_allocation_bitmap(entry, g);
        (void)exfat::decode_upcase_table(entry, g);
    }
    (void)exfat::set_checksum(folder);
    return 0;
}
