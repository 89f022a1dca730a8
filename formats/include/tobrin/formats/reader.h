// How a walk that needs more bytes than it was handed asks its caller for them.
// The layer itself does no I/O: devices, images and fuzz inputs implement this.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/outcome.h"

namespace tobrin::formats {

class ByteReader {
  public:
    virtual ~ByteReader() = default;
    // Fills `out` with the bytes at `offset`; Fault::read_failed when any of them
    // cannot be had.
    virtual Outcome<Done> read(std::uint64_t offset, MutableBytes out) = 0;
};

// Bytes already in memory (a fuzz input, an image a test holds) as a reader; a read
// that leaves them fails.
class SpanReader final : public ByteReader {
  public:
    explicit SpanReader(Bytes bytes) : bytes_(bytes) {}
    Outcome<Done> read(std::uint64_t offset, MutableBytes out) override {
        if (!fits(bytes_, offset, out.size())) return Fault::read_failed;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return done;
    }

  private:
    Bytes bytes_;
};

}  // namespace tobrin::formats
