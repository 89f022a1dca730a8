/*
 * Runs the command-line commands: listing volumes and partitions, scanning, recovering found
 * files, and writing one found file to standard output. RunCommand picks the command. The file
 * commands open a FileSource through OpenSource, run its scan and print through Row. Each row is
 * tab-separated text, or one JSON object per line when invocation.json is set. Summaries go
 * through Note unless quiet is set. Each failure returns the exit code that Fail gives.
 */
#include "commands.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "file_source.h"
#include "json.h"
#include "partition_list.h"
#include "progress.h"
#include "recovery.h"
#include "report.h"
#include "scan_model.h"
#include "selection.h"
#include "shared_functions.h"
#include "tobrin/platform/machine.h"
#include "tobrin/platform/volume_info.h"

namespace tobrin::cli {
namespace {

// The choice follows source.is_volume. On failure the opener returns null and fills `error`.
std::unique_ptr<shell::FileSource> OpenSource(const Source& source, std::string& error) {
    return source.is_volume ? shell::OpenVolume(source.volume, error)
                            : shell::OpenPartition(source.partition, error);
}

// The raw engine's last field is its deleted flag.
bool IsDeletedRawLine(std::string_view line) {
    const std::size_t bar = line.rfind('|');
    // Only the text after the last bar counts. "a|b|1" and "a|b|" both count as deleted, "a|b|0"
    // does not, and a line with no bar is never counted.
    return bar != std::string_view::npos && line.substr(bar + 1) != "0";
}

// "disk 0: GPT headers are damaged": one line for each disk that shows no partitions
// although it holds a table.
void NoteDiskProblems() {
    // The number printed is the disk's position in machine().disks. Disks whose table_problem is
    // empty print nothing.
    const auto& disks = platform::machine().disks;
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (!disks[i].table_problem.empty()) {
            Note("disk " + std::to_string(i) + ": " + disks[i].table_problem);
        }
    }
}

int RunVolumes(const Invocation& invocation) {
    NoteDiskProblems();
    // The header row is printed only in plain mode; each JSON row carries its own keys.
    if (!invocation.json) Row("VOLUME\tDEVICE\tFS\tSIZE\tLABEL");
    const platform::Machine& machine = platform::machine();
    for (const platform::Volume& volume : machine.volumes) {
        // This is built from two characters, so a volume letter 'C' gives "C:".
        const std::string letter{volume.letter, ':'};
        const platform::VolumeDescription d = platform::describe_volume(machine, volume);
        if (invocation.json) {
            Row(JsonObject()
                    .Add("volume", letter)
                    .Add("device", d.device)
                    .Add("file_system", d.file_system)
                    .Add("size", d.size)
                    .Add("label", d.label)
                    .Text());
        } else {
            // Plain output formats the size for reading, while JSON keeps the raw byte count.
            Row(letter + "\t" + d.device + "\t" + d.file_system + "\t" +
                shell::FormatFileSize(static_cast<std::int64_t>(d.size)) + "\t" + d.label);
        }
    }
    return kExitOk;
}

void PrintPartitionRow(const shell::PartitionRow& row, bool json) {
    if (json) {
        Row(JsonObject()
                .Add("partition", std::uint64_t{row.index})
                .Add("disk", std::uint64_t{row.disk})
                .Add("root", row.root)
                .Add("length", row.length)
                .Add("type", std::uint64_t{row.type})
                .Add("file_system", shell::FileSystemName(row.type))
                .Text());
        return;
    }
    Row("partition " + std::to_string(row.index) + "\tdisk " + std::to_string(row.disk) + "\t" +
        row.root + "\t" + shell::FormatFileSize(static_cast<std::int64_t>(row.length)) + "\ttype " +
        std::to_string(row.type) + "\t" + std::string(shell::FileSystemName(row.type)));
}

int RunPartitions(const Invocation& invocation) {
    NoteDiskProblems();
    const std::string text = shell::ReadPartitionList();
    // ReadPartitionList returns empty text only when the raw engine could not start.
    if (text.empty()) return Fail("the raw engine could not list the partitions");
    const auto list = shell::ParsePartitionList(text);
    if (!list) return Fail("the raw engine's partition list is unreadable: " + text);
    // In plain mode the engine's own list text comes first, then one row for each parsed
    // partition.
    if (!invocation.json) Row(text);
    for (const shell::PartitionRow& row : list->rows) PrintPartitionRow(row, invocation.json);
    return kExitOk;
}

// "C: " or "partition 3: ", the start of a summary line.
std::string Subject(const shell::FileSource& source) {
    const std::string name = source.name();
    return name.back() == ':' ? name + " " : name + ": ";
}

std::string Files(std::uint64_t count) {
    // Only a count of exactly 1 takes the singular: "1 file", but "0 files".
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Seconds(double seconds) {
    std::array<char, 32> text{};
    // Three decimals, so 0.2 becomes "0.200 s".
    std::snprintf(text.data(), text.size(), "%.3f s", seconds);
    return text.data();
}

// "; passed over 2 corrupt, 1 unreadable": what the scan left out, when it left out anything.
std::string PassedOverNote(const formats::PassedOver& counts) {
    std::string text;
    const auto add = [&](std::uint64_t count, const char* what) {
        if (count == 0) return;
        // A zero count is dropped, so with torn at 0 the example above has no "torn" part, and
        // with all three at 0 the note is empty.
        text += (text.empty() ? "; passed over " : ", ") + std::to_string(count) + " " + what;
    };
    add(counts.corrupt, "corrupt");
    add(counts.torn, "torn");
    add(counts.unreadable, "unreadable");
    return text;
}

// "C:: 12 files found; opened in 0.010 s, scanned in 0.200 s"; the raw engine
// also counts the deleted ones, and its opening is the partition's preparation.
std::string ScanSummary(const shell::FileSource& source, std::uint64_t found, std::uint64_t deleted,
                        double open_seconds, double scan_seconds) {
    const bool raw = source.kind() == LineKind::kRaw;
    std::string summary = Subject(source) + Files(found) + " found";
    if (raw) summary += " (" + std::to_string(deleted) + " deleted)";
    return summary + (raw ? "; prepared in " : "; opened in ") + Seconds(open_seconds) +
           ", scanned in " + Seconds(scan_seconds) + PassedOverNote(source.passed_over());
}

int RunScan(const Invocation& invocation) {
    std::string error;
    // The open time covers OpenSource, which for the raw engine includes preparing the partition.
    const auto open_start = std::chrono::steady_clock::now();
    const auto source = OpenSource(invocation.source, error);
    if (!source) return Fail(error);
    const double open_seconds = SecondsSince(open_start);
    Progress progress(LiveProgressWanted(invocation.quiet), "files found");
    // Only the summary shows how many of the raw engine's files are deleted.
    const bool count_deleted = source->kind() == LineKind::kRaw && !invocation.quiet;
    std::uint64_t deleted = 0;
    const auto scan_start = std::chrono::steady_clock::now();
    const bool ran = source->Scan([&](std::string_view line) {
        progress.Count();
        // When count_deleted is false, lines are not checked for the deleted flag.
        if (count_deleted && IsDeletedRawLine(line)) ++deleted;
        if (invocation.json) {
            Row(FoundFileObject(line, source->kind()).Text());
        } else {
            Row(line);
        }
        return 1;
    });
    const double scan_seconds = SecondsSince(scan_start);
    // Progress is finished before either the failure message or the summary is written.
    progress.Finish();
    // Lines may already have been printed before a scan reports that it could not run.
    if (!ran) return Fail("the scan of " + source->name() + " could not run");
    if (!invocation.quiet) {
        // The found count is the number of lines the handler saw.
        Note(ScanSummary(*source, progress.count(), deleted, open_seconds, scan_seconds));
    }
    return kExitOk;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    // A failed stat counts as "not a directory".
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Scans quietly into `lines`; false when the scan could not run.
bool CollectLines(shell::FileSource& source, bool quiet, shell::LineStore& lines) {
    Progress progress(LiveProgressWanted(quiet), "files found");
    const bool ran = source.Scan([&](std::string_view line) {
        progress.Count();
        lines.Append(line);
        return 1;
    });
    return ran;
}

std::string RecoverySummary(const shell::FileSource& source, std::size_t found, std::size_t selected,
                            const RecoveryTotals& totals) {
    const std::string incomplete =
        totals.incomplete == 0 ? ""
                               : std::to_string(totals.incomplete) +
                                     " incomplete (unreadable stretches written as zeros), ";
    return Subject(source) + Files(found) + " found, " + std::to_string(selected) + " selected, " +
           std::to_string(totals.recovered) + " recovered, " + incomplete +
           std::to_string(totals.skipped) + " skipped (already there), " +
           std::to_string(totals.failed) + " failed";
}

int RunRecover(const Invocation& invocation) {
    // The target is checked before opening the source, so no scan runs for a missing directory.
    if (!IsDirectory(invocation.target_dir)) {
        return Fail("target directory " + invocation.target_dir + " does not exist");
    }
    std::string error;
    const auto source = OpenSource(invocation.source, error);
    if (!source) return Fail(error);
    shell::LineStore lines;
    if (!CollectLines(*source, invocation.quiet, lines)) {
        return Fail("the scan of " + source->name() + " could not run");
    }
    const SelectResult selected = SelectLines(invocation.selection, lines.lines());
    if (!selected.error.empty()) return Fail(selected.error + " on " + source->name());
    Progress progress(LiveProgressWanted(invocation.quiet), "files recovered");
    Recoverer recoverer(*source,
                        RecoveryOptions{.target_dir = invocation.target_dir,
                                        .tree = invocation.tree,
                                        .json = invocation.json,
                                        .quiet = invocation.quiet},
                        progress);
    // Lines are taken in selection order. Finish is called after the last one and before the
    // totals are read.
    for (const std::string_view line : selected.lines) recoverer.Take(line);
    recoverer.Finish();
    progress.Finish();
    const RecoveryTotals& totals = recoverer.totals();
    if (!invocation.quiet) {
        Note(RecoverySummary(*source, lines.lines().size(), selected.lines.size(), totals));
    }
    // Skipped files do not affect the exit code; any failed or incomplete file gives kExitFailed.
    return totals.failed == 0 && totals.incomplete == 0 ? kExitOk : kExitFailed;
}

// The size field of the file with index `index`, or null when none has it.
std::optional<std::int64_t> FoundFileSize(std::span<const std::string_view> lines,
                                          std::uint32_t index) {
    const std::string index_text = std::to_string(index);
    // The first line whose index matches is used. The line must split into kFieldCount fields, and
    // a size that does not parse or is negative gives null.
    const auto found = shell::SelectLinesByIndex(std::span(&index_text, 1), lines, {});
    std::vector<std::string_view> fields;
    std::int64_t size = 0;
    if (found.empty() || !shell::SplitFields(found.front(), shell::kFieldCount, fields) ||
        !shell::ParseInt64(fields[shell::kFieldSize], size) || size < 0) {
        return std::nullopt;
    }
    return size;
}

int RunCat(const Invocation& invocation) {
    std::string error;
    const auto source = OpenSource(invocation.source, error);
    if (!source) return Fail(error);
    shell::LineStore lines;
    if (!CollectLines(*source, invocation.quiet, lines)) {
        return Fail("the scan of " + source->name() + " could not run");
    }
    const std::string index = std::to_string(invocation.file_index);
    const auto size = FoundFileSize(lines.lines(), invocation.file_index);
    if (!size) return Fail("no found file has the index " + index + " on " + source->name());
    // An empty file writes nothing and succeeds without reading from the engine.
    if (*size == 0) return kExitOk;
    const auto buffer = source->Read(invocation.file_index);
    if (!buffer) return Fail("could not read file " + index + " of " + source->name());
    const auto wanted = static_cast<std::uint64_t>(*size);
    // The buffer holds whole clusters, so it is cut to the recorded size. For example, a 5000-byte
    // file in an 8192-byte buffer writes 5000 bytes, while a 4096-byte buffer for it writes all
    // 4096.
    const auto bytes = buffer->bytes().first(
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer->bytes().size(), wanted)));
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        return Fail("could not write file " + index + " to standard output");
    }
    // A short buffer is still written first, then reported as a failure.
    if (bytes.size() < wanted) {
        return Fail("file " + index + " of " + source->name() + " gave only " +
                    std::to_string(bytes.size()) + " of its " + std::to_string(wanted) + " bytes");
    }
    if (buffer->unreadable() > 0) {
        return Fail("file " + index + " of " + source->name() + " is incomplete: " +
                    std::to_string(std::min(buffer->unreadable(), wanted)) + " of its " +
                    std::to_string(wanted) + " bytes could not be read and are zeros");
    }
    return kExitOk;
}

}  // namespace

// Scan and raw scan share RunScan, and recover and raw recover share RunRecover. Which engine they
// use comes from invocation.source.
int RunCommand(const Invocation& invocation) {
    switch (invocation.command) {
        case Command::kVolumes:
            return RunVolumes(invocation);
        case Command::kPartitions:
            return RunPartitions(invocation);
        case Command::kScan:
        case Command::kRawScan:
            return RunScan(invocation);
        case Command::kRecover:
        case Command::kRawRecover:
            return RunRecover(invocation);
        case Command::kCat:
            return RunCat(invocation);
    }
    // Reached only for a command value that no case matches.
    return kExitUsage;
}

}  // namespace tobrin::cli
