#include "coverage.h"

#include <algorithm>

namespace volscan {
namespace {

using tobrin::platform::VolumeBitmap;

// A unit the bitmap does not cover lies outside the volume: its data cannot be the
// file's any more, so it counts as taken.
bool in_use(const VolumeBitmap& bitmap, std::uint64_t unit) {
    if (unit >= bitmap.clusters || unit / 8 >= bitmap.bits.size()) return true;
    return (bitmap.bits[unit / 8] >> (unit % 8)) & 1;
}

struct Tally {
    std::uint64_t taken = 0;
    std::uint64_t total = 0;
    std::int32_t percent() const {
        return total == 0 ? 0 : static_cast<std::int32_t>(taken * 100 / total);
    }
    // `count` units from `first` on. Units past the bitmap lie outside the volume and
    // are counted as taken without a look, so a size field of 4 GiB costs no more than
    // the volume's cluster count.
    void add(const VolumeBitmap& bitmap, std::uint64_t first, std::uint64_t count) {
        const std::uint64_t mapped =
            first < bitmap.clusters ? std::min(count, bitmap.clusters - first) : 0;
        for (std::uint64_t unit = first; unit < first + mapped; ++unit) {
            taken += in_use(bitmap, unit);
        }
        taken += count - mapped;
        total += count;
    }
};

std::int32_t ntfs_rate(const VolumeBitmap& bitmap, const NtfsEntry& entry) {
    if (entry.kind == DataKind::undecodable) return kRateUnknown;
    if (entry.size == 0 || entry.kind == DataKind::resident) return 0;
    Tally tally;
    for (const tobrin::formats::ntfs::Run& run : entry.runs) {
        if (run.cluster_count <= 0) continue;
        tally.add(bitmap, static_cast<std::uint64_t>(run.first_cluster),
                  static_cast<std::uint64_t>(run.cluster_count));
    }
    return tally.percent();
}

// FAT and exFAT bitmaps start at cluster 2; cluster 0 and 1 hold no data and count as
// taken.
void add_clusters(Tally& tally, const VolumeBitmap& bitmap, std::uint64_t first,
                  std::uint64_t count) {
    const std::uint64_t below = std::min<std::uint64_t>(first < 2 ? 2 - first : 0, count);
    tally.taken += below;
    tally.total += below;
    if (count > below) tally.add(bitmap, first + below - 2, count - below);
}

std::int32_t fat_rate(const VolumeBitmap& bitmap, const FatEntry& entry,
                      std::uint32_t bytes_per_cluster) {
    if (entry.size == 0) return 0;
    Tally tally;
    add_clusters(tally, bitmap, entry.first_cluster,
                 (std::uint64_t{entry.size} + bytes_per_cluster - 1) / bytes_per_cluster);
    return tally.percent();
}

std::int32_t exfat_rate(const VolumeBitmap& bitmap, const ExfatEntry& entry) {
    Tally tally;
    for (const auto& run : entry.placement.runs) add_clusters(tally, bitmap, run.first, run.count);
    return tally.percent();
}

}  // namespace

std::int32_t coverage_rate(VolscanContext& context, std::size_t index) {
    if (!context.bitmap) {
        context.bitmap = context.volume->volume_bitmap();
        if (!context.bitmap) return kRateUnknown;
    }
    if (context.kind == FileSystem::ntfs)
        return ntfs_rate(*context.bitmap, context.ntfs().entries[index]);
    if (context.kind == FileSystem::exfat)
        return exfat_rate(*context.bitmap, context.exfat().entries[index]);
    const FatVolume& fat = context.fat();
    return fat_rate(*context.bitmap, fat.entries[index], fat.geometry.bytes_per_cluster);
}

}  // namespace volscan
