// The counts behind QueryScanCount, one per file system, each over a read-only
// volume device.
#pragma once

#include <cstdint>

#include "tobrin/platform/device.h"

namespace filecount {

// Records of the MFT that the scan takes for deleted files: not in use, not a
// folder, a base record with a file name. Blocks of records that the MFT's own
// bitmap marks as all in use are not read. 0 when the MFT cannot be located.
std::uint64_t count_ntfs(const tobrin::platform::BlockDevice& volume);

// Deleted file entries in the folder tree, and every file entry inside a deleted
// folder, as the scan walks them. 0 when the layout cannot be read.
std::uint64_t count_fat(const tobrin::platform::BlockDevice& volume);

// Deleted file sets that name a first cluster, and every such set inside a deleted
// folder, along the scan's own folder walk. 0 when the root folder cannot be read.
std::uint64_t count_exfat(const tobrin::platform::BlockDevice& volume);

}  // namespace filecount
