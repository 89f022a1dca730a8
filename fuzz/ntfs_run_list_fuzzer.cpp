// NTFS run lists: mapping pairs decoded, summed and joined as one extent.
#include <cstddef>
#include <cstdint>

#include "tobrin/formats/ntfs.h"

namespace ntfs = tobrin::formats::ntfs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto runs = ntfs::decode_run_list({data, size});
    if (!runs) return 0;
    const std::uint64_t clusters = ntfs::cluster_total(*runs);
    static_cast<void>(ntfs::join_extents({{0, clusters - 1, *runs}}));
    return 0;
}
