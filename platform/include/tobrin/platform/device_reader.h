// Presents a device (a BlockDevice, a DeviceHandle: anything with read_at) to the
// on-disk layer, which asks for bytes through a ByteReader.
#pragma once

#include "tobrin/formats/reader.h"

namespace tobrin::platform {

template <class Device>
class DeviceReader final : public formats::ByteReader {
  public:
    explicit DeviceReader(const Device& device) : device_(device) {}
    formats::Outcome<formats::Done> read(std::uint64_t offset, MutableBytes out) override {
        if (device_.read_at(offset, out).ok()) return formats::done;
        return formats::Fault::read_failed;
    }

  private:
    const Device& device_;
};

}  // namespace tobrin::platform
