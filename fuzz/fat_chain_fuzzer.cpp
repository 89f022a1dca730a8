// FAT chains: the input is a FAT behind a small header that picks the table's coding
// (FAT12, FAT16, FAT32 or exFAT), the start cluster, the highest cluster and the sector
// size the walk reads in.
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "tobrin/formats/exfat.h"
#include "tobrin/formats/fat.h"

namespace {

namespace fat = tobrin::formats::fat;

// Header: coding u8 @0, start u32 @1, max_cluster u32 @5, sector size u16 @9.
constexpr std::size_t kHeader = 11;
constexpr unsigned kExfat = 3;  // codings 0 to 2 are the FAT variants

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const tobrin::Bytes input(data, size);
    const unsigned pick = input[0] % 4;
    const auto variant = static_cast<fat::Variant>(pick % 3);
    const fat::EntryCoding coding =
        pick == kExfat ? tobrin::formats::exfat::kFatCoding : fat::entry_coding(variant);
    const std::uint32_t start = tobrin::load_le<std::uint32_t>(input, 1);
    // Bounded as the engines bound it: below the coding's bad-cluster mark.
    const std::uint32_t max_cluster = tobrin::load_le<std::uint32_t>(input, 5) % coding.bad;
    const std::uint32_t sector_size =
        std::uint32_t{1} << (tobrin::load_le<std::uint16_t>(input, 9) % 13);  // 1 to 4096
    const tobrin::Bytes table = input.subspan(kHeader);

    tobrin::formats::SpanReader reader(table);
    const fat::Chain chain =
        fat::follow_chain(reader, fat::TableRules{coding, 0, sector_size, max_cluster}, start);
    // Every cluster after the start lies in range, and none comes twice.
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i = 0; i < chain.clusters.size(); ++i) {
        const std::uint32_t c = chain.clusters[i];
        if (!seen.insert(c).second) std::abort();
        if (i > 0 && (c < 2 || c > max_cluster)) std::abort();
    }
    if (chain.clusters.empty() || chain.clusters.front() != start) std::abort();
    if (pick == kExfat) return 0;

    // The same FAT read whole, entry by entry, and as a boot sector.
    for (std::uint32_t c = 0; fat::fat_entry(variant, table, c); ++c) {
    }
    if (const auto geometry = fat::decode_boot_sector(table)) {
        if (geometry->first_data_sector() >= geometry->total_sectors) std::abort();
        (void)geometry->cluster_sector(static_cast<std::uint32_t>(geometry->cluster_count() + 1));
    }
    return 0;
}
