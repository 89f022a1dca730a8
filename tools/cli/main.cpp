// tobrin-cli: the command-line front end of the two recovery engines.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "report.h"
#include "tobrin/platform/machine.h"

namespace {

using tobrin::cli::Fail;
using tobrin::cli::kExitFailed;
using tobrin::cli::kExitOk;
using tobrin::cli::kExitUsage;
namespace platform = tobrin::platform;

int UsageError(const std::string& message) {
    tobrin::cli::Note("tobrin-cli: " + message + " (see tobrin-cli --help)");
    return kExitUsage;
}

void PrintDiskErrors(const std::vector<platform::DiskError>& errors) {
    for (const platform::DiskError& error : errors) Fail(error.message);
}

// Listing commands show what the disks that opened hold; the rest address disks
// and partitions by number, which a missing disk would shift.
bool ListsOnly(tobrin::cli::Command command) {
    using tobrin::cli::Command;
    return command == Command::kVolumes || command == Command::kPartitions;
}

// Configures the disks of --disk, else the default ones. Returns an exit status
// when the run cannot go on; `disk_failed` tells a listing that goes on anyway.
std::optional<int> ConfigureDisks(const tobrin::cli::Invocation& invocation, bool& disk_failed) {
    std::string usage_error;
    const auto errors = platform::use_disk_arguments(invocation.disks, usage_error);
    if (!usage_error.empty()) return UsageError(usage_error);
    PrintDiskErrors(errors);
    if (errors.empty()) return std::nullopt;
    // Disks that were named (--disk, TOBRIN_DISKS) must all open, but a listing goes on
    // with those that did; the machine's own block devices are taken as far as they open.
    const char* named = std::getenv("TOBRIN_DISKS");
    if (invocation.disks.empty() && !(named && *named)) return std::nullopt;
    disk_failed = true;
    const bool any_opened = !platform::machine().disks.empty();
    if (ListsOnly(invocation.command) && any_opened) return std::nullopt;
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto parsed = tobrin::cli::ParseArguments(arguments);
    if (parsed.help) {
        std::fputs(tobrin::cli::kUsage.data(), stdout);
        return kExitOk;
    }
    if (!parsed.invocation) return UsageError(parsed.error);
    bool disk_failed = false;
    if (const auto status = ConfigureDisks(*parsed.invocation, disk_failed)) return *status;
    const int status = tobrin::cli::RunCommand(*parsed.invocation);
    return disk_failed && status == kExitOk ? kExitFailed : status;
}
