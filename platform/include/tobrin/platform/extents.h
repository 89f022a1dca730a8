// Copying a found file's bytes back: the one copier every extraction of both engines
// uses, into a new file or a heap buffer, with one policy for what cannot be read.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/formats/reader.h"
#include "tobrin/platform/files.h"

namespace tobrin::platform {

// Where a file's bytes lie: device extents in file order, each a whole number of the
// copier's units (clusters).
struct FileExtents {
    std::vector<Extent> extents;
    std::uint64_t size = 0;  // bytes the file holds
    // Bytes from here up to `size` were never written (NTFS initialized size, exFAT valid
    // data length): they read as zeros whatever the disk holds there.
    std::uint64_t initialized = std::numeric_limits<std::uint64_t>::max();
};

enum class CopyFault {
    outside,       // an extent leaves the volume or partition: no data lies there
    write_failed,  // the target file refused bytes
    too_large,     // the buffer the data would need cannot be had
};

struct CopiedFile {
    bool stopped = false;  // the progress callback asked to stop before the end
    // Unreadable units are written as zeros, so every later byte keeps its offset; the
    // file is then incomplete by this many bytes.
    std::uint64_t unreadable_bytes = 0;
};

struct HeapFree {
    void operator()(std::uint8_t* block) const { heap_free(block); }
};
using HeapBlock = std::unique_ptr<std::uint8_t, HeapFree>;

struct CopiedBuffer {
    HeapBlock block;
    std::uint64_t bytes = 0;             // whole units
    std::uint64_t unreadable_bytes = 0;  // of `bytes`, left zero for want of a read
};

class ExtentCopier {
  public:
    // `device` gives the bytes of a volume or partition of `end` bytes; `unit` is its
    // cluster size, the step in which copies report progress and unreadable bytes are
    // zeroed.
    ExtentCopier(formats::ByteReader& device, std::uint64_t end, std::uint64_t unit)
        : device_(device), end_(end), unit_(unit) {}

    // Writes the file a unit at a time, calling `progress` (when set) after each; false
    // from it stops the copy. Extents that run out before `size` leave the file short.
    formats::Outcome<CopiedFile, CopyFault> to_file(const FileExtents& file, OutputFile& out,
                                                    const std::function<bool()>& progress) const;

    // The file's first units, at most `max_units`, in one zeroed heap block: whole
    // units, the slack of the last one included. A block above 4 GiB is too large.
    formats::Outcome<CopiedBuffer, CopyFault> to_buffer(const FileExtents& file,
                                                        std::uint64_t max_units) const;

  private:
    bool inside(const Extent& extent) const;
    // Fills `out` from `offset`, zeroing each unit the device will not give; returns the
    // bytes zeroed.
    std::uint64_t read_or_zero(std::uint64_t offset, MutableBytes out) const;

    formats::ByteReader& device_;
    std::uint64_t end_;
    std::uint64_t unit_;
};

// Bytes of a file between its initialized size and its size read as zeros. `piece`
// holds the file's bytes from offset `at` on; bytes past the size (slack) stay.
void zero_uninitialized(MutableBytes piece, std::uint64_t at, std::uint64_t initialized,
                        std::uint64_t size);

}  // namespace tobrin::platform
