// The partition-table walk alone: MBR and EBR chain, GPT with its backup copy, over the
// input as a whole disk read with 512- and with 4096-byte sectors. A GPT partition must
// lie inside the disk, and numbers must rise in walk order.
#include <cstdlib>

#include "tobrin/formats/partitions.h"

namespace {

using namespace tobrin::formats;

void check(const DiskTable& table, std::uint64_t disk_size) {
    if (!table.partitions) return;
    std::uint32_t previous = 0;
    for (const Partition& p : *table.partitions) {
        if (p.number <= previous) std::abort();
        if (p.gpt && (p.start > disk_size || p.length > disk_size - p.start)) std::abort();
        previous = p.number;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tobrin::Bytes disk(data, size);
    for (const std::uint32_t sector_size : {512u, 4096u}) {
        SpanReader reader(disk);
        check(read_partition_table(reader, {sector_size, size}), size);
    }
    return 0;
}
