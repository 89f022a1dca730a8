/*
 * Adapts the volume engine and the raw engine to the FileSource interface. The engine callbacks
 * receive only a line, so a scan puts its handler in a thread-local slot through LineRoute, and
 * ForwardLine passes each line on to it. RawEngine::Start uses the same trick with
 * KeepPartitionList to capture the partition list during initialisation. VolumeSource owns one
 * volume context and releases it when destroyed. PartitionSource shares a RawEngine, holds its
 * mutex around every engine call, and compares its own preparation number with the engine's
 * counter, so a later OpenPartition makes it refuse work. CopyFoundFile runs Recover, then checks
 * the target's size on disk against the line's size field.
 */
#include "file_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "partition_list.h"
#include "rawscan.h"
#include "shared_functions.h"
#include "tobrin/platform/machine.h"
#include "volscan.h"

namespace tobrin::shell {
namespace {

// The handler of the scan running on this thread.
thread_local const LineHandler* t_line_handler = nullptr;
// Where the partition list of the initialisation running on this thread goes.
thread_local std::string* t_partition_list = nullptr;

// Relies on a LineRoute being alive on this thread for the duration of the engine call. The engine
// receives the handler's continue flag unchanged, so returning 0 stops the scan after this line.
std::int32_t TOBRIN_CALL ForwardLine(const char* line) {
    return (*t_line_handler)(line);
}

// Assigning to the std::string copies the engine's text into the string RawEngine::Start pointed
// the slot at. Only calls made during InitRawRecovery have a target.
void TOBRIN_CALL KeepPartitionList(const char* list) {
    *t_partition_list = list;
}

// Points the engine callbacks at `handler` for the lifetime of a scan.
class LineRoute {
  public:
    // Saving the previous handler and restoring it in the destructor lets routes nest on one
    // thread. It also undoes the route when the scan leaves by an exception.
    explicit LineRoute(const LineHandler& handler) : previous_(t_line_handler) {
        t_line_handler = &handler;
    }
    // Only one object may restore a given previous handler, so copies are forbidden.
    LineRoute(const LineRoute&) = delete;
    LineRoute& operator=(const LineRoute&) = delete;
    ~LineRoute() { t_line_handler = previous_; }

  private:
    const LineHandler* previous_;
};

// Maps an engine disk number to the machine's disk path. A number past the machine's disks gives
// an empty path, which source_disk reports as unknown.
std::string DiskPath(std::uint32_t disk) {
    const auto& disks = platform::machine().disks;
    return disk < disks.size() ? disks[disk].path : std::string{};
}

// Owns the context returned by InitVolumeInfo for its whole life and releases it in the
// destructor.
class VolumeSource final : public FileSource {
  public:
    VolumeSource(VolscanContext* context, std::string volume, std::string disk)
        : context_(context), volume_(std::move(volume)), disk_(std::move(disk)) {}
    ~VolumeSource() override { ReleaseVolumeInfo(context_); }

    bool Scan(const LineHandler& handler) override {
        // The route stays in place across the whole ScanVolume call, so every line the engine
        // reports reaches `handler`.
        const LineRoute route(handler);
        return ScanVolume(context_, ForwardLine) != 0;
    }
    std::optional<std::uint64_t> Recover(std::uint32_t index, const std::string& target) override {
        std::uint64_t unreadable = 0;
        // The engine writes the count of bytes it could not read and zero-filled through the last
        // argument. That count is returned only when the copy succeeded.
        if (!RecoverFileWithGaps(context_, index, target.c_str(), nullptr, &unreadable)) {
            return std::nullopt;
        }
        return unreadable;
    }
    std::unique_ptr<EngineBuffer> Read(std::uint32_t index) override {
        std::uint64_t size = 0, unreadable = 0;
        void* data = GetFileClustersWithGaps(context_, index, 1, 1, &size, &unreadable);
        if (!data) return nullptr;
        // On success the buffer takes ownership of `data` and frees it with the volume engine's
        // own ReleaseFileBuffer.
        return std::make_unique<EngineBuffer>(data, size, unreadable, ReleaseFileBuffer);
    }
    std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                 std::uint32_t level) override {
        platform::RecordedTimes times;
        // Level 0 asks about the file itself, and higher levels about its folders. A false return
        // from the engine means the times are not known.
        if (!GetFileTimes(context_, index, level, &times.modification, &times.access)) {
            return std::nullopt;
        }
        return times;
    }
    formats::PassedOver passed_over() const override {
        formats::PassedOver counts;
        // Reads the counts left by the last ScanVolume on this context. Nothing is locked, because
        // a volume context belongs to this one source.
        GetVolumeScanPassedOver(context_, &counts.corrupt, &counts.torn, &counts.unreadable);
        return counts;
    }
    LineKind kind() const override { return LineKind::kVolume; }
    std::string name() const override { return volume_; }
    std::string source_disk() const override { return disk_; }

  private:
    VolscanContext* context_;
    std::string volume_;
    std::string disk_;
};

// Builds the error text for a failed PrepareRawRecovery by parsing the partition list again. A
// list that does not parse counts as 0 partitions, so partition 5 with a 3-row list reads
// "partition 5 does not exist (the disks hold 3 partitions...". A type other than 7, 11 or 12 is
// reported by its number. An accepted type means the layout itself could not be rebuilt.
std::string UnpreparableReason(std::uint32_t partition, const std::string& list_text) {
    const auto list = ParsePartitionList(list_text);
    const std::string name = "partition " + std::to_string(partition);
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

// Returns an empty path when the list does not parse or `partition` is past its rows.
std::string DiskOfPartition(std::uint32_t partition, const std::string& list_text) {
    const auto list = ParsePartitionList(list_text);
    if (!list || partition >= list->rows.size()) return {};
    return DiskPath(list->rows[partition].disk);
}

}  // namespace

// One prepared partition of a shared raw engine. Every call holds the engine's
// lock and first checks that no later preparation has taken the engine's tables.
class PartitionSource final : public FileSource {
  public:
    // disk_ reads engine_ after the move, which works because engine_ is declared, and so
    // initialised, before disk_.
    PartitionSource(std::shared_ptr<RawEngine> engine, std::uint32_t partition,
                    std::uint64_t preparation)
        : engine_(std::move(engine)),
          partition_(partition),
          preparation_(preparation),
          disk_(DiskOfPartition(partition, engine_->partition_list())) {}

    bool Scan(const LineHandler& handler) override {
        // The lock is taken before Current(), because preparations_ is guarded by calls_. Holding
        // it through ScanRawPartition keeps any preparation from running while this scan uses the
        // tables.
        const std::lock_guard lock(engine_->calls_);
        if (!Current()) return false;
        const LineRoute route(handler);
        return ScanRawPartition(engine_->context_, partition_, ForwardLine) != 0;
    }
    std::optional<std::uint64_t> Recover(std::uint32_t index, const std::string& target) override {
        // The same lock-then-check order as Scan. A stale source returns none without calling the
        // engine.
        const std::lock_guard lock(engine_->calls_);
        std::uint64_t unreadable = 0;
        if (!Current() || !RecoverRawFileWithGaps(engine_->context_, partition_, index,
                                                  target.c_str(), nullptr, &unreadable)) {
            return std::nullopt;
        }
        return unreadable;
    }
    std::unique_ptr<EngineBuffer> Read(std::uint32_t index) override {
        const std::lock_guard lock(engine_->calls_);
        if (!Current()) return nullptr;
        std::uint64_t size = 0, unreadable = 0;
        // The buffer frees the data later with ReleaseRawFileBuffer, the raw engine's own release.
        void* data = GetRawFileClusterWithGaps(engine_->context_, partition_, index, 1, 1, &size,
                                               &unreadable);
        if (!data) return nullptr;
        return std::make_unique<EngineBuffer>(data, size, unreadable, ReleaseRawFileBuffer);
    }
    std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                 std::uint32_t level) override {
        const std::lock_guard lock(engine_->calls_);
        platform::RecordedTimes times;
        if (!Current() || !GetRawFileTimes(engine_->context_, partition_, index, level,
                                           &times.modification, &times.access)) {
            return std::nullopt;
        }
        return times;
    }
    formats::PassedOver passed_over() const override {
        // The method is const, but the mutex lives in the shared engine, so it can still be
        // locked. A stale source skips the engine and returns counts as default-constructed.
        const std::lock_guard lock(engine_->calls_);
        formats::PassedOver counts;
        if (Current()) {
            GetRawScanPassedOver(engine_->context_, partition_, &counts.corrupt, &counts.torn,
                                 &counts.unreadable);
        }
        return counts;
    }
    LineKind kind() const override { return LineKind::kRaw; }
    std::string name() const override { return "partition " + std::to_string(partition_); }
    std::string source_disk() const override { return disk_; }

  private:
    // Meaningful only while calls_ is held. It is true while no OpenPartition on this engine has
    // run since the one that made this source.
    bool Current() const { return engine_->preparations_ == preparation_; }

    std::shared_ptr<RawEngine> engine_;
    std::uint32_t partition_;
    std::uint64_t preparation_;
    std::string disk_;
};

std::unique_ptr<FileSource> OpenVolume(const std::string& volume, std::string& error) {
    // `volume` must not be empty, because its first character selects the machine's volume.
    const platform::Volume* found = platform::machine().volume(volume.front());
    if (!found) {
        error = volume + " is not a volume (see 'volumes')";
        return nullptr;
    }
    VolscanContext* context = InitVolumeInfo(volume.c_str());
    if (!context) {
        error = volume + " cannot be opened: it holds no NTFS, FAT32 or FAT16 file system";
        return nullptr;
    }
    // Ownership of the context passes to the source, which releases it when destroyed.
    return std::make_unique<VolumeSource>(context, volume, DiskPath(found->disk));
}

std::shared_ptr<RawEngine> RawEngine::Start() {
    // The constructor is private, so the engine is built with new inside the class instead of
    // make_shared.
    std::shared_ptr<RawEngine> engine(new RawEngine);
    std::string* previous = t_partition_list;
    // The slot points at this engine's string only while InitRawRecovery runs, and the previous
    // target is restored afterwards. The list therefore lands here even if Start is reached from
    // inside another initialisation.
    t_partition_list = &engine->partition_list_;
    engine->context_ = InitRawRecovery(KeepPartitionList);
    t_partition_list = previous;
    // When the context is null, dropping the engine runs the destructor, which skips the release
    // because context_ is null.
    return engine->context_ ? engine : nullptr;
}

RawEngine::~RawEngine() {
    if (context_) ReleaseRawRecovery(context_);
}

// The engine is temporary: the list is copied out before the last holder lets go of it.
std::string ReadPartitionList() {
    const auto engine = RawEngine::Start();
    return engine ? engine->partition_list() : std::string{};
}

std::unique_ptr<FileSource> OpenPartition(std::shared_ptr<RawEngine> engine,
                                          std::uint32_t partition, std::string& error) {
    std::uint64_t preparation = 0;
    {
        const std::lock_guard lock(engine->calls_);
        // The counter goes up before PrepareRawRecovery, under the lock, so even a failed
        // preparation makes every earlier source on this engine refuse work.
        preparation = ++engine->preparations_;
        if (PrepareRawRecovery(engine->context_, partition) == 0) {
            error = UnpreparableReason(partition, engine->partition_list());
            return nullptr;
        }
    }
    // The lock is already released here. The new source reads partition_list, which nothing in
    // this file changes after Start.
    return std::make_unique<PartitionSource>(std::move(engine), partition, preparation);
}

std::unique_ptr<FileSource> OpenPartition(std::uint32_t partition, std::string& error) {
    // The fresh engine ends up held only by the returned source, and is released with it.
    auto engine = RawEngine::Start();
    if (!engine) {
        error = "the raw engine could not start";
        return nullptr;
    }
    return OpenPartition(std::move(engine), partition, error);
}

CopyResult CopyFoundFile(FileSource& source, std::span<const std::string_view> fields,
                         const std::string& target) {
    std::uint32_t index = 0;
    const std::string_view index_text = Trim(fields[kFieldIndex]);
    // The index field is trimmed first, because from_chars reads no leading spaces.
    std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
    struct stat info {};
    // Records whether the target existed before the copy, so a failed copy removes only a file it
    // created itself.
    const bool there_before = ::lstat(target.c_str(), &info) == 0;
    // errno is cleared first, so write_error holds only what Recover left behind, such as a full
    // target.
    errno = 0;
    const auto unreadable = source.Recover(index, target);
    const int write_error = errno;
    std::int64_t expected = 0;
    const bool there = ::lstat(target.c_str(), &info) == 0;
    // The check needs both a parsable size field and a target present after the copy. got is 0
    // whenever the check cannot be made.
    const bool checkable = ParseInt64(fields[kFieldSize], expected) && there;
    const std::int64_t got = checkable ? info.st_size : 0;
    // For example, a size of 1000 with 600 bytes on disk gives missing 400. A target longer than
    // the size gives 0.
    const std::uint64_t missing = got < expected ? static_cast<std::uint64_t>(expected - got) : 0;
    if (!unreadable) {
        CopyResult failed{CopyResult::kFailed, "the engine could not copy it", write_error,
                          missing};
        // The target is removed only when the copy created it and the unlink succeeds. The problem
        // text then says so.
        failed.removed = !there_before && there && ::unlink(target.c_str()) == 0;
        if (failed.removed) failed.problem += "; " + std::string(kRemovedText);
        return failed;
    }
    if (!checkable)
        return {CopyResult::kFailed, "the copy cannot be checked", write_error, missing};
    // A short file counts as a failure even when the engine reported success, because the engine's
    // own zero count cannot make up for bytes that are absent.
    if (missing > 0) {
        return {CopyResult::kFailed,
                "only " + std::to_string(got) + " of its " + std::to_string(expected) +
                    " bytes could be read",
                write_error, missing};
    }
    // The file has its full size, but the engine wrote zeros in place of what it could not read.
    // For example, 4096 unreadable bytes of 10000 gives kIncomplete.
    if (*unreadable > 0) {
        return {CopyResult::kIncomplete,
                std::to_string(*unreadable) + " of its " + std::to_string(expected) +
                    " bytes could not be read and are zeros",
                0, 0};
    }
    return {CopyResult::kRecovered, {}, 0, 0};
}

}  // namespace tobrin::shell
