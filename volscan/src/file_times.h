// The times a file system recorded for a found file and for the folders above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "context.h"
#include "tobrin/platform/file_times.h"

namespace volscan {

// Level 0: file `index` itself; level n: the folder n steps above it. None past the
// root folder (whose times the recovery never sets) or where the folder chain breaks.
std::optional<tobrin::platform::RecordedTimes> recorded_times(const VolscanContext& context,
                                                              std::size_t index,
                                                              std::uint32_t level);

}  // namespace volscan
