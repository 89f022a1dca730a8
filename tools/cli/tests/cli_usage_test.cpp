// The error paths that need no file system: wrong usage, missing disks, a
// letter that is not a volume, a target directory that does not exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli_process.h"

namespace tobrin::cli::test {
namespace {

// A disk of zeros: no partition table, no volume.
std::string BlankDisk() {
    // The image goes in a fresh temp directory; 1 << 20 gives 1,048,576 zero bytes. The ofstream
    // is a temporary, so it is flushed and closed at the end of the statement, before the path is
    // returned.
    const std::string path = MakeTempDir("disk") + "/blank.img";
    std::ofstream(path, std::ios::binary) << std::string(1 << 20, '\0');
    return path;
}

bool IsOneLine(const std::string& text) {
    // Exactly one newline, and it must be the last character: "x\n" passes, "" fails as empty, "x"
    // fails because find gives npos, not 0, and "a\nb\n" fails because the first newline is at 1,
    // not 3.
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// One table row: the arguments passed to the CLI, the exit status expected and a piece of text
// stderr must contain.
struct ErrorCase {
    std::vector<std::string> arguments;
    int status;
    std::string message_part;
};

TEST(CliErrors, EachFailureIsOneLineWithItsStatus) {
    const std::string disk = BlankDisk();
    const std::string missing_dir = MakeTempDir("target") + "/not-there";
    // Rows expecting 2 are malformed command lines; rows expecting 1 are well-formed ones that
    // name a disk, volume, partition or directory that is not there.
    const std::vector<ErrorCase> cases = {
        {{}, 2, "no command given"},
        {{"--disk", disk, "fly"}, 2, "unknown command 'fly'"},
        {{"--disk", disk, "scan", "C"}, 2, "not a drive letter"},
        {{"--disk", disk, "recover", "C:", "--to", "x"}, 2, "--index, --all or --name"},
        {{"--disk", disk + "@1000", "volumes"}, 2, "1000"},
        {{"--disk", "/no/such/disk.img", "volumes"}, 1, "/no/such/disk.img"},
        {{"--disk", disk, "scan", "Q:"}, 1, "Q: is not a volume"},
        {{"--disk", disk, "cat", "Q:", "0"}, 1, "Q: is not a volume"},
        {{"--disk", disk, "raw-scan", "0"}, 1, "partition 0 does not exist"},
        {{"--disk", disk, "recover", "C:", "--to", missing_dir, "--all"},
         1,
         "target directory " + missing_dir + " does not exist"},
    };
    for (const ErrorCase& c : cases) {
        const CliRun run = RunCli(c.arguments);
        // The last argument labels a failing row; the empty row gets "(none)" because back() on an
        // empty vector is undefined.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
        EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
        EXPECT_TRUE(IsOneLine(run.err)) << shown << ": " << run.err;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << shown << ": " << run.err;
        // No failure may print anything to stdout.
        EXPECT_EQ(run.out, "") << shown;
    }
}

TEST(CliErrors, AMissingDiskOfTobrinDisksStopsTheRun) {
    const std::string disk = BlankDisk();
    // The missing image comes first and the blank one after it; the run must still end with status
    // 1.
    setenv("TOBRIN_DISKS", ("/no/such/disk.img:" + disk).c_str(), 1);
    const CliRun run = RunCli({"volumes"});
    // Unset straight after the run so later tests in this process do not see it.
    unsetenv("TOBRIN_DISKS");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("/no/such/disk.img"), std::string::npos) << run.err;
}

TEST(CliErrors, HelpGoesToStandardOutput) {
    const CliRun run = RunCli({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("raw-recover N --to DIR SELECT"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(CliErrors, ADiskWithoutVolumesListsNone) {
    const CliRun run = RunCli({"--disk", BlankDisk(), "volumes"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A blank disk is not an error: status 0 and only the header row.
    EXPECT_EQ(run.out, "VOLUME\tDEVICE\tFS\tSIZE\tLABEL\n");
}

}  // namespace
}  // namespace tobrin::cli::test
