// The operations every raw file-system engine offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "partition_disk.h"
#include "rawscan.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/platform/extents.h"
#include "tobrin/platform/text.h"

namespace rawscan {

class CRecoveryEngine {
  public:
    virtual ~CRecoveryEngine() = default;
    // `root`, `start` and `length` point into the partition's record.
    virtual int Prepare(std::uint32_t disk_index, const char* root, const std::uint64_t* start,
                        const std::uint64_t* length) = 0;
    virtual void Reset() = 0;
    virtual int Scan(RawFileReportCallback callback) = 0;
    virtual int Recover(std::uint32_t file_index, const char* target_path,
                        RawProgressCallback progress) = 0;
    // A process-heap block holding whole clusters of the file; null on failure.
    virtual void* GetClusters(std::uint32_t file_index, std::uint32_t cluster_count, int whole_file,
                              std::uint64_t* size_out) = 0;
    // What the file system recorded for the file (level 0) or for the folder `level`
    // steps above it; none past the root or where the folder chain is lost.
    virtual std::optional<tobrin::platform::RecordedTimes> FileTimes(std::uint32_t file_index,
                                                                     std::uint32_t level) const = 0;

    // What the last scan met but could not report.
    const tobrin::formats::PassedOver& passed_over() const { return passed_over_; }

    // Bytes the extractions since the last clear wrote or handed out as zeros because
    // the disk would not give them: unreadable clusters never move later bytes.
    std::uint64_t unreadable_bytes() const { return unreadable_bytes_; }
    void clear_unreadable_bytes() { unreadable_bytes_ = 0; }

  protected:
    // A file's bytes along `file` on `disk`, in clusters of `cluster_size`: into the new
    // file `out` (1 when the copy ran, stopped or not; 0 when it failed), which a whole
    // copy gives the file's `times`, or into a heap block of at most `max_clusters` whole
    // clusters (null when it failed).
    int copy_to_file(const PartitionDisk& disk, std::uint64_t cluster_size,
                     const tobrin::platform::FileExtents& file, tobrin::platform::OutputFile& out,
                     RawProgressCallback progress, const tobrin::platform::RecordedTimes& times);
    void* copy_to_buffer(const PartitionDisk& disk, std::uint64_t cluster_size,
                         const tobrin::platform::FileExtents& file, std::uint64_t max_clusters,
                         std::uint64_t* size_out);

    tobrin::formats::PassedOver passed_over_;
    std::uint64_t unreadable_bytes_ = 0;
};

// The file report line, name|folder|size|time|index|deleted, written over `line` so
// that one buffer serves a whole scan.
void write_report_line(std::string& line, std::string_view name, std::string_view folder,
                       std::uint64_t size, const tobrin::platform::CalendarTime& time,
                       std::uint64_t index, bool deleted);

}  // namespace rawscan
