// The desktop program's line benchmark input, shared by the benchmarks that take
// a scan's lines in and those that walk them afterwards.
#pragma once

#include <string>
#include <vector>

namespace tobrin::bench {

inline constexpr int kFoundLines = 1'000'000;
inline constexpr int kFoundFolders = 100'000;

// 1,000,000 found-file lines named IMG_<i>.jpg over 100,000 folders reached in
// scattered order, every tenth folder spelled in upper case, one line in fifty
// an orphan. Built once.
inline const std::vector<std::string>& FoundLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> made;
        made.reserve(kFoundLines);
        for (int i = 0; i < kFoundLines; ++i) {
            const int f = static_cast<int>((static_cast<long long>(i) * 7919) % kFoundFolders);
            std::string folder = "C:\\Data\\Group" + std::to_string(f / 1000) + "\\Folder" +
                                 std::to_string(f) + "\\";
            if (i % 10 == 0)
                folder = "C:\\DATA\\GROUP" + std::to_string(f / 1000) + "\\FOLDER" +
                         std::to_string(f) + "\\";
            if (i % 50 == 0) folder = "NULL";
            made.push_back("IMG_" + std::to_string(i) + ".jpg|" + folder + "|" +
                           std::to_string(1000 + i * 37 % 5'000'000) + "|3/14/2021 9:26:53|" +
                           std::to_string(i) + "|" + std::to_string(i % 101) + "%");
        }
        return made;
    }();
    return lines;
}

}  // namespace tobrin::bench
