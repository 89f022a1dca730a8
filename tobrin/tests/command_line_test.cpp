/*
 * Tests how command-line options are parsed, how use_disk_arguments separates unreadable disks
 * from malformed arguments, and the wording of DiskProblemMessage. The message checks cover a
 * singular or plural heading, each error's text appearing exactly once, and advice chosen from the
 * error number and from whether the path is an image file or a device.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"

namespace tobrin {
namespace {

TEST(CommandLine, Arguments) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::vector<std::string> disks;
        bool help;
        std::string error;
    };
    // Both --disk forms are covered, and a value carrying "@4096" is kept whole. A missing value
    // or an unknown word gives error text instead of throwing.
    const Case cases[] = {
        {{}, {}, false, ""},
        {{"--disk", "a.img", "--disk=/dev/sdb@4096"}, {"a.img", "/dev/sdb@4096"}, false, ""},
        {{"--help"}, {}, true, ""},
        {{"-h"}, {}, true, ""},
        {{"--disk"}, {}, false, "option --disk needs a value"},
        {{"scan"}, {}, false, "unknown argument scan"},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.disks, c.disks);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.error, c.error);
    }
}

// A disk that cannot be opened is named once and the others are taken.
TEST(CommandLine, UnreadableDiskIsNamedOnceAndTheRestIsUsed) {
    const std::string demo = testing::fixture_path("demo.img").string();
    const std::string missing = "/nonexistent/lost.img";
    std::string usage_error;
    // The missing disk is listed first to show that its failure does not stop the later demo image
    // from being taken.
    const auto errors = platform::use_disk_arguments({missing, demo}, usage_error);
    EXPECT_EQ(usage_error, "");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, missing);
    EXPECT_EQ(errors[0].error_number, ENOENT);
    // After the call, platform::machine() holds only the disks that opened.
    ASSERT_EQ(platform::machine().disks.size(), 1u);
    EXPECT_EQ(platform::machine().disks[0].path, demo);
    // The demo image's volumes are found as part of taking the disk.
    EXPECT_FALSE(platform::machine().volumes.empty());

    const QString message = DiskProblemMessage(errors);
    EXPECT_EQ(message.count(QString::fromStdString(missing)), 1);
    EXPECT_TRUE(message.startsWith("Tobrin cannot read this disk:\n"));
    EXPECT_TRUE(message.contains("does not exist: check it for typing errors"));
    // Group advice belongs to permission errors, not to ENOENT.
    EXPECT_FALSE(message.contains("\"disk\" group"));
    EXPECT_TRUE(message.endsWith("Tobrin goes on with the disks it can read."));
    // An empty error list gives an empty message.
    EXPECT_EQ(DiskProblemMessage({}), "");

    // A malformed argument configures nothing and is a usage error.
    const auto none = platform::use_disk_arguments({demo + "@100"}, usage_error);
    // The bad suffix is rejected as a sector size, so no disk errors are listed and only
    // usage_error is set.
    EXPECT_TRUE(none.empty());
    EXPECT_NE(usage_error.find("bad sector size"), std::string::npos);
}

TEST(CommandLine, DiskProblemMessageSaysWhatToDoForEachCause) {
    struct Case {
        std::vector<platform::DiskError> errors;
        bool rights_advice;
        bool path_advice;
    };
    // These errors are built by hand, so no disk is opened.
    const platform::DiskError denied{"/dev/sda", "cannot open disk /dev/sda: Permission denied",
                                     EACCES};
    const platform::DiskError missing{"b.img", "cannot open disk b.img: No such file", ENOENT};
    // ENOTBLK on a folder earns neither piece of advice.
    const platform::DiskError folder{"/tmp", "cannot use /tmp: not an image file", ENOTBLK};
    // The last row mixes all three causes, so both kinds of advice must appear together.
    const Case cases[] = {
        {{denied}, true, false},
        {{missing}, false, true},
        {{folder}, false, false},
        {{denied, missing, folder}, true, true},
    };
    for (const Case& c : cases) {
        const QString message = DiskProblemMessage(c.errors);
        EXPECT_TRUE(message.startsWith(c.errors.size() == 1 ? "Tobrin cannot read this disk:\n"
                                                            : "Tobrin cannot read these disks:\n"));
        for (const platform::DiskError& error : c.errors) {
            // Streaming the message makes a failure name the error that went missing or was
            // repeated.
            EXPECT_EQ(message.count(QString::fromStdString(error.message)), 1) << error.message;
        }
        EXPECT_EQ(message.contains("sudo usermod -aG disk $USER"), c.rights_advice);
        EXPECT_EQ(message.contains("does not exist: check it for typing errors"), c.path_advice);
        EXPECT_TRUE(message.endsWith("Tobrin goes on with the disks it can read."));
    }
}

// Rights to read a block device come with the "disk" group; an image file's come
// with the file's own permissions: each kind gets the advice that fits it.
TEST(CommandLine, PermissionAdviceFitsTheKindOfDisk) {
    const std::filesystem::path image =
        std::filesystem::path(::testing::TempDir()) / "tobrin_unreadable.img";
    // One byte is written so that the path exists as a regular file, while the device error is
    // built without touching /dev.
    std::ofstream(image) << "x";
    const platform::DiskError image_denied{
        image.string(), "cannot open disk " + image.string() + ": Permission denied", EACCES};
    const platform::DiskError device_denied{"/dev/sdz",
                                            "cannot open disk /dev/sdz: Permission denied", EACCES};
    struct Case {
        std::vector<platform::DiskError> errors;
        bool group_advice;
        bool file_advice;
    };
    const Case cases[] = {
        {{image_denied}, false, true},
        {{device_denied}, true, false},
        {{image_denied, device_denied}, true, true},
    };
    // Each advice depends only on the errors of its own kind, so the mixed list carries both.
    for (const Case& c : cases) {
        const QString message = DiskProblemMessage(c.errors);
        EXPECT_EQ(message.contains("\"disk\" group"), c.group_advice) << message.toStdString();
        EXPECT_EQ(message.contains("read permission on the image file"), c.file_advice)
            << message.toStdString();
    }
}

}  // namespace
}  // namespace tobrin
