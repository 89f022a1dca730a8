// Every command of tobrin-cli on the real-image fixtures: the recovered bytes
// must match the manifests, and no file name may lead out of the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli_process.h"
#include "target_names.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"

namespace tobrin::cli::test {
namespace {

namespace fs = std::filesystem;
using tobrin::testing::ManifestRow;
using Manifest = std::vector<ManifestRow>;

// Folds only ASCII A–Z, so other bytes must match exactly, and strings of different lengths never
// compare equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return fold(x) == fold(y); });
}

std::string FixturePath(const std::string& image) {
    return tobrin::testing::fixture_path(image).string();
}

Manifest ReadManifest(const std::string& image) {
    return tobrin::testing::read_manifest(image);
}

// Reinterprets the characters as bytes so that captured standard output can be hashed like a file.
std::string Sha256Hex(std::string_view bytes) {
    return tobrin::testing::sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Empty when nothing was recovered there.
std::string Sha256OfFile(const std::string& path) {
    // A missing target, or one that is not a regular file, gives an empty string instead of an
    // exception.
    if (!fs::is_regular_file(path)) return "";
    return tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(path));
}

struct VolumeImage {
    const char* image;
    bool fat;
};

// exFAT counts as FAT here: a deleted file is read on from its first cluster.
constexpr VolumeImage kVolumeImages[] = {{"ntfs.img", false},  {"fat32.img", true},
                                         {"fat16.img", true},  {"exfat.img", true},
                                         {"exfat-128k.img", true}};

// Only text that ends in a newline becomes a line, so "a\nb" gives just {"a"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Empty fields are dropped, so "a||b|" gives {"a", "b"}. Later positions shift whenever a field is
// empty.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (auto end = line.find('|');; end = line.find('|', start)) {
        const std::string field = line.substr(start, end - start);
        if (!field.empty()) fields.push_back(field);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

// One found file as the CLI printed it.
struct Found {
    std::string name, folder, index;
    std::int64_t size = 0;
    bool deleted = true;
    // "Docs/Old/report.doc" when the folder starts at the drive; empty for orphans.
    std::string ManifestPath() const {
        // A folder such as "C:\Docs\Old\" gives "Docs/Old/" plus the name, and "C:\" gives the
        // bare name. A folder without a drive prefix marks an orphan.
        if (folder.size() < 3 || folder[1] != ':') return "";
        std::string path = folder.substr(3);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path + name;
    }
};

std::vector<Found> ParseFound(const std::string& out, bool raw) {
    std::vector<Found> found;
    for (const std::string& line : Lines(out)) {
        const auto fields = Fields(line);
        // A row without six fields fails the test but is skipped, so parsing goes on. Field 2 is
        // the size and field 4 the index. Only a raw listing marks deletion, with "1" in field 5;
        // every row of a volume listing is taken as deleted.
        EXPECT_EQ(fields.size(), 6u) << line;
        if (fields.size() != 6) continue;
        found.push_back(Found{fields[0], fields[1], fields[4], std::stoll(fields[2]),
                              raw ? fields[5] == "1" : true});
    }
    return found;
}

std::vector<std::string> Disk(const std::string& image) {
    return {"--disk", FixturePath(image)};
}

// Appends the command arguments after the disk arguments, in the order the CLI expects them.
std::vector<std::string> Args(std::vector<std::string> disk, std::vector<std::string> rest) {
    disk.insert(disk.end(), rest.begin(), rest.end());
    return disk;
}

// Whether the recovered bytes of `found` can be expected to equal what was written.
bool ExpectIntact(const ManifestRow& row, bool fat) {
    // Any of these tags means the written bytes cannot be expected back.
    for (const char* tag :
         {"clusters-reused", "overwritten", "record-reused", "compressed", "sparse"}) {
        if (row.has(tag)) return false;
    }
    // The volume engine reads a deleted FAT file as one stretch from its first cluster.
    return !(fat && row.has("fragmented"));
}

// FAT names compare without regard to case; a deleted short name has lost its
// first byte, which the engine shows as "_".
bool SamePath(const std::string& manifest_path, const std::string& found_path, bool fat) {
    if (!fat) return manifest_path == found_path;
    if (EqualsNoCase(manifest_path, found_path)) return true;
    // `name` is the position just after the last slash, or 0 when there is none. For example,
    // manifest "Docs/report.doc" matches found "Docs/_eport.doc": the lengths are equal, the first
    // name byte is '_', and the rest matches without regard to case.
    const auto name = found_path.rfind('/') + 1;
    return found_path.size() == manifest_path.size() && found_path[name] == '_' &&
           EqualsNoCase(manifest_path.substr(0, name), found_path.substr(0, name)) &&
           EqualsNoCase(manifest_path.substr(name + 1), found_path.substr(name + 1));
}

const ManifestRow* RowOf(const Manifest& manifest, const Found& found, bool fat) {
    const std::string path = found.ManifestPath();
    for (const ManifestRow& row : manifest) {
        // The deletion state must agree, so a live file and a deleted one at the same path are
        // never confused; the first matching row wins.
        if (row.deleted == found.deleted && SamePath(row.path, path, fat)) return &row;
    }
    return nullptr;
}

// Rebuilds where the CLI should have written the file. In tree mode the manifest folder path goes
// between the directory and the flat name, and a file at the volume root stays directly in the
// directory.
std::string TargetOf(const std::string& dir, const Found& found, bool tree) {
    std::string folder = dir;
    if (tree) {
        const std::string path = found.ManifestPath();
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) folder += "/" + path.substr(0, slash);
    }
    return folder + "/" + tobrin::shell::FlatTargetName(found.index, found.name);
}

// The folders of a tree recovery keep their records' times; the fixtures were written
// under a clock years in the past. LostFiles holds files without a known folder: it is
// the recovery's own.
void ExpectFoldersKeepTheirTimes(const std::string& dir) {
    // A folder written during the test would carry a time from the last few minutes, so anything
    // newer than a day means its recorded time was not applied.
    const auto day_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_directory() || entry.path().filename() == "LostFiles") continue;
        EXPECT_LT(std::filesystem::last_write_time(entry.path()), day_ago) << entry.path();
    }
}

// Recovers every found file and counts those whose bytes and modification time match
// the manifest.
void ExpectRecoveredBytesMatch(const std::vector<std::string>& disk, const std::string& scan,
                               const std::string& recover, const std::string& source,
                               const VolumeImage& volume, bool tree) {
    const Manifest manifest = ReadManifest(volume.image);
    // Only a raw listing carries the deletion flag that ParseFound reads.
    const bool raw = scan == "raw-scan";
    // The listing comes first, because its indexes and names are what locate each recovered file
    // under the target.
    const CliRun listed = RunCli(Args(disk, {scan, source}));
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string dir = MakeTempDir(std::string(volume.image) + (tree ? "-tree" : "-flat"));
    std::vector<std::string> options = {recover, source, "--to", dir, "--all"};
    if (tree) options.push_back("--tree");
    const CliRun recovered = RunCli(Args(disk, options));
    ASSERT_EQ(recovered.status, 0) << recovered.err;
    int checked = 0;
    for (const Found& found : ParseFound(listed.out, raw)) {
        // Orphans, files with no manifest row, and files not expected to be intact are left
        // unchecked.
        if (found.ManifestPath().empty()) continue;
        const ManifestRow* row = RowOf(manifest, found, volume.fat);
        if (!row || !ExpectIntact(*row, volume.fat)) continue;
        const std::string target = TargetOf(dir, found, tree);
        EXPECT_EQ(Sha256OfFile(target), row->sha256) << target;
        // A manifest time of "-" means there is no time to compare.
        if (row->time != "-") {
            EXPECT_EQ(tobrin::testing::modification_time(target), row->time) << target;
        }
        ++checked;
    }
    // Guards against a run in which every file was skipped and nothing was actually checked.
    EXPECT_GT(checked, 0) << volume.image;
    if (tree) ExpectFoldersKeepTheirTimes(dir);
}

TEST(CliEndToEnd, VolumesOfTheMbrDiskInLetterOrder) {
    const CliRun run = RunCli(Args(Disk("disk.img"), {"volumes"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    // One header line, then one row for each of the five lettered volumes.
    ASSERT_EQ(lines.size(), 6u) << run.out;
    const std::vector<std::string> expected = {
        "C:", "NTFS", "D:", "FAT32", "E:", "FAT16", "F:", "NTFS", "G:", "FAT32"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // `expected` holds pairs of letter and kind: row i must begin with its letter and a tab,
        // and must contain its kind between tabs.
        EXPECT_EQ(lines[i].substr(0, 3), expected[2 * (i - 1)] + "\t") << lines[i];
        EXPECT_NE(lines[i].find("\t" + expected[2 * i - 1] + "\t"), std::string::npos) << lines[i];
    }
}

TEST(CliEndToEnd, PartitionsListTheTextThenOneRowEach) {
    const CliRun run = RunCli(Args(Disk("disk.img"), {"partitions"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 2), "1|");
    // After the leading field, the first line holds five fields per partition, so its field count
    // also gives the number of rows that follow.
    const std::size_t partitions = (Fields(lines[0]).size() - 1) / 5;
    EXPECT_EQ(lines.size(), 1 + partitions);
    // The first partition row names partition 0 on disk 0 with letter C:.
    EXPECT_EQ(lines[1].rfind("partition 0\tdisk 0\tC:\\\t", 0), 0u) << lines[1];
}

// The same volumes on a GPT disk, whichever copy of its table is read: basic data
// partitions lettered in array order, typed by their content (the unformatted one 7).
TEST(CliEndToEnd, GptDisksGiveTheirVolumesAndPartitions) {
    for (const char* image : {"gpt.img", "gpt-noprimary.img", "gpt-badarray.img", "gpt-hybrid.img"}) {
        const CliRun volumes = RunCli(Args(Disk(image), {"volumes"}));
        ASSERT_EQ(volumes.status, 0) << volumes.err;
        EXPECT_EQ(volumes.err, "") << image;
        const auto lines = Lines(volumes.out);
        ASSERT_EQ(lines.size(), 5u) << image << ": " << volumes.out;
        const std::vector<std::string> kinds = {"NTFS", "FAT32", "FAT16", "unknown"};
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // The letters run from C: in array order, and row i must show "#" followed by i + 3
            // before its kind.
            const std::string letter = {static_cast<char>('C' + i), ':', '\t'};
            EXPECT_EQ(lines[i + 1].substr(0, 3), letter);
            EXPECT_NE(lines[i + 1].find("#" + std::to_string(i + 3) + "\t" + kinds[i] + "\t"),
                      std::string::npos)
                << image << ": " << lines[i + 1];
        }
        const CliRun partitions = RunCli(Args(Disk(image), {"partitions"}));
        ASSERT_EQ(partitions.status, 0) << partitions.err;
        // Every table copy must give the same first partition line, exactly.
        EXPECT_EQ(Lines(partitions.out).at(0),
                  "1|0|C:\\|33554432|0|7|0|D:\\|41943040|1|12|0|E:\\|16777216|2|6"
                  "|0|F:\\|4194304|3|7")
            << image;
    }
}

// A disk whose table shows no partitions is named in one line; the disks around it
// keep their volumes.
TEST(CliEndToEnd, DamagedAndForeignTablesNameTheDisk) {
    struct Case {
        const char* image;
        const char* message;
    };
    const Case cases[] = {
        {"gpt-noheaders.img", "GPT headers are damaged"},
        {"gpt-badarrays.img", "GPT headers are damaged"},
        {"sun.img", "Sun disk label is not read"},
    };
    for (const Case& c : cases) {
        // The fat16 disk is disk 0, so the damaged or foreign disk is disk 1 and is named as such
        // on standard error.
        const auto disks = Args(Disk("fat16.img"), Disk(c.image));
        const std::string line = "disk 1: " + std::string(c.message) + "\n";
        const CliRun volumes = RunCli(Args(disks, {"volumes"}));
        ASSERT_EQ(volumes.status, 0) << volumes.err;
        EXPECT_EQ(volumes.err, line);
        // One header line plus the single volume of the fat16 disk.
        EXPECT_EQ(Lines(volumes.out).size(), 2u) << volumes.out;
        const CliRun partitions = RunCli(Args(disks, {"partitions"}));
        ASSERT_EQ(partitions.status, 0) << partitions.err;
        EXPECT_EQ(partitions.err, line);
        EXPECT_EQ(Lines(partitions.out).at(0).substr(0, 2), "2|") << partitions.out;
    }
    // An intact MBR disk prints nothing on standard error.
    const CliRun mbr = RunCli(Args(Disk("disk.img"), {"volumes"}));
    EXPECT_EQ(mbr.err, "");
}

// A named disk that cannot be opened: the listings show what the other disks hold and
// name it in one line, and the exit status says something was missing; the commands that
// address a disk or partition by number do not run on a shifted list.
TEST(CliEndToEnd, ADiskThatCannotBeOpenedIsNamedAndTheOthersListed) {
    const std::string missing = "/nonexistent/lost.img";
    const auto disks = Args(Disk("demo.img"), {"--disk", missing});
    const std::string line =
        "tobrin-cli: cannot open disk " + missing + ": No such file or directory\n";
    const CliRun volumes = RunCli(Args(disks, {"volumes"}));
    // Each listing still shows the opened disk, but the exit status is 1 because a named disk was
    // missing.
    EXPECT_EQ(volumes.status, 1);
    EXPECT_EQ(volumes.err, line);
    EXPECT_EQ(Lines(volumes.out).size(), 3u) << volumes.out;
    const CliRun partitions = RunCli(Args(disks, {"partitions"}));
    EXPECT_EQ(partitions.status, 1);
    EXPECT_EQ(partitions.err, line);
    EXPECT_EQ(Lines(partitions.out).at(0).substr(0, 2), "1|") << partitions.out;
    const CliRun scan = RunCli(Args(disks, {"scan", "C:"}));
    EXPECT_EQ(scan.status, 1);
    // Addressing a volume by letter does not run at all, so nothing is printed.
    EXPECT_EQ(scan.out, "");
}

TEST(CliEndToEnd, GptVolumesScanAndRecoverLikeTheirImages) {
    const auto gpt = Disk("gpt.img");
    ExpectRecoveredBytesMatch(gpt, "scan", "recover", "C:", kVolumeImages[0], true);
    ExpectRecoveredBytesMatch(gpt, "scan", "recover", "D:", kVolumeImages[1], true);
    ExpectRecoveredBytesMatch(gpt, "scan", "recover", "E:", kVolumeImages[2], true);
    // The 4K image is named with the "@4096" suffix and is compared with its own FAT32 image.
    const std::vector<std::string> four_k = {"--disk", FixturePath("gpt-4k.img") + "@4096"};
    const VolumeImage fat32_4k = {"fat32-4k.img", true};
    ExpectRecoveredBytesMatch(four_k, "scan", "recover", "C:", fat32_4k, true);
}

// exFAT volumes in MBR and GPT disks, the one whose boot sector is gone included: the
// kind and label of each, and the deleted files of the image copied in.
TEST(CliEndToEnd, ExfatVolumesShowTheirKindAndLabelAndRecover) {
    struct Case {
        const char* disk;
        const char* letter;
        const char* label;
        VolumeImage source;
    };
    const Case cases[] = {{"exfat-mbr.img", "D:", "TOBRIN", kVolumeImages[3]},
                          {"exfat-mbr-noboot.img", "D:", "TOBRIN", kVolumeImages[3]},
                          {"exfat-gpt.img", "C:", "TOBRIN", kVolumeImages[3]},
                          {"exfat-gpt.img", "D:", "CAMÉRA", kVolumeImages[4]}};
    for (const Case& c : cases) {
        const CliRun volumes = RunCli(Args(Disk(c.disk), {"volumes"}));
        ASSERT_EQ(volumes.status, 0) << volumes.err;
        const auto lines = Lines(volumes.out);
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(std::string(c.letter) + "\t");
        });
        ASSERT_NE(row, lines.end()) << c.disk << ": " << volumes.out;
        // The kind must appear between tabs and the label must end the row.
        EXPECT_NE(row->find("\texFAT\t"), std::string::npos) << *row;
        EXPECT_TRUE(row->ends_with(std::string("\t") + c.label)) << *row;
        ExpectRecoveredBytesMatch(Disk(c.disk), "scan", "recover", c.letter, c.source, true);
    }
}

// The raw engine reads the partitions also when their boot sectors are gone (the
// type then comes from the backup boot sector).
TEST(CliEndToEnd, GptPartitionsRawScanAndRawRecover) {
    for (const char* image : {"gpt.img", "gpt-noboot.img"}) {
        // The raw engine addresses partitions by number: 0 holds the NTFS image and 1 the FAT32
        // one.
        ExpectRecoveredBytesMatch(Disk(image), "raw-scan", "raw-recover", "0", kVolumeImages[0],
                                  true);
        ExpectRecoveredBytesMatch(Disk(image), "raw-scan", "raw-recover", "1", kVolumeImages[1],
                                  true);
    }
    const std::vector<std::string> four_k = {"--disk", FixturePath("gpt-4k.img") + "@4096"};
    ExpectRecoveredBytesMatch(four_k, "raw-scan", "raw-recover", "0", {"fat32-4k.img", true},
                              true);
}

TEST(CliEndToEnd, ScanReportsOnlyDeletedFilesOfTheManifest) {
    for (const VolumeImage& volume : kVolumeImages) {
        const Manifest manifest = ReadManifest(volume.image);
        const CliRun run = RunCli(Args(Disk(volume.image), {"scan", "C:"}));
        ASSERT_EQ(run.status, 0) << volume.image << ": " << run.err;
        const auto found = ParseFound(run.out, false);
        EXPECT_FALSE(found.empty()) << volume.image;
        for (const Found& file : found) {
            if (file.ManifestPath().empty()) continue;
            // Every file that has a drive path must match a deleted manifest row, because volume
            // listings are parsed as deleted.
            EXPECT_TRUE(RowOf(manifest, file, volume.fat)) << volume.image << ": " << file.name;
        }
        // The summary on standard error must give the same count as the rows printed.
        EXPECT_NE(run.err.find(std::to_string(found.size()) + " files found"), std::string::npos)
            << run.err;
    }
}

TEST(CliEndToEnd, JsonGivesOneObjectPerFoundFile) {
    for (const std::string scan : {"scan", "raw-scan"}) {
        const std::string source = scan == "scan" ? "C:" : "0";
        const CliRun lines = RunCli(Args(Disk("ntfs.img"), {scan, source}));
        const CliRun json = RunCli(Args(Disk("ntfs.img"), {scan, source, "--json"}));
        ASSERT_EQ(json.status, 0) << json.err;
        const auto found = ParseFound(lines.out, scan == "raw-scan");
        const auto objects = Lines(json.out);
        // The JSON output must give exactly one object per text row, in the same order, and each
        // object must carry the same index as its row.
        ASSERT_EQ(objects.size(), found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(objects[i].rfind("{\"name\":", 0), 0u) << objects[i];
            EXPECT_NE(objects[i].find(",\"index\":" + found[i].index + ","), std::string::npos)
                << objects[i];
            EXPECT_EQ(objects[i].back(), '}');
        }
    }
}

TEST(CliEndToEnd, RecoverGivesTheManifestBytesFlatAndAsTree) {
    for (const VolumeImage& volume : kVolumeImages) {
        ExpectRecoveredBytesMatch(Disk(volume.image), "scan", "recover", "C:", volume, false);
        ExpectRecoveredBytesMatch(Disk(volume.image), "scan", "recover", "C:", volume, true);
    }
}

TEST(CliEndToEnd, RawRecoverGivesTheManifestBytes) {
    for (const VolumeImage& volume : {kVolumeImages[0], kVolumeImages[1]}) {
        ExpectRecoveredBytesMatch(Disk(volume.image), "raw-scan", "raw-recover", "0", volume, true);
    }
}

TEST(CliEndToEnd, CatWritesOneFileCutToItsSize) {
    const VolumeImage& volume = kVolumeImages[0];
    const Manifest manifest = ReadManifest(volume.image);
    for (const std::string scan : {"scan", "raw-scan"}) {
        const std::string source = scan == "scan" ? "C:" : "0";
        const CliRun listed = RunCli(Args(Disk(volume.image), {scan, source}));
        const auto found = ParseFound(listed.out, scan == "raw-scan");
        // Takes the first deleted, intact, non-empty file, so that a size cut would show up in the
        // hash.
        const auto intact = std::find_if(found.begin(), found.end(), [&](const Found& file) {
            const ManifestRow* row = RowOf(manifest, file, false);
            return row && row->deleted && ExpectIntact(*row, false) && file.size > 0;
        });
        ASSERT_NE(intact, found.end()) << scan;
        const CliRun cat = RunCli(Args(Disk(volume.image), {"cat", source, intact->index}));
        ASSERT_EQ(cat.status, 0) << cat.err;
        EXPECT_EQ(Sha256Hex(cat.out), RowOf(manifest, *intact, false)->sha256) << intact->name;
    }
}

TEST(CliEndToEnd, NameSelectionUsesTheSearchModes) {
    const CliRun listed = RunCli(Args(Disk("fat32.img"), {"scan", "C:"}));
    const auto found = ParseFound(listed.out, false);
    ASSERT_FALSE(found.empty());
    const std::string name = found.front().name;
    std::string shouted = name;
    // Upper-cases the whole name and pads it with spaces, so the selection must trim its input and
    // ignore case.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto same_name = std::count_if(found.begin(), found.end(), [&](const Found& file) {
        return EqualsNoCase(file.name, name);
    });
    const std::string dir = MakeTempDir("by-name");
    const CliRun run = RunCli(Args(Disk("fat32.img"), {"recover", "C:", "--to", dir, "--name",
                                                       " " + shouted + " ", "--whole-name"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // Every found file whose name matches case-insensitively is recovered, and nothing else is.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), same_name);
}

TEST(CliEndToEnd, AnExistingTargetIsSkippedAndKept) {
    const CliRun listed = RunCli(Args(Disk("ntfs.img"), {"scan", "C:"}));
    const auto found = ParseFound(listed.out, false);
    ASSERT_FALSE(found.empty());
    const std::string dir = MakeTempDir("existing");
    const std::string target = TargetOf(dir, found.front(), false);
    // The existing file must be left alone: the run reports it as skipped, exits 0 and keeps its
    // content.
    std::ofstream(target) << "keep";
    const CliRun run = RunCli(
        Args(Disk("ntfs.img"), {"recover", "C:", "--to", dir, "--index", found.front().index}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "skipped\t" + target + "\n");
    EXPECT_NE(run.err.find("1 skipped"), std::string::npos) << run.err;
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

TEST(CliEndToEnd, ErrorsNameWhatFailed) {
    const std::string dir = MakeTempDir("errors");
    struct Case {
        std::vector<std::string> arguments;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {{"recover", "C:", "--to", dir, "--index", "999999"}, "no found file has the index 999999"},
        {{"cat", "C:", "999999"}, "no found file has the index 999999"},
        {{"scan", "H:"}, "H: is not a volume"},
        {{"raw-scan", "99"}, "partition 99 does not exist"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(Args(Disk("disk.img"), c.arguments));
        // Each failing command exits 1 and names the missing item on standard error.
        EXPECT_EQ(run.status, 1) << c.message_part;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
    }
    // The type-0x87 partition gets no letter, so the raw engine cannot prepare it.
    const CliRun partitions = RunCli(Args(Disk("disk.img"), {"partitions"}));
    const auto rows = Lines(partitions.out);
    const auto unlettered = std::find_if(rows.begin() + 1, rows.end(), [](const std::string& row) {
        return row.find("\tNIL\t") != std::string::npos;
    });
    ASSERT_NE(unlettered, rows.end()) << partitions.out;
    // Rows begin with "partition " (ten characters), so the number runs up to the first tab;
    // "partition 5\t…" gives "5".
    const std::string number = unlettered->substr(10, unlettered->find('\t') - 10);
    const CliRun run = RunCli(Args(Disk("disk.img"), {"raw-scan", number}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("partition " + number + " cannot be prepared"), std::string::npos)
        << run.err;
}

// Rewrites the first five characters of a deleted file's long name on a copy
// of fat32.img into "../..", so that the name holds both ".." and "/".
std::string ImageWithClimbingName(std::string& patched_name) {
    const Manifest manifest = ReadManifest("fat32.img");
    const auto bytes = tobrin::testing::read_file_bytes(FixturePath("fat32.img"));
    std::string image(bytes.begin(), bytes.end());
    for (const ManifestRow& row : manifest) {
        const std::string name = row.path.substr(row.path.rfind('/') + 1);
        // Takes a deleted, untagged, non-empty file whose name is at least eight characters long,
        // so that characters remain after the five patched ones.
        if (!row.deleted || !row.tags.empty() || row.size == 0 || name.size() < 8) continue;
        std::string utf16;
        // Builds the UTF-16LE form of the first five characters. This holds only for ASCII names.
        for (char c : name.substr(0, 5)) utf16 += std::string{c, '\0'};
        for (auto pos = image.find(utf16); pos != std::string::npos;
             pos = image.find(utf16, pos + 1)) {
            const std::size_t entry = pos - 1;
            // A FAT long-name entry is 32 bytes, begins with one sequence byte and stores its
            // first five characters right after it, with attribute 0x0F at byte 11. Only such a
            // hit is patched.
            if (entry % 32 != 0 || static_cast<unsigned char>(image[entry + 11]) != 0x0F) continue;
            for (std::size_t i = 0; i < 5; ++i) {
                image[pos + 2 * i] = "../.."[i];
                image[pos + 2 * i + 1] = '\0';
            }
            patched_name = "../.." + name.substr(5);
            const std::string copy = MakeTempDir("climbing") + "/fat32-climbing.img";
            std::ofstream(copy, std::ios::binary) << image;
            return copy;
        }
    }
    // An empty path means no suitable entry was found, which the caller asserts against.
    return "";
}

std::vector<fs::path> FilesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory()) files.push_back(entry.path());
    }
    return files;
}

TEST(CliEndToEnd, ANameThatClimbsStaysInsideTheTarget) {
    std::string name;
    const std::string image = ImageWithClimbingName(name);
    ASSERT_FALSE(image.empty()) << "no deleted long name to patch in fat32.img";
    for (const auto& [scan, recover, source] :
         {std::tuple{"scan", "recover", "C:"}, std::tuple{"raw-scan", "raw-recover", "0"}}) {
        const CliRun listed = RunCli({"--disk", image, scan, source});
        const auto found = ParseFound(listed.out, std::string(scan) == "raw-scan");
        const auto climbing = std::find_if(found.begin(), found.end(),
                                           [&](const Found& file) { return file.name == name; });
        ASSERT_NE(climbing, found.end()) << scan << " shows no file named " << name;
        for (const bool tree : {false, true}) {
            const fs::path outer = MakeTempDir(std::string(scan) + (tree ? "-tree" : "-flat"));
            // The target is two levels below `outer`, so a file written by "../.." would still be
            // found by FilesUnder(outer).
            const fs::path dir = outer / "a" / "b";
            fs::create_directories(dir);
            std::vector<std::string> arguments = {
                "--disk", image, recover, source, "--to", dir.string(), "--index", climbing->index};
            if (tree) arguments.push_back("--tree");
            const CliRun run = RunCli(arguments);
            EXPECT_EQ(run.status, 0) << run.err;
            const auto files = FilesUnder(outer);
            ASSERT_EQ(files.size(), 1u) << scan;
            const std::string relative = fs::relative(files.front(), dir).string();
            // The single file must not lie above the target.
            EXPECT_EQ(relative.rfind("..", 0), std::string::npos) << relative;
            // Its name is the index, an underscore, then the patched name with the slash turned
            // into an underscore: index 7 and "../..ument.txt" give "7_.._..ument.txt".
            EXPECT_EQ(files.front().filename().string(),
                      climbing->index + "_.._.." + name.substr(5));
        }
    }
}

// Reads `width` little-endian bytes, so bytes 34 12 give 0x1234. Reading past the string throws.
std::uint64_t LoadLe(const std::string& bytes, std::size_t offset, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
}

constexpr std::size_t kRecordSize = 1024;
constexpr std::size_t kSectorSize = 512;

// A copy of an MFT record with its update-sequence fixups applied.
std::string FixedRecord(const std::string& image, std::size_t start) {
    // The update-sequence array offset sits at byte 4. Entry 0 is the check word, and entries 1
    // and 2 restore the last two bytes of each 512-byte sector: bytes 510–511 and 1022–1023.
    std::string record = image.substr(start, kRecordSize);
    const auto usa = LoadLe(record, 4, 2);
    for (std::size_t sector = 1; sector <= kRecordSize / kSectorSize; ++sector) {
        record[sector * kSectorSize - 2] = record.at(usa + 2 * sector);
        record[sector * kSectorSize - 1] = record.at(usa + 2 * sector + 1);
    }
    return record;
}

// Offset in the record of the data size of its unnamed non-resident $DATA, or 0.
std::size_t DataSizeOffset(const std::string& record) {
    // Walks the attributes from the offset at byte 20. It ends at the 0xFFFFFFFF marker or a zero
    // length. The bound keeps the 56 bytes read at each attribute inside the record.
    for (std::size_t at = LoadLe(record, 20, 2); at + 56 <= record.size();) {
        const auto type = LoadLe(record, at, 4), length = LoadLe(record, at + 4, 4);
        if (type == 0xFFFFFFFF || length == 0) break;
        // Type 0x80 is $DATA, byte 8 set to 1 marks it non-resident, and byte 9 set to 0 means it
        // has no name. Its data size lies at offset 48, with the allocated size eight bytes before
        // it.
        if (type == 0x80 && record[at + 8] == 1 && record[at + 9] == 0) return at + 48;
        at += length;
    }
    return 0;
}

bool TouchesFixup(std::size_t offset, std::size_t length) {
    // The patch is written to the raw image, where each sector's last two bytes hold the check
    // word rather than data. This gives true when the range plus those two bytes crosses a sector
    // boundary. For example, offset 480 with length 16 stays in sector 0, while offset 496 reaches
    // byte 511.
    return offset / kSectorSize != (offset + length + 1) / kSectorSize;
}

// Quadruples the data size of a deleted file's record in a copy of ntfs.img (and its
// allocated size with it, which a data size may not exceed), so that its run list
// ends long before its size: the engine then copies what the runs hold and reports
// success.
std::string ImageWithOverlongFile(std::string& name) {
    const auto bytes = tobrin::testing::read_file_bytes(FixturePath("ntfs.img"));
    std::string image(bytes.begin(), bytes.end());
    for (const ManifestRow& row : ReadManifest("ntfs.img")) {
        if (!row.deleted || !row.tags.empty() || row.size < 4096) continue;
        std::string utf16;
        for (char c : row.name()) utf16 += std::string{c, '\0'};
        for (auto pos = image.find(utf16); pos != std::string::npos;
             pos = image.find(utf16, pos + 1)) {
            const std::size_t start = pos - pos % kRecordSize;
            // Records sit on 1024-byte boundaries; a record without "FILE", or whose in-use flag
            // (bit 0 of byte 22) is set, is passed by.
            if (image.compare(start, 4, "FILE") != 0 || (LoadLe(image, start + 22, 2) & 1))
                continue;
            const std::size_t size_at = DataSizeOffset(FixedRecord(image, start));
            // `allocated_at` is only used once `size_at` has been found to be non-zero.
            const std::size_t allocated_at = size_at - 8;
            if (size_at == 0 || TouchesFixup(allocated_at, 16)) continue;
            // Both sizes are written as the same little-endian value, four times the real size.
            const std::uint64_t longer = 4 * row.size;
            for (int i = 0; i < 8; ++i) {
                image[start + allocated_at + i] = static_cast<char>(longer >> (8 * i));
                image[start + size_at + i] = static_cast<char>(longer >> (8 * i));
            }
            name = row.name();
            const std::string copy = MakeTempDir("overlong") + "/ntfs-overlong.img";
            std::ofstream(copy, std::ios::binary) << image;
            return copy;
        }
    }
    // An empty path means no record could be patched, which the caller asserts against.
    return "";
}

// A copy of ntfs.img in which the first deleted file's record is torn: its first
// stride no longer ends with the check word.
std::string ImageWithTornRecord() {
    const auto bytes = tobrin::testing::read_file_bytes(FixturePath("ntfs.img"));
    std::string image(bytes.begin(), bytes.end());
    for (std::size_t start = 0; start + kRecordSize <= image.size(); start += kRecordSize) {
        // Takes the first record that has the signature and neither the in-use nor the directory
        // flag set.
        if (image.compare(start, 4, "FILE") != 0 || (LoadLe(image, start + 22, 2) & 3) != 0) {
            continue;
        }
        // Changes the last word of the first sector so that it no longer equals the check word.
        image[start + kSectorSize - 2] = static_cast<char>(image[start + kSectorSize - 2] ^ 0x5A);
        const std::string copy = MakeTempDir("torn") + "/ntfs-torn.img";
        std::ofstream(copy, std::ios::binary) << image;
        return copy;
    }
    return "";
}

TEST(CliEndToEnd, TheSummaryCountsWhatTheScanPassedOver) {
    const std::string image = ImageWithTornRecord();
    ASSERT_FALSE(image.empty()) << "no deleted file record in ntfs.img";
    for (const std::string scan : {"scan", "raw-scan"}) {
        const CliRun run = RunCli({"--disk", image, scan, scan == "scan" ? "C:" : "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        // Both engines must count the torn record in their summary, while the unpatched image
        // reports nothing passed over.
        EXPECT_NE(run.err.find("; passed over 1 torn"), std::string::npos) << scan << run.err;
        const CliRun intact = RunCli(Args(Disk("ntfs.img"), {scan, scan == "scan" ? "C:" : "0"}));
        EXPECT_EQ(intact.err.find("passed over"), std::string::npos) << scan << intact.err;
    }
}

TEST(CliEndToEnd, ACopyThatCameOutShortIsAFailure) {
    std::string name;
    const std::string image = ImageWithOverlongFile(name);
    ASSERT_FALSE(image.empty()) << "no deleted file record to patch in ntfs.img";
    const CliRun listed = RunCli({"--disk", image, "scan", "C:"});
    const auto found = ParseFound(listed.out, false);
    const auto overlong = std::find_if(found.begin(), found.end(),
                                       [&](const Found& file) { return file.name == name; });
    ASSERT_NE(overlong, found.end()) << listed.out;
    const std::string dir = MakeTempDir("short");
    const CliRun run =
        RunCli({"--disk", image, "recover", "C:", "--to", dir, "--index", overlong->index});
    // A copy that ended early must count as a failure: exit status 1, a "failed" row, and the
    // short read named on standard error.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "failed\t" + TargetOf(dir, *overlong, false) + "\n");
    EXPECT_NE(run.err.find("could not recover file " + overlong->index), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("bytes could be read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 failed"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tobrin::cli::test
