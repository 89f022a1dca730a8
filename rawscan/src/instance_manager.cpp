/*
 * Keeps one recovery engine per partition record, chosen by the record's file system, and passes
 * scans and resets on to them. Partition indexes arrive as a '|'-separated text list. prepare
 * creates and prepares engines for the listed records, scan_all or scan_listed then runs them, and
 * engine looks one up by index. Each index gets at most one engine, and indexes past the table are
 * skipped.
 */
#include "instance_manager.h"

#include <algorithm>

#include "fat32_rawscan.h"
#include "ntfs_rawscan.h"

namespace rawscan {

// Types that are neither NTFS nor FAT32 give null, which prepare skips.
std::unique_ptr<CRecoveryEngine> make_engine(std::uint32_t type) {
    const FileSystem kind = engine_kind(type);
    if (kind == FileSystem::ntfs) return std::make_unique<ntfs::CRawscan>();
    if (kind == FileSystem::fat32) return std::make_unique<fat32::CRawscan>();
    return nullptr;
}

std::vector<std::uint32_t> parse_index_list(std::string_view text) {
    std::vector<std::uint32_t> indexes;
    while (true) {
        const auto bar = text.find('|');
        const std::string_view item = text.substr(0, bar);
        // Only items of one to three ASCII digits count, so a value is at most 999 and cannot
        // overflow. Empty items, signs, spaces and longer numbers are dropped silently: "3|x|12|"
        // gives {3, 12}.
        const bool number =
            !item.empty() && item.size() <= 3 &&
            std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number) {
            std::uint32_t value = 0;
            for (const char c : item) value = value * 10 + static_cast<std::uint32_t>(c - '0');
            indexes.push_back(value);
        }
        // With npos as its length, substr took the rest of the text, so the last item is already
        // handled before returning.
        if (bar == std::string_view::npos) return indexes;
        text.remove_prefix(bar + 1);
    }
}

void CInstanceManager::prepare(std::string_view index_list) {
    for (const std::uint32_t index : parse_index_list(index_list)) {
        // An index repeated in the list, or prepared by an earlier call, keeps its first engine.
        if (index >= table_.records.size() || engines_.contains(index)) continue;
        PartitionRecord& record = table_.records[index];
        auto engine = make_engine(record.type);
        if (!engine) continue;
        // Start and length are passed by address. The engine is stored whatever Prepare returns;
        // the NTFS engine's Scan returns early when it holds no disk.
        engine->Prepare(record.disk_index, record.root, &record.start, &record.length);
        engines_.emplace(index, std::move(engine));
    }
}

int CInstanceManager::scan_all(RawFileReportCallback callback) {
    for (auto& [index, engine] : engines_) engine->Scan(callback);
    return 1;
}

int CInstanceManager::scan_listed(RawFileReportCallback callback, std::string_view index_list) {
    const std::vector<std::uint32_t> listed = parse_index_list(index_list);
    for (auto& [index, engine] : engines_) {
        // Engines are scanned in engines_'s order, not the list's, and listed indexes without an
        // engine are ignored.
        if (std::find(listed.begin(), listed.end(), index) != listed.end()) engine->Scan(callback);
    }
    return 1;
}

void CInstanceManager::reset_all() {
    for (auto& [index, engine] : engines_) engine->Reset();
}

CRecoveryEngine* CInstanceManager::engine(std::uint32_t partition_index) const {
    const auto it = engines_.find(partition_index);
    return it == engines_.end() ? nullptr : it->second.get();
}

}  // namespace rawscan
