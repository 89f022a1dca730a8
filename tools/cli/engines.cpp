/*
 * Wraps the volume engine and the raw engine as FileSource objects: VolumeSource over a volume
 * context, PartitionSource over a raw context and one partition number. Each source owns its
 * context and releases it when destroyed. Engine callbacks receive only a string, so ForwardLine
 * and KeepPartitionList reach their target through thread-local pointers. LineRoute sets that
 * target for a scan and InitRaw sets it for initialisation; both restore the previous pointer
 * afterwards. OpenVolume and OpenPartition build the sources and fill an error text when they
 * cannot.
 */
#include "engines.h"

#include "rawscan.h"
#include "tobrin/platform/machine.h"
#include "volscan.h"

namespace tobrin::cli {
namespace {

// The handler of the scan running on this thread.
thread_local const LineHandler* t_line_handler = nullptr;
// Where the partition list of the initialisation running on this thread goes.
thread_local std::string* t_partition_list = nullptr;

// Valid only while a LineRoute is alive on this thread; outside one the pointer is null.
std::int32_t TOBRIN_CALL ForwardLine(const char* line) {
    (*t_line_handler)(line);
    return 1;
}

// Copies the text into the string InitRaw pointed at; a later call replaces it.
void TOBRIN_CALL KeepPartitionList(const char* list) {
    *t_partition_list = list;
}

// Points the engine callbacks at `handler` for the lifetime of a scan.
class LineRoute {
  public:
    // The previous handler is saved and put back on destruction. A scan started from inside
    // another scan's handler on the same thread therefore gets its own route, and the outer route
    // returns afterwards.
    explicit LineRoute(const LineHandler& handler) : previous_(t_line_handler) {
        t_line_handler = &handler;
    }
    LineRoute(const LineRoute&) = delete;
    LineRoute& operator=(const LineRoute&) = delete;
    ~LineRoute() { t_line_handler = previous_; }

  private:
    const LineHandler* previous_;
};

class VolumeSource final : public FileSource {
  public:
    VolumeSource(VolscanContext* context, std::string volume)
        : context_(context), volume_(std::move(volume)) {}
    ~VolumeSource() override { ReleaseVolumeInfo(context_); }

    bool Scan(const LineHandler& handler) override {
        const LineRoute route(handler);
        return ScanVolume(context_, ForwardLine) != 0;
    }
    std::optional<std::uint64_t> Recover(std::uint32_t index, const std::string& target) override {
        std::uint64_t unreadable = 0;
        // An optional is returned only on success, where 0 unreadable bytes means a complete copy.
        if (!RecoverFileWithGaps(context_, index, target.c_str(), nullptr, &unreadable)) {
            return std::nullopt;
        }
        return unreadable;
    }
    std::unique_ptr<EngineBuffer> Read(std::uint32_t index) override {
        std::uint64_t size = 0, unreadable = 0;
        void* data = GetFileClustersWithGaps(context_, index, 1, 1, &size, &unreadable);
        if (!data) return nullptr;
        // The buffer now belongs to EngineBuffer, which frees it through the volume engine's
        // release function; raw buffers go back through the raw engine's.
        return std::make_unique<EngineBuffer>(data, size, unreadable, ReleaseFileBuffer);
    }
    std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                 std::uint32_t level) override {
        platform::RecordedTimes times;
        if (!GetFileTimes(context_, index, level, &times.modification, &times.access)) {
            return std::nullopt;
        }
        return times;
    }
    formats::PassedOver passed_over() const override {
        formats::PassedOver counts;
        // The counts come from the context, so they describe its most recent scan.
        GetVolumeScanPassedOver(context_, &counts.corrupt, &counts.torn, &counts.unreadable);
        return counts;
    }
    LineKind kind() const override { return LineKind::kVolume; }
    // The volume text is returned exactly as it was passed to OpenVolume, for example "C:".
    std::string name() const override { return volume_; }

  private:
    VolscanContext* context_;
    std::string volume_;
};

// One raw context per front-end run: the plain family keeps one engine per
// file-system kind, and this source prepares exactly one partition.
class PartitionSource final : public FileSource {
  public:
    PartitionSource(void* context, std::uint32_t partition)
        : context_(context), partition_(partition) {}
    ~PartitionSource() override { ReleaseRawRecovery(context_); }

    bool Scan(const LineHandler& handler) override {
        const LineRoute route(handler);
        return ScanRawPartition(context_, partition_, ForwardLine) != 0;
    }
    std::optional<std::uint64_t> Recover(std::uint32_t index, const std::string& target) override {
        std::uint64_t unreadable = 0;
        if (!RecoverRawFileWithGaps(context_, partition_, index, target.c_str(), nullptr,
                                    &unreadable)) {
            return std::nullopt;
        }
        return unreadable;
    }
    std::unique_ptr<EngineBuffer> Read(std::uint32_t index) override {
        std::uint64_t size = 0, unreadable = 0;
        void* data =
            GetRawFileClusterWithGaps(context_, partition_, index, 1, 1, &size, &unreadable);
        if (!data) return nullptr;
        return std::make_unique<EngineBuffer>(data, size, unreadable, ReleaseRawFileBuffer);
    }
    std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                 std::uint32_t level) override {
        platform::RecordedTimes times;
        if (!GetRawFileTimes(context_, partition_, index, level, &times.modification,
                             &times.access)) {
            return std::nullopt;
        }
        return times;
    }
    formats::PassedOver passed_over() const override {
        formats::PassedOver counts;
        GetRawScanPassedOver(context_, partition_, &counts.corrupt, &counts.torn,
                             &counts.unreadable);
        return counts;
    }
    LineKind kind() const override { return LineKind::kRaw; }
    std::string name() const override { return "partition " + std::to_string(partition_); }

  private:
    void* context_;
    std::uint32_t partition_;
};

void* InitRaw(std::string& list) {
    std::string* previous = t_partition_list;
    t_partition_list = &list;
    // The engine reports the partition list through the callback during this call. The pointer is
    // restored right after, so it never outlives `list`.
    void* context = InitRawRecovery(KeepPartitionList);
    t_partition_list = previous;
    return context;
}

std::string UnpreparableReason(std::uint32_t partition, const std::string& list_text) {
    const auto list = ParsePartitionList(list_text);
    const std::string name = "partition " + std::to_string(partition);
    // The checks run in this order. If the list cannot be parsed, or the number is past its end,
    // the message says the partition does not exist; the count is 0 when the list could not be
    // parsed, so partition 5 of 3 rows reads "partition 5 does not exist (the disks hold 3
    // partitions; see 'partitions')". If the type is not one of those the message names, the type
    // is blamed. Otherwise the layout could not be rebuilt.
    if (!list || partition >= list->rows.size()) {
        const std::size_t count = list ? list->rows.size() : 0;
        return name + " does not exist (the disks hold " + std::to_string(count) +
               " partitions; see 'partitions')";
    }
    const PartitionRow& row = list->rows[partition];
    if (row.type != 7 && row.type != 11 && row.type != 12) {
        return name + " cannot be prepared: its type " + std::to_string(row.type) +
               " is neither NTFS (7) nor FAT32 (11, 12)";
    }
    return name + " cannot be prepared: no " + std::string(FileSystemName(row.type)) +
           " layout could be rebuilt from it";
}

}  // namespace

std::unique_ptr<FileSource> OpenVolume(const std::string& volume, std::string& error) {
    // Only the first character is looked up, so "C:" is matched as the volume 'C'.
    if (!platform::machine().volume(volume.front())) {
        error = volume + " is not a volume (see 'volumes')";
        return nullptr;
    }
    VolscanContext* context = InitVolumeInfo(volume.c_str());
    if (!context) {
        error = volume + " cannot be opened: it holds no NTFS, FAT32 or FAT16 file system";
        return nullptr;
    }
    return std::make_unique<VolumeSource>(context, volume);
}

std::string ReadPartitionList() {
    std::string list;
    // A context is started only to receive the list and is released at once. If the engine cannot
    // start, the list stays empty.
    if (void* context = InitRaw(list)) ReleaseRawRecovery(context);
    return list;
}

std::unique_ptr<FileSource> OpenPartition(std::uint32_t partition, std::string& error) {
    std::string list;
    void* context = InitRaw(list);
    if (!context) {
        error = "the raw engine could not start";
        return nullptr;
    }
    // On failure the list received during initialisation explains the reason before the context is
    // released. On success the context passes to the PartitionSource.
    if (PrepareRawRecovery(context, partition) == 0) {
        error = UnpreparableReason(partition, list);
        ReleaseRawRecovery(context);
        return nullptr;
    }
    return std::make_unique<PartitionSource>(context, partition);
}

}  // namespace tobrin::cli
