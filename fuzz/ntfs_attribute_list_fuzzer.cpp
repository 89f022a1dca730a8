// Attribute lists: the input is an MFT of 1024-byte records whose record 0 is the base
// record, and also the volume its non-resident values are read from (512-byte clusters).
// Every record the MFT walk meets is gathered as the scans gather it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tobrin/formats/ntfs_mft.h"

namespace {

namespace formats = tobrin::formats;
namespace ntfs = tobrin::formats::ntfs;

constexpr std::size_t kRecord = 1024;

class InputVolume final : public formats::ByteReader {
  public:
    explicit InputVolume(tobrin::Bytes bytes) : bytes_(bytes) {}
    formats::Outcome<formats::Done> read(std::uint64_t offset, tobrin::MutableBytes out) override {
        if (!tobrin::fits(bytes_, offset, out.size())) return formats::Fault::read_failed;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return formats::done;
    }

  private:
    tobrin::Bytes bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tobrin::Bytes input(data, size);
    static_cast<void>(ntfs::decode_attribute_list(input));
    InputVolume volume(input);
    ntfs::MftRecords records(volume, {{0, size}}, kRecord);
    formats::PassedOver passed_over;
    records.walk(passed_over, ntfs::every_record, [&](ntfs::MftRecord& record) {
        static_cast<void>(
            ntfs::gather_file(record.bytes, record.header, record.number, records, volume, 512));
        return true;
    });
    // Record 0 as $MFT: its extension records read along its own runs.
    if (auto base = records.record(0))
        static_cast<void>(ntfs::mft_runs(*base, kRecord, 512, volume));
    return 0;
}
