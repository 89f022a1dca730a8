// Copying a found file's data: to a new file, or into a heap buffer for the caller.
#pragma once

#include <cstdint>
#include <string>

#include "context.h"
#include "outcome.h"
#include "tobrin/platform/extents.h"
#include "volscan.h"

namespace volscan {

using tobrin::platform::CopiedBuffer;
using tobrin::platform::CopiedFile;

Expected<CopiedFile> recover_file(VolscanContext& context, std::size_t index,
                                  const std::string& target, VolscanClusterCallback callback);

// `max_clusters` limits the read unless `whole_file` is set. NTFS buffers hold whole
// clusters; a FAT or exFAT file below one cluster gives its size.
Expected<CopiedBuffer> read_clusters(VolscanContext& context, std::size_t index,
                                     std::int32_t max_clusters, bool whole_file);

}  // namespace volscan
