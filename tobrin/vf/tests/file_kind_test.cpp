/*
 * Checks KindOfFile on a table of names: upper and lower case, the last of two extensions
 * deciding, exact document matches, and the substring rule for pictures. Under that rule a lone
 * dot or a part such as ".jp" is an image, while ".jpgx", a space inside, or an empty name is
 * plain.
 */
#include "file_kind.h"

#include <gtest/gtest.h>

namespace tobrin::vf {
namespace {

TEST(FileKind, FromTheLastExtensionLowerCased) {
    const struct {
        const char* name;
        FileKind kind;
    } kCases[] = {
        {"photo.JPG", FileKind::image},      {"a.jpeg", FileKind::image},
        {"scan.Tif", FileKind::image},       {"icon.ico", FileKind::image},
        {"report.pdf", FileKind::document},  {"letter.DOCX", FileKind::document},
        {"old.doc", FileKind::document},     {"README", FileKind::plain},
        {"notes.txt", FileKind::plain},      {"page.html", FileKind::plain},
        {"archive.tar.gz", FileKind::plain}, {"photo.jpg.pdf", FileKind::document},
        {"report.pdf.png", FileKind::image},
        // A substring test on one text: parts of an extension count, longer ones do not.
        {"trailing.", FileKind::image},
        {"x.jp", FileKind::image},           {"x.ti", FileKind::image},
        {"x.g", FileKind::image},            {"x.jpgx", FileKind::plain},
        {"x.pn g", FileKind::plain},         {"", FileKind::plain},
    };
    for (const auto& c : kCases) EXPECT_EQ(KindOfFile(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace tobrin::vf
