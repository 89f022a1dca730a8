// The desktop program's command line, `tobrin [--disk PATH[@SECTORSIZE]]...`, and the
// one message that names the disks it could not open.
#pragma once

#include <QString>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tobrin/platform/machine.h"

namespace tobrin {

struct CommandLine {
    std::vector<std::string> disks;  // --disk arguments, in order
    bool help = false;
    std::string error;  // wrong usage, one line
};

// `arguments` without the program name.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

extern const std::string_view kUsage;

// One message naming every disk that could not be opened and saying what to do
// about it; empty when there is none.
QString DiskProblemMessage(const std::vector<platform::DiskError>& errors);

}  // namespace tobrin
