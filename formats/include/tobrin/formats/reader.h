// How a walk that needs more bytes than it was handed asks its caller for them.
// The layer itself does no I/O: devices, images and fuzz inputs implement this.
#pragma once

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

}  // namespace tobrin::formats
