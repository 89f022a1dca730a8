// The file counter beside the scan it runs with: its answer and time against the
// volume engine's own line count and scan time, both inside this process.
//
//     filecount_bench IMAGE[@SECTORSIZE] [DRIVE] [RUNS]
//
// The last line is exactly
//     count=<n> lines=<n> count_s=<median> scan_s=<median> ratio=<count_s/scan_s>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filecount.h"
#include "tobrin/platform/machine.h"
#include "volscan.h"

namespace {

// Counts the lines the volume engine reports during one scan run; it is global because the
// callback receives only the line text, and each scan run resets it to zero before starting.
std::int64_t lines_seen = 0;

// Callback handed to ScanVolume: it counts each line it is given and answers 1 for every one.
int32_t TOBRIN_CALL count_line(const char*) {
    ++lines_seen;
    return 1;
}

// Takes the upper middle value, so {1, 2, 3, 4} gives 3. It needs at least one value, which holds
// because runs is never below 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Run>
double timed(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: filecount_bench IMAGE[@SECTORSIZE] [DRIVE] [RUNS]\n");
        return 2;
    }
    std::string error;
    const auto disk = tobrin::platform::parse_disk_argument(argv[1], error);
    if (!disk) {
        std::fprintf(stderr, "filecount_bench: %s\n", error.c_str());
        return 2;
    }
    const auto errors = tobrin::platform::use_disks({*disk});
    if (!errors.empty()) {
        std::fprintf(stderr, "filecount_bench: %s\n", errors.front().message.c_str());
        return 1;
    }
    // The drive defaults to C: and runs to 5. A RUNS of 0, a negative number or non-numeric text
    // (atoi gives 0) becomes 1.
    const std::string drive = argc > 2 ? argv[2] : "C:";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::int32_t count = 0;
    std::vector<double> counts, scans;
    for (int run = 0; run < runs; ++run) {
        counts.push_back(timed([&] {
            // A zero handle means the count could not start, so the count is 0 and nothing is
            // released.
            const std::int32_t handle = InitGetScanCountResource(drive.c_str());
            count = handle ? QueryScanCount(handle) : 0;
            if (handle) ReleaseGetScanCountResource(handle);
        }));
        scans.push_back(timed([&] {
            // Reset before InitVolumeInfo, so a context that fails to open reports 0 lines; the
            // timed span includes opening and releasing the context.
            lines_seen = 0;
            VolscanContext* context = InitVolumeInfo(drive.c_str());
            if (!context) return;
            ScanVolume(context, count_line);
            ReleaseVolumeInfo(context);
        }));
        std::printf("run %d: count %d in %.4f s, %lld lines in %.4f s\n", run + 1, count,
                    counts.back(), static_cast<long long>(lines_seen), scans.back());
    }
    // The count and lines come from the last run only, while the times are medians over all runs.
    std::printf("count=%d lines=%lld count_s=%.4f scan_s=%.4f ratio=%.2f\n", count,
                static_cast<long long>(lines_seen), median(counts), median(scans),
                median(counts) / median(scans));
    return 0;
}
