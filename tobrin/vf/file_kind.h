// Which view a previewed file opens in, decided from its name alone.
#pragma once

#include <string_view>

namespace tobrin::vf {

enum class FileKind {
    document,  // .pdf, .doc, .docx: opens as text
    image,     // opens as a picture; the only kind the Image button shows
    plain,     // anything else: opens as text
};

// The extension is the name from its last "." on, lower-cased (ASCII); a picture is
// one whose extension occurs anywhere in ".jpg|.png|.tif|.gif|.jpeg|.bmp|.ico|.jp2|.jpeg",
// so ".jp" counts and ".jpgx" does not.
FileKind KindOfFile(std::string_view name);

}  // namespace tobrin::vf
