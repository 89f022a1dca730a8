// Attribute lists: the input is an MFT of 1024-byte records whose record 0 is the base
// record, and also the volume its non-resident values are read from (512-byte clusters).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tobrin/formats/ntfs.h"

namespace {

namespace formats = tobrin::formats;
namespace ntfs = tobrin::formats::ntfs;

constexpr std::size_t kRecord = 1024;

class InputVolume final : public formats::ByteReader, public ntfs::RecordSource {
  public:
    explicit InputVolume(tobrin::Bytes bytes) : bytes_(bytes) {}
    formats::Outcome<formats::Done> read(std::uint64_t offset, tobrin::MutableBytes out) override {
        if (!tobrin::fits(bytes_, offset, out.size())) return formats::Fault::read_failed;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return formats::done;
    }
    formats::Outcome<std::vector<std::uint8_t>> record(std::uint64_t number) override {
        if (number > bytes_.size() / kRecord) return formats::Fault::read_failed;
        std::vector<std::uint8_t> bytes(kRecord);
        if (!read(number * kRecord, bytes)) return formats::Fault::read_failed;
        if (ntfs::apply_fixup(bytes) != ntfs::Fixup::applied) return formats::Fault::corrupt;
        return bytes;
    }

  private:
    tobrin::Bytes bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tobrin::Bytes input(data, size);
    static_cast<void>(ntfs::decode_attribute_list(input));
    InputVolume volume(input);
    auto base = volume.record(0);
    if (!base) return 0;
    static_cast<void>(ntfs::gather_file(*base, 0, volume, volume, 512));
    // The same record as $MFT: its extension records read along its own runs.
    static_cast<void>(ntfs::mft_runs(*base, kRecord, 512, volume));
    return 0;
}
