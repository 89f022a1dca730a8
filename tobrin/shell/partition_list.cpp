/*
 * Parses the raw engine's '|'-separated partition list. The first field is the disk count,
 * followed by groups of five fields per partition: disk, root, length, index and type. The whole
 * text is rejected if any number fails or the field count does not fit. FileSystemName turns a
 * type code into a file-system name through PartitionTypeName.
 */
#include "partition_list.h"

#include <charconv>
#include <span>

#include "shared_functions.h"

namespace tobrin::shell {
namespace {

constexpr std::size_t kFieldsPerPartition = 5;

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    // Requires the whole field to be the number: "12x" fails because ptr stops short of the end,
    // and text beyond the type's range fails through ec.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

std::optional<PartitionRow> ParseRow(std::span<const std::string_view> fields) {
    PartitionRow row;
    row.root = fields[1];
    const bool numbers_read = ParseNumber(fields[0], row.disk) &&
                              ParseNumber(fields[2], row.length) &&
                              ParseNumber(fields[3], row.index) && ParseNumber(fields[4], row.type);
    if (!numbers_read) return std::nullopt;
    return row;
}

}  // namespace

std::optional<PartitionList> ParsePartitionList(std::string_view text) {
    std::vector<std::string_view> fields;
    const std::size_t count = SplitAt('|', text, fields);
    PartitionList list;
    // For example, 11 fields is 1 + 2 × 5 and gives two rows, while 10 fields is rejected.
    if (count == 0 || (count - 1) % kFieldsPerPartition != 0) return std::nullopt;
    if (!ParseNumber(fields[0], list.disk_count)) return std::nullopt;
    for (std::size_t first = 1; first < count; first += kFieldsPerPartition) {
        const auto row = ParseRow(std::span(fields).subspan(first, kFieldsPerPartition));
        if (!row) return std::nullopt;
        list.rows.push_back(*row);
    }
    return list;
}

std::string_view FileSystemName(std::uint32_t type) {
    const std::string_view name = PartitionTypeName(std::to_string(type));
    // Replaces the "Unknow_Type" spelling that PartitionTypeName returns with "unknown".
    return name == "Unknow_Type" ? "unknown" : name;
}

}  // namespace tobrin::shell
