// The two engines behind one small interface, for every front end: where found
// files come from (a volume, or a partition of the raw engine), their scan, their
// copy into a new file with the engine's own count of unreadable bytes, and their
// bytes in memory. Engines are called only through their flat exports; their
// callbacks are plain functions of one argument, which reach the running call's
// handler through a thread-local route.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scan_model.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/platform/export.h"
#include "tobrin/platform/file_times.h"

namespace tobrin::shell {

// Takes one found-file line, valid during the call; returns the continue flag:
// 1 go on, 0 stop the scan after this line.
using LineHandler = std::function<std::int32_t(std::string_view line)>;

// A data buffer handed out by an engine, released through the same engine.
class EngineBuffer {
  public:
    using Release = std::int32_t(TOBRIN_CALL*)(void*);
    EngineBuffer(void* data, std::uint64_t size, std::uint64_t unreadable, Release release)
        : data_(data), size_(size), unreadable_(unreadable), release_(release) {}
    EngineBuffer(const EngineBuffer&) = delete;
    EngineBuffer& operator=(const EngineBuffer&) = delete;
    ~EngineBuffer() { release_(data_); }
    std::span<const std::uint8_t> bytes() const {
        return {static_cast<const std::uint8_t*>(data_), static_cast<std::size_t>(size_)};
    }
    // Of bytes(), how many are zeros the engine could not read.
    std::uint64_t unreadable() const { return unreadable_; }

  private:
    void* data_;
    std::uint64_t size_;
    std::uint64_t unreadable_;
    Release release_;
};

// Where found files come from. One thread at a time; every call may read the
// disk for long, so a window makes them on a worker. A file index is the one of
// a line this source's own scan reported.
class FileSource {
  public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    virtual ~FileSource() = default;
    // Every found-file line goes to `handler` until it returns 0; false when the
    // scan could not run.
    virtual bool Scan(const LineHandler& handler) = 0;
    // Copies file `index` into the new file `target`; none when the copy failed, else
    // how many of its bytes could not be read and were written as zeros.
    virtual std::optional<std::uint64_t> Recover(std::uint32_t index,
                                                 const std::string& target) = 0;
    // All clusters of file `index`; null when they cannot be read.
    virtual std::unique_ptr<EngineBuffer> Read(std::uint32_t index) = 0;
    // What the file system recorded for file `index` (level 0) or the folder `level`
    // steps above it; none where that is not known.
    virtual std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                         std::uint32_t level) = 0;
    // What the last scan passed over instead of reporting.
    virtual formats::PassedOver passed_over() const = 0;
    virtual LineKind kind() const = 0;
    // "C:" or "partition 3", for messages.
    virtual std::string name() const = 0;
    // The path of the whole disk the files are read from (an image or a block
    // device); empty when unknown. Recovering onto that disk is asked about first.
    virtual std::string source_disk() const = 0;
};

// Null with `error` set when the volume is not there or holds no file system
// the volume engine reads.
std::unique_ptr<FileSource> OpenVolume(const std::string& volume, std::string& error);

// One context of the raw engine and its partition list, shared by everything that
// reads through it (a window, its scans, previews and recoveries): the context is
// released when the last holder lets go, so never while one of them is inside
// the engine. The engine's calls are made one thread at a time: a caller waits
// while another is inside. Preparing a partition reuses the engine's tables, so
// the files of every earlier preparation become unreachable: their sources refuse
// to scan, copy or read rather than hand out another file's bytes.
class RawEngine {
  public:
    // Null when the engine could not start.
    static std::shared_ptr<RawEngine> Start();
    RawEngine(const RawEngine&) = delete;
    RawEngine& operator=(const RawEngine&) = delete;
    ~RawEngine();

    // The partition list text; empty when the disks could not be enumerated.
    const std::string& partition_list() const { return partition_list_; }

  private:
    friend class PartitionSource;
    friend std::unique_ptr<FileSource> OpenPartition(std::shared_ptr<RawEngine> engine,
                                                     std::uint32_t partition, std::string& error);
    RawEngine() = default;

    void* context_ = nullptr;
    std::string partition_list_;
    std::mutex calls_;
    std::uint64_t preparations_ = 0;  // guarded by calls_
};

// Prepares `partition` of `engine` (it may read much of the partition: call it on a
// worker). Null with `error` set when the partition does not exist or cannot be
// prepared. The source holds the engine.
std::unique_ptr<FileSource> OpenPartition(std::shared_ptr<RawEngine> engine,
                                          std::uint32_t partition, std::string& error);
// The same on an engine of its own.
std::unique_ptr<FileSource> OpenPartition(std::uint32_t partition, std::string& error);

// The raw engine's partition list text; empty when the engine could not start.
std::string ReadPartitionList();

// What became of one found file copied into a new file.
struct CopyResult {
    enum Outcome { kRecovered, kIncomplete, kFailed };
    Outcome outcome = kFailed;
    std::string problem;        // why it failed or is incomplete; empty when recovered
    int write_error = 0;        // the error the copy left, to tell a full target
    std::uint64_t missing = 0;  // bytes the file on the target lacks of its size
    bool removed = false;       // the copy created the target, could not finish it, removed it
};

constexpr std::string_view kRemovedText = "what was written of it was removed";

// Copies the file of a found-file line (split into its six fields) into the new
// file `target` and checks the copy against the size the line gives: short of it
// is a failure; whole but with stretches the engine could not read (zeros in
// their place) is incomplete. When the engine fails part-way (a full target), the
// file it created is removed rather than left cut short to pass for a recovered one.
CopyResult CopyFoundFile(FileSource& source, std::span<const std::string_view> fields,
                         const std::string& target);

}  // namespace tobrin::shell
