// One MFT record: update-sequence fixup, header, attribute walk and the values read
// from each attribute.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tobrin/formats/ntfs.h"

namespace ntfs = tobrin::formats::ntfs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> record(data, data + size);
    // The fixup rewrites the record in place, hence the writable copy. Anything but applied ends
    // the run.
    if (ntfs::apply_fixup(record) != ntfs::Fixup::applied) return 0;
    const auto header = ntfs::decode_header(record);
    if (!header) return 0;
    ntfs::AttributeWalk walk(record, *header);
    while (const auto attribute = walk.next()) {
        // Every resident value goes to all three decoders, whatever its attribute type, so each
        // decoder meets the others' values.
        if (const auto value = attribute->value()) {
            static_cast<void>(ntfs::decode_file_name(*value));
            static_cast<void>(ntfs::decode_standard_information(*value));
            static_cast<void>(ntfs::decode_attribute_list(*value));
        }
        if (const auto pairs = attribute->run_list()) {
            static_cast<void>(ntfs::decode_run_list(*pairs));
        }
    }
    return 0;
}
