/*
 * Keeps the found-file lines of a scan and what is derived from them. LineStore copies lines into
 * large blocks, so the views it returns stay valid until Clear. FolderList keeps the first
 * spelling of each folder, ignoring case, and TypeFilter matches names by extension. TakeInLine is
 * the path for each line: it checks the shape, copies the line, moves orphan folders into
 * LostFiles groups, stores matching lines and any new folders, then counts the line and tells the
 * observer. The remaining functions work over stored lines: info text, selection by folder or by
 * checked index, and extension groups.
 */
#include "scan_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "shared_functions.h"

namespace tobrin::shell {
namespace {

// A line is usable when SplitFields splits it into kFieldCount fields. The fields left in `fields`
// are views into `line`.
bool IsUsable(std::string_view line, std::vector<std::string_view>& fields) {
    return SplitFields(line, kFieldCount, fields);
}

std::string LostFilesGroup(int group_number) {
    return std::string(kLostFilesFolder) + std::to_string(group_number);
}

// Replaces the folder field (a view into `line`) by the orphan group's folder.
void ReplaceFolderField(std::string& line, std::string_view folder_field, int group_number) {
    // The offset comes from pointer arithmetic, so `folder_field` must view into `line` itself.
    // After the replace, the line's length may change and earlier views into it are stale.
    const auto offset = static_cast<std::size_t>(folder_field.data() - line.data());
    line.replace(offset, folder_field.size(), LostFilesGroup(group_number));
}

// A node's path names the folder field with its final "\"; orphan group
// folders (LostFiles3) carry none.
bool FolderFieldNames(std::string_view folder, std::string_view node_path) {
    // For example, the field "Docs\Sub\" matches the node "Docs\Sub", and "LostFiles3" matches as
    // it is. Unlike the orphan test, this comparison respects case.
    if (folder.ends_with('\\')) folder.remove_suffix(1);
    return folder == node_path;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Overflow is only possible when both operands have the same sign, so b's sign picks the
    // bound. For example, INT64_MAX - 1 plus 5 gives INT64_MAX.
    return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

std::string_view LineStore::Append(std::string_view line) {
    // A line that does not fit starts a new block, and the rest of the old block is left unused. A
    // line longer than kBlockSize gets a block of exactly its own size. Blocks never move, so
    // earlier views stay valid when lines_ grows.
    if (line.size() > free_size_) {
        const auto size = std::max(kBlockSize, line.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        free_ = blocks_.back().get();
        free_size_ = size;
    }
    std::copy(line.begin(), line.end(), free_);
    const std::string_view stored(free_, line.size());
    free_ += line.size();
    free_size_ -= line.size();
    lines_.push_back(stored);
    return stored;
}

void LineStore::Clear() {
    // Assigning fresh containers frees their storage as well as their contents. Every view
    // returned by Append becomes invalid.
    lines_ = {};
    blocks_ = decltype(blocks_){};
    free_ = nullptr;
    free_size_ = 0;
}

std::size_t FolderList::NoCaseHash::operator()(std::string_view text) const {
    std::size_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
        // Folding each character before hashing gives spellings that differ only in case the same
        // hash, as NoCaseEqual needs.
        hash = (hash ^ static_cast<unsigned char>(FoldCase(c))) * 1099511628211ull;
    }
    return hash;
}

bool FolderList::NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
    return EqualsNoCase(a, b);
}

bool FolderList::Add(std::string_view folder) {
    // Nearly every line repeats a spelling already met: an exact look-up spares
    // it the case-folded one.
    if (!spellings_.insert(folder).second) return false;
    // Only the first spelling of a case-insensitive group is listed. For example, "Docs\" is
    // added, a later "DOCS\" passes the exact set but fails here, and a repeated "DOCS\" stops at
    // the exact look-up. The views must outlive the list: TakeInLine passes views into LineStore
    // memory.
    if (!seen_.insert(folder).second) return false;
    items_.push_back(folder);
    return true;
}

void FolderList::Clear() {
    items_ = {};
    seen_ = {};
    spellings_ = {};
}

void TypeFilter::SetExtensions(std::span<const std::string> extensions) {
    lower_extensions_.clear();
    // Extensions are stored lowercased, to be compared with the lowercased extension of each name.
    for (const auto& extension : extensions) lower_extensions_.insert(LowerCase(extension));
}

bool TypeFilter::Passes(std::string_view file_name) const {
    if (all_files_) return true;
    const auto dot = file_name.rfind('.');
    // The extension keeps its dot and is taken after the last one, so "photo.JPG" gives ".jpg" and
    // "a.tar.gz" gives ".gz". A name without a dot passes only if "" is among the extensions.
    const auto extension =
        dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot);
    return lower_extensions_.contains(LowerCase(extension));
}

void ScanModel::Clear() {
    matched_.Clear();
    folders_.Clear();
    current_line_ = {};
    current_fields_ = {};
    records_received_ = 0;
    size_sum_ = 0;
    orphan_counter_ = 0;
    // Orphan numbering restarts at group 0 for the next scan. The filter and the rename setting
    // are kept.
    orphan_group_ = 0;
}

void ScanModel::RenameOrphan() {
    ReplaceFolderField(current_line_, current_fields_[kFieldFolder], orphan_group_);
    // The replace changes the line's length, so the fields are split again from the new text.
    IsUsable(current_line_, current_fields_);
    // After kOrphansPerGroup orphans the group number advances. With a group size of N, orphans 0
    // to N−1 go to group 0 and orphan N starts group 1.
    if (++orphan_counter_ == kOrphansPerGroup) {
        orphan_counter_ = 0;
        ++orphan_group_;
    }
}

void ScanModel::Count() {
    ++records_received_;
    std::int64_t size = 0;
    // A line whose size field does not parse is counted as a record but adds nothing to the sum.
    if (ParseInt64(current_fields_[kFieldSize], size)) size_sum_ = SaturatingAdd(size_sum_, size);
}

void TakeInLine(ScanModel& model, std::string_view line, ScanObserver& observer) {
    // A line of the wrong shape is no orphan either: it takes no place in a
    // group, and the fields shown stay those of the last usable line.
    if (!IsUsable(line, model.incoming_fields_)) return;
    // The handler's line is only valid during the call, so it is copied. The copy also gives the
    // orphan rename a string it can edit.
    model.current_line_.assign(line);
    // The copy's fields lie where the line's own do.
    model.current_fields_.clear();
    // Rebasing each view by its offset in the original moves it onto the copy without splitting
    // the line again.
    for (const auto field : model.incoming_fields_) {
        model.current_fields_.emplace_back(
            model.current_line_.data() + (field.data() - line.data()), field.size());
    }
    if (model.rename_orphans_ && IsOrphanFolder(model.current_fields_[kFieldFolder])) {
        model.RenameOrphan();
    }
    if (model.filter_.Passes(model.current_fields_[kFieldName])) {
        // The stored copy is made after any rename, so it carries the group folder. The folder
        // view is moved onto the stored copy so that FolderList points into LineStore memory,
        // which lasts until Clear.
        const auto stored = model.matched_.Append(model.current_line_);
        const auto folder = model.current_fields_[kFieldFolder];
        const auto offset = static_cast<std::size_t>(folder.data() - model.current_line_.data());
        if (model.folders_.Add(stored.substr(offset, folder.size()))) observer.FolderAdded(model);
    }
    // Every usable line is counted and reported, whether or not the filter kept it.
    model.Count();
    observer.LineCounted(model);
}

bool IsOrphanFolder(std::string_view folder) {
    return EqualsNoCase(folder, "NULL") || EqualsNoCase(folder, "NIL");
}

bool RenameOrphanLine(std::string& line, int group_number) {
    std::vector<std::string_view> fields;
    // A line that is not usable or has no orphan folder is left untouched and gives false.
    if (!IsUsable(line, fields) || !IsOrphanFolder(fields[kFieldFolder])) return false;
    ReplaceFolderField(line, fields[kFieldFolder], group_number);
    return true;
}

std::string BuildScanInfoText(std::span<const std::string_view> fields, std::int64_t size_sum,
                              std::uint64_t records_received) {
    // A missing field reads as empty, so a short span still yields all five entries. Lines end in
    // CRLF with a blank line after each entry.
    auto field = [fields](std::size_t index) {
        return index < fields.size() ? fields[index] : std::string_view{};
    };
    std::string text;
    text.append("File Name\t\t:\t").append(field(kFieldName)).append("\r\n\r\n");
    text.append("File Size\t\t:\t").append(FormatFileSize(field(kFieldSize))).append("\r\n\r\n");
    text.append("Scaned Files\t:\t").append(std::to_string(records_received)).append("\r\n\r\n");
    text.append("Total Sizes\t:\t").append(FormatFileSize(size_sum)).append("\r\n\r\n");
    text.append("Scaning Folder\t:\r\n").append(field(kFieldFolder)).append("\r\n\r\n");
    return text;
}

std::vector<std::string_view> FilesOfFolder(std::string_view node_path,
                                            std::span<const std::string_view> lines) {
    // The e-mail window's orphans keep "NULL" or "NIL" and show under LostFiles.
    const bool lost_files = EqualsNoCase(node_path, kLostFilesFolder);
    std::vector<std::string_view> taken;
    std::vector<std::string_view> fields;
    for (const auto line : lines) {
        if (!IsUsable(line, fields)) continue;
        const auto folder = fields[kFieldFolder];
        // Matches the node path after dropping one trailing backslash from the folder field. For
        // the LostFiles node, it also takes any field equal to NULL or NIL, ignoring case.
        if (FolderFieldNames(folder, node_path) || (lost_files && IsOrphanFolder(folder))) {
            taken.push_back(line);
        }
    }
    return taken;
}

std::optional<std::vector<std::string_view>> LinesForNode(std::string_view node_path,
                                                          std::string& remembered_path,
                                                          std::span<const std::string_view> lines) {
    // Returns none when the node is the one already shown, so the caller keeps its list. Otherwise
    // the node is remembered before it is filtered.
    if (node_path == remembered_path) return std::nullopt;
    remembered_path = node_path;
    if (!IsDrivePath(node_path)) return FilesOfFolder(node_path, lines);
    // A drive node takes every line as it is, including unusable ones.
    return std::vector<std::string_view>(lines.begin(), lines.end());
}

std::vector<std::string_view> SelectLinesByIndex(
    std::span<const std::string> checked_indexes, std::span<const std::string_view> lines,
    const std::function<void(std::string_view)>& report) {
    // One pass over the lines, collecting them per distinct index, keeps a
    // large selection over a large scan linear.
    std::unordered_map<std::string_view, std::vector<std::string_view>> lines_of_index;
    // Indexes that trim to the same text share one entry. The keys view into `checked_indexes`,
    // which must outlive the map.
    for (const auto& index : checked_indexes) lines_of_index.try_emplace(Trim(index));
    std::vector<std::string_view> fields;
    for (const auto line : lines) {
        if (!IsUsable(line, fields)) continue;
        const auto found = lines_of_index.find(Trim(fields[kFieldIndex]));
        if (found != lines_of_index.end()) found->second.push_back(line);
    }
    std::vector<std::string_view> selected;
    for (const auto& index : checked_indexes) {
        // at() always finds the key, because every trimmed index was placed in the map above. The
        // result follows the order of checked_indexes, then line order. An index repeated in
        // checked_indexes emits its lines again.
        for (const auto line : lines_of_index.at(Trim(index))) {
            selected.push_back(line);
            if (report) report(line);
        }
    }
    return selected;
}

bool LoadTypeGroup(int group, std::vector<std::string>& extensions) {
    static constexpr std::array<std::string_view, 5> kGroups = {
        ".jpg|.png|.tif|.gif|.jpeg|.bmp|.ico|.jp2|.jpeg",
        ".xls|.xla|.xlt|.ppt|.doc|.dot|.asd|.docx|.odt|.ods|.pdf|.txt",
        ".afz|.rfb|.rdb|.bkf|.qcf|.rar|.zip|.cab|.arj|.lzh|.ace|.7z|.tar|.gzip|.uue|.bz2|.jar|"
        ".iso|.7zip|.gz",
        ".mp3|.m4a|.mp2|.mp|.mp1|.m4b|.m4p|.mid|.midi",
        ".mts|.m2ts|.hdtv|.avi|.mov|.mp4|.mpg|.mpeg|.m1v|.vro|.avi|.rmvb|.rm",
    };
    static constexpr std::string_view kMailGroup =
        ".edb|.eml|.mbx|.bkl|.bks|.bmf|.nsf|.wab|.pst|.pab|.fst|.dbx|.msg";
    std::string_view text;
    // Groups 0 to 4 come from the table and kMailTypeGroup from the mail list. Any other number
    // returns false and leaves `extensions` unchanged.
    if (group >= 0 && group < static_cast<int>(kGroups.size())) {
        text = kGroups[static_cast<std::size_t>(group)];
    } else if (group == kMailTypeGroup) {
        text = kMailGroup;
    } else {
        return false;
    }
    std::vector<std::string_view> pieces;
    SplitAt('|', text, pieces);
    // Each piece is copied into its own string, so the result does not depend on the table's
    // storage.
    extensions.assign(pieces.begin(), pieces.end());
    return true;
}

}  // namespace tobrin::shell
