// A copy of the NTFS fixture that holds deleted mail files: four of its deleted
// files renamed in place, so the volume engine lists them under mail names with
// their old bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/renamed_image.h"

namespace tobrin::dfr::driver {

struct Rename {
    std::string from;  // the name in ntfs.img's manifest
    std::string to;    // of the same length
};

// Inbox.PST passes the mail group though its extension is upper case; mail.dat does
// not (the group has no ".dat"); lost.msg lost its folder (an orphan).
inline const std::vector<Rename> kMailRenames = {
    {"notes.txt", "Inbox.PST"},
    {"plan.txt", "mail.dat"},
    {"lost.txt", "lost.msg"},
    {"budget.xls", "budget.eml"},
};

// Writes the copy into the test's temporary folder and returns its path. Tests in
// other processes make the same copy at the same time: it is written beside and
// renamed into place, so that no reader ever sees it cut short.
inline std::string MailImage() {
    const auto source = tobrin::testing::read_file_bytes(tobrin::testing::fixture_path("ntfs.img"));
    std::string image(source.begin(), source.end());
    for (const Rename& rename : kMailRenames) {
        EXPECT_GT(tobrin::testing::rename_in_image(image, rename.from, rename.to), 0u)
            << rename.from;
    }
    const auto path = std::filesystem::path(::testing::TempDir()) / "tobrin_mail_ntfs.img";
    auto written = path;
    written += "." + std::to_string(::getpid());
    std::ofstream(written, std::ios::binary | std::ios::trunc) << image;
    std::filesystem::rename(written, path);
    return path.string();
}

}  // namespace tobrin::dfr::driver
