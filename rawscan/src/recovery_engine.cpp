/*
 * Extraction helpers shared by the engines, and the scan's report line. Both copy helpers build an
 * ExtentCopier over the partition's reader, bounded by the partition length. Each adds the
 * copier's unreadable byte count to a running total that clear_unreadable_bytes resets.
 */
#include "recovery_engine.h"

namespace rawscan {

int CRecoveryEngine::copy_to_file(const PartitionDisk& disk, std::uint64_t cluster_size,
                                  const tobrin::platform::FileExtents& file,
                                  tobrin::platform::OutputFile& out, RawProgressCallback progress,
                                  const tobrin::platform::RecordedTimes& times) {
    const tobrin::platform::ExtentCopier copier(disk.reader(), disk.length(), cluster_size);
    const auto copied = copier.to_file(
        file, out,
        progress ? std::function<bool()>([progress] { return progress(0) != 0; }) : nullptr);
    if (!copied) return 0;
    unreadable_bytes_ += copied->unreadable_bytes;
    // A copy that stopped early still returns 1, but only a complete copy receives the recorded
    // times.
    if (!copied->stopped) out.set_times(times);
    return 1;
}

void* CRecoveryEngine::copy_to_buffer(const PartitionDisk& disk, std::uint64_t cluster_size,
                                      const tobrin::platform::FileExtents& file,
                                      std::uint64_t max_clusters, std::uint64_t* size_out) {
    const tobrin::platform::ExtentCopier copier(disk.reader(), disk.length(), cluster_size);
    auto buffer = copier.to_buffer(file, max_clusters);
    if (!buffer) return nullptr;
    unreadable_bytes_ += buffer->unreadable_bytes;
    if (size_out) *size_out = buffer->bytes;
    // The block is released to the caller, who owns it from here on; size_out is optional.
    return buffer->block.release();
}

void write_report_line(std::string& line, std::string_view name, std::string_view folder,
                       std::uint64_t size, const tobrin::platform::CalendarTime& time,
                       std::uint64_t index, bool deleted) {
    namespace platform = tobrin::platform;
    // Clearing first lets one string serve every line of a scan; the deleted field ends as "|1" or
    // "|0".
    line.clear();
    line.append(name).append(1, '|').append(folder).append(1, '|');
    platform::append_decimal(line, size);
    line += '|';
    platform::append_line_time(line, time);
    line += '|';
    platform::append_decimal(line, index);
    line.append(deleted ? "|1" : "|0");
}

}  // namespace rawscan
