/*
 * Runs one volscan session over a presented volume, in the same pattern as the raw session. The
 * scan's lines fill g_indexes through take_line, plus one index past the end. For each index,
 * clusters are read into memory, coverage and times are queried, and the file is recovered to a
 * scratch target. A second recovery onto that existing target must succeed without changing its
 * size.
 */
#include "volume_session.h"

#include <cstdio>
#include <string>
#include <vector>

#include "volscan.h"

namespace tobrin::fuzz {
namespace {

// A global because the line callback is a plain function pointer; it is cleared before each scan.
std::vector<std::uint32_t> g_indexes;  // filled by the line callback of the running scan

int32_t TOBRIN_CALL take_line(const char* line) {
    if (verbose()) std::fprintf(stderr, "line: %s\n", line);
    if (const auto index = file_index_of(line)) g_indexes.push_back(*index);
    return 1;
}

int32_t TOBRIN_CALL keep_copying(int32_t) {
    return 1;
}

void read_into_memory(VolscanContext* context, std::uint32_t index, int32_t max_clusters,
                      int32_t whole_file) {
    uint64_t bytes = 0;
    if (void* buffer = GetFileClusters(context, index, max_clusters, whole_file, &bytes)) {
        touch(buffer, bytes);
        ReleaseFileBuffer(buffer);
    }
}

}  // namespace

void run_volume_session(Input volume, std::uint8_t partition_type) {
    present_volume(volume, partition_type);
    VolscanContext* context = InitVolumeInfo("C:");
    if (!context) return;
    g_indexes.clear();
    // Every line that carries an index adds it to g_indexes.
    ScanVolume(context, take_line);
    ScratchFolder folder;
    // One past the listed files checks the index bound as well.
    g_indexes.push_back(static_cast<std::uint32_t>(g_indexes.size()));
    for (const std::uint32_t index : g_indexes) {
        read_into_memory(context, index, 1, 0);
        read_into_memory(context, index, 0, 1);
        QueryFileCoverageRate(context, index);
        std::uint64_t modification = 0, access = 0;
        // Times are asked level by level until the call returns false.
        for (std::uint32_t level = 0; GetFileTimes(context, index, level, &modification, &access);
             ++level) {
        }
        const std::string target = folder.target(index);
        RecoverFile(context, index, target.c_str(), keep_copying);
        // The repeat recovery passes no progress callback.
        expect_kept(target, [&] { return RecoverFile(context, index, target.c_str(), nullptr); });
    }
    ReleaseVolumeInfo(context);
}

}  // namespace tobrin::fuzz
