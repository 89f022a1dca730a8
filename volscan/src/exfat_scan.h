// exFAT: preparing a context and walking the folder tree for deleted files.
#pragma once

#include "context.h"
#include "outcome.h"
#include "volscan.h"

namespace volscan {

// The geometry of the main boot region, or of the backup one when the main fails. A
// region whose sector size differs from the volume's is none of it.
Expected<ExfatVolume> init_exfat(const tobrin::platform::DeviceHandle& device);

// Walks the folders from the root and reports each deleted file as it is found: each
// deleted set, and every set inside a deleted folder, that names a first cluster. False
// when the root folder cannot be read.
bool scan_exfat(VolscanContext& context, VolscanLineCallback callback);

}  // namespace volscan
