// The volume service a mounted file system offers: its allocation bitmap,
// read from the volume's own metadata.
#pragma once

#include <optional>

#include "tobrin/platform/device.h"
#include "tobrin/platform/handle.h"

namespace tobrin::platform {

std::optional<VolumeBitmap> read_volume_bitmap(const BlockDevice& volume,
                                               std::uint32_t sector_size);

}  // namespace tobrin::platform
