/*
 * Looks up the times recorded for a found file or one of the folders above it, dispatching on the
 * context's file system. Level 0 returns the entry's own times. Higher levels use the NTFS folder
 * chain, or the FAT and exFAT folders table through folder_times.
 */
#include "file_times.h"

#include "ntfs_scan.h"

namespace volscan {
namespace {

using tobrin::platform::RecordedTimes;

std::optional<RecordedTimes> ntfs_times(const NtfsVolume& volume, const NtfsEntry& entry,
                                        std::uint32_t level) {
    if (level == 0) return entry.recorded;
    const auto chain = folder_chain(volume, entry);
    // Example: level 2 with a chain of 3 folders returns (*chain)[1]; level 4 returns none.
    if (!chain || level > chain->size()) return std::nullopt;
    return (*chain)[level - 1]->recorded;
}

std::optional<RecordedTimes> fat_times(const FatVolume& volume, const FatEntry& entry,
                                       std::uint32_t level) {
    // FAT times are built from the entry's DOS write date, write time and access date.
    if (level == 0) return tobrin::platform::fat_times(entry.date, entry.time, entry.access_date);
    return tobrin::platform::folder_times(volume.folders, entry.folder, level);
}

std::optional<RecordedTimes> exfat_times(const ExfatVolume& volume, const ExfatEntry& entry,
                                         std::uint32_t level) {
    if (level == 0) return entry.recorded;
    return tobrin::platform::folder_times(volume.folders, entry.folder, level);
}

}  // namespace

std::optional<RecordedTimes> recorded_times(const VolscanContext& context, std::size_t index,
                                            std::uint32_t level) {
    if (context.kind == FileSystem::ntfs) {
        return ntfs_times(context.ntfs(), context.ntfs().entries[index], level);
    }
    if (context.kind == FileSystem::exfat) {
        return exfat_times(context.exfat(), context.exfat().entries[index], level);
    }
    return fat_times(context.fat(), context.fat().entries[index], level);
}

}  // namespace volscan
