/*
 * Reads the desktop program's --disk options and turns failed disk opens into one message for the
 * user. ParseCommandLine returns a CommandLine whose error is set at the first bad argument.
 * DiskProblemMessage groups the errors' errno values into advice paragraphs.
 */
#include "command_line.h"

#include <sys/stat.h>

#include <cerrno>

namespace tobrin {

const std::string_view kUsage =
    "usage: tobrin [--disk PATH[@SECTORSIZE]]...\n"
    "Opens the desktop program on the disks given, else on the disks of TOBRIN_DISKS\n"
    "(paths separated by ':'), else on the machine's block devices.\n";

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
    CommandLine line;
    // Arguments are taken in order, so {"--disk", "a.img", "--disk=b.img"} gives disks a.img then
    // b.img; --help does not stop the loop.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            line.help = true;
        } else if (argument.starts_with("--disk=")) {
            line.disks.emplace_back(argument.substr(7));
        } else if (argument == "--disk") {
            // --disk as the last argument has no value; parsing stops with what was read so far.
            if (i + 1 == arguments.size()) {
                line.error = "option --disk needs a value";
                return line;
            }
            // The next argument is taken verbatim as the value, even if it starts with '-'.
            line.disks.emplace_back(arguments[++i]);
        } else {
            line.error = "unknown argument " + std::string(argument);
            return line;
        }
    }
    return line;
}

namespace {

// A block device's rights come with the "disk" group, an image file's with the
// file's own permissions. A path that cannot be looked at is judged by its place.
bool IsBlockDevice(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a block device counts as a device.
    if (::stat(path.c_str(), &info) == 0) return S_ISBLK(info.st_mode);
    return path.starts_with("/dev/");
}

}  // namespace

QString DiskProblemMessage(const std::vector<platform::DiskError>& errors) {
    if (errors.empty()) return {};
    // The heading's wording follows the count: one disk or several.
    QString message = errors.size() == 1 ? QStringLiteral("Tobrin cannot read this disk:\n")
                                         : QStringLiteral("Tobrin cannot read these disks:\n");
    bool missing = false;
    bool device_denied = false;
    bool image_denied = false;
    for (const platform::DiskError& error : errors) {
        message += QStringLiteral("    ") + QString::fromStdString(error.message) + '\n';
        // Each paragraph below appears once, however many disks share its cause.
        missing |= error.error_number == ENOENT;
        if (error.error_number == EACCES || error.error_number == EPERM) {
            (IsBlockDevice(error.path) ? device_denied : image_denied) = true;
        }
    }
    if (device_denied) {
        message += QStringLiteral(
            "\nReading a disk directly needs more rights than a normal user has. Start Tobrin "
            "as root (sudo tobrin), or add yourself to the \"disk\" group (sudo usermod -aG "
            "disk $USER), log out and in again, and start Tobrin again.\n");
    }
    if (image_denied) {
        message += QStringLiteral(
            "\nReading a disk image needs read permission on the image file: see who may read "
            "it with ls -l, and make it readable for you (chmod a+r, as its owner) or start "
            "Tobrin as a user who may read it.\n");
    }
    if (missing) {
        message += QStringLiteral(
            "\nA path given with --disk or in TOBRIN_DISKS does not exist: check it for typing "
            "errors.\n");
    }
    message += QStringLiteral("\nTobrin goes on with the disks it can read.");
    return message;
}

}  // namespace tobrin
