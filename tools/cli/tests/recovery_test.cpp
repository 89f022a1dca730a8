/*
 * Tests Recoverer against stub file sources, so no real volume is read. GappedSource makes every
 * Recover report a fixed count of unreadable bytes; DatedSource answers Times by folder level.
 * Each test makes a temp directory named by process id and feeds Recoverer lines through Take in
 * the form name|folder|size|date|index|percent, where the fifth field is the index handed to the
 * source. The first test then checks the totals and stderr; the second calls Finish and checks the
 * folders' modification times.
 */
#include "recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace tobrin::cli::test {
namespace {

namespace fs = std::filesystem;

// Writes every file at its full size and says how many of its bytes were unreadable.
class GappedSource final : public shell::FileSource {
  public:
    // Every Recover call returns this same count.
    explicit GappedSource(std::uint64_t unreadable) : unreadable_(unreadable) {}
    bool Scan(const shell::LineHandler&) override { return true; }
    std::optional<std::uint64_t> Recover(std::uint32_t, const std::string& target) override {
        // 100 bytes, matching the size field 100 of the lines the test passes to Take.
        std::ofstream(target, std::ios::binary) << std::string(100, 'x');
        return unreadable_;
    }
    std::unique_ptr<shell::EngineBuffer> Read(std::uint32_t) override { return nullptr; }
    std::optional<platform::RecordedTimes> Times(std::uint32_t, std::uint32_t) override {
        return std::nullopt;
    }
    formats::PassedOver passed_over() const override { return {}; }
    shell::LineKind kind() const override { return shell::LineKind::kVolume; }
    std::string name() const override { return "C:"; }
    std::string source_disk() const override { return {}; }

  private:
    std::uint64_t unreadable_;
};

TEST(Recoverer, AFileWithUnreadableBytesIsIncomplete) {
    // The process id keeps parallel test runs apart; remove_all clears what an earlier run left.
    const fs::path dir = fs::temp_directory_path() / ("cli_recovery_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // With 0 the file counts as recovered; with 1 it counts as incomplete instead; failed stays 0
    // in both rounds.
    for (const std::uint64_t unreadable : {0u, 1u}) {
        GappedSource source(unreadable);
        Progress progress(false, "files recovered");
        Recoverer recoverer(source, RecoveryOptions{.target_dir = dir.string(), .quiet = true},
                            progress);
        ::testing::internal::CaptureStderr();
        // The unreadable count doubles as the index and as part of the name, so the rounds write
        // a0.bin and a1.bin and do not collide.
        recoverer.Take("a" + std::to_string(unreadable) + ".bin|C:\\|100|1/1/2020 0:0:0|" +
                       std::to_string(unreadable) + "|100%");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(recoverer.totals().recovered, unreadable == 0 ? 1u : 0u);
        EXPECT_EQ(recoverer.totals().incomplete, unreadable);
        EXPECT_EQ(recoverer.totals().failed, 0u);
        EXPECT_EQ(err.find("incomplete: 1 of its 100 bytes could not be read and are zeros") !=
                      std::string::npos,
                  unreadable == 1)
            << err;
    }
    fs::remove_all(dir);
}

// Folders one step up from a file are dated 2001, two steps up 2002; further up, and for
// files without a folder chain (index 9), nothing is known.
class DatedSource final : public shell::FileSource {
  public:
    bool Scan(const shell::LineHandler&) override { return true; }
    std::optional<std::uint64_t> Recover(std::uint32_t, const std::string& target) override {
        std::ofstream(target, std::ios::binary) << "x";
        return 0;
    }
    std::unique_ptr<shell::EngineBuffer> Read(std::uint32_t) override { return nullptr; }
    std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                 std::uint32_t level) override {
        // Index 9, level 0 and levels above 2 have no times; level 1 gives 2001 and level 2 gives
        // 2002.
        if (index == 9 || level == 0 || level > 2) return std::nullopt;
        return platform::RecordedTimes{Filetime(2000 + level), Filetime(2000 + level)};
    }
    formats::PassedOver passed_over() const override { return {}; }
    shell::LineKind kind() const override { return shell::LineKind::kVolume; }
    std::string name() const override { return "C:"; }
    std::string source_disk() const override { return {}; }

    // 1 January of `year`, 00:00 UTC.
    static std::uint64_t Filetime(int year) {
        // 365 days a year plus one per leap year passed: for 2001, 31 * 365 = 11315 plus 32 / 4 =
        // 8 leap days (1972 to 2000), 11323 in all.
        const std::int64_t days = (year - 1970) * 365 + (year - 1969) / 4;
        // Adds the 11644473600 seconds from 1601 to 1970, then scales to 100 ns ticks, the Windows
        // FILETIME form.
        return static_cast<std::uint64_t>(days * 86400 + 11644473600ll) * 10000000ull;
    }
};

std::time_t ModifiedAt(const fs::path& path) {
    struct stat info {};
    // -1 when stat fails, so a folder that was never made fails the comparison.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
}

TEST(Recoverer, ATreeRecoveryDatesItsFoldersOnceTheirFilesAreWritten) {
    const fs::path dir = fs::temp_directory_path() / ("cli_tree_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    DatedSource source;
    Progress progress(false, "files recovered");
    Recoverer recoverer(
        source, RecoveryOptions{.target_dir = dir.string(), .tree = true, .quiet = true}, progress);
    recoverer.Take("a.txt|C:\\Docs\\Old\\|1|1/1/2020 0:0:0|1|100%");
    recoverer.Take("b.txt|C:\\Docs\\Old\\|1|1/1/2020 0:0:0|2|100%");
    recoverer.Take("c.txt|C:\\Docs\\Old\\Older\\|1|1/1/2020 0:0:0|3|100%");
    // No folder chain, and index 9 has no times; its expected folder is LostFiles.
    recoverer.Take("lost.txt|NULL|1|1/1/2020 0:0:0|9|100%");
    // Folder dates are set here, after all files exist; writing a file into a folder would
    // otherwise change its modification time again.
    recoverer.Finish();
    const auto year = [](int y) {
        // Turns a Filetime back into Unix seconds, the inverse of the two steps in Filetime.
        return static_cast<std::time_t>(DatedSource::Filetime(y) / 10000000 - 11644473600ull);
    };
    // Older is level 1 above c.txt, so 2001.
    EXPECT_EQ(ModifiedAt(dir / "Docs" / "Old" / "Older"), year(2001));
    EXPECT_EQ(ModifiedAt(dir / "Docs" / "Old"), year(2001));  // as a.txt's folder, first met
    // Docs is level 2 above a.txt and b.txt, so 2002; level 3 above c.txt has no time.
    EXPECT_EQ(ModifiedAt(dir / "Docs"), year(2002));
    // LostFiles gets no recorded time, so it keeps the time it was made, within the last minute.
    EXPECT_GE(ModifiedAt(dir / "LostFiles"), ::time(nullptr) - 60);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tobrin::cli::test
