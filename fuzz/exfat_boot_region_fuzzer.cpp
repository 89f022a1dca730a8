// exFAT volumes from the front: the input is a volume's first bytes. Its boot region (or
// the backup at sector 12) gives the geometry; the root folder is read along its FAT
// chain and walked, the allocation bitmap found there is asked about every cluster.
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "tobrin/formats/exfat.h"

namespace {

namespace exfat = tobrin::formats::exfat;

// Enough of a root folder to meet its label, bitmap and up-case entries and some sets.
constexpr std::size_t kMaxRootClusters = 64;

void check_geometry(const exfat::Geometry& g) {
    const std::uint64_t heap_end =
        g.cluster_heap_offset + std::uint64_t{g.cluster_count} * g.sectors_per_cluster;
    if (heap_end > g.volume_length || g.root_cluster < 2 || g.root_cluster > g.max_cluster()) {
        std::abort();
    }
    const auto last = g.cluster_offset(g.max_cluster());
    if (!last || *last + g.bytes_per_cluster() > g.volume_bytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tobrin::Bytes input(data, size);
    tobrin::formats::SpanReader volume(input);
    const auto geometry = exfat::read_boot_region(volume);
    if (!geometry) return 0;
    check_geometry(*geometry);

    const tobrin::formats::fat::Chain chain =
        exfat::follow_chain(volume, *geometry, geometry->root_cluster);
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint8_t> root;
    for (const std::uint32_t c : chain.clusters) {
        if (!seen.insert(c).second || c < 2 || c > geometry->max_cluster()) std::abort();
        if (seen.size() > kMaxRootClusters || geometry->bytes_per_cluster() > size) break;
        std::vector<std::uint8_t> cluster(geometry->bytes_per_cluster());
        if (!volume.read(*geometry->cluster_offset(c), cluster)) break;
        root.insert(root.end(), cluster.begin(), cluster.end());
    }
    exfat::DirectoryWalk walk(root);
    std::vector<std::uint8_t> bits;
    while (const auto item = walk.next()) {
        if (item->file) (void)exfat::place(volume, *geometry, *item->file);
        const auto bitmap = exfat::decode_allocation_bitmap(item->entry, *geometry);
        if (!bitmap || !bits.empty() || bitmap->data_length > size) continue;
        bits.resize(bitmap->data_length);
        if (!volume.read(*geometry->cluster_offset(bitmap->first_cluster), bits)) continue;
        // A bitmap the decoder accepts holds a bit for every cluster.
        if (!exfat::cluster_in_use(bits, 2) ||
            !exfat::cluster_in_use(bits, geometry->max_cluster())) {
            std::abort();
        }
    }
    return 0;
}
