// FAT folders: every 32-byte entry of the input as a directory entry, and every run of
// long-name entries gathered and bound to the short entry after it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tobrin/formats/fat.h"

namespace fat = tobrin::formats::fat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tobrin::Bytes folder(data, size);
    // The position advances by one entry or by a whole run, so it only rises. A tail shorter than
    // one entry is never read.
    for (std::uint64_t at = 0; at + fat::dirent::kSize <= folder.size();) {
        const std::uint64_t run = fat::long_name_run_length(folder, at);
        // A run of 0 means no long-name run starts here, so the entry is exercised as a short
        // entry.
        if (run == 0) {
            const fat::DirEntry e(folder.subspan(at));
            (void)e.first_cluster(fat::Variant::fat16);
            (void)e.first_cluster(fat::Variant::fat32);
            (void)e.is_dot();
            (void)e.name_is_blank();
            (void)fat::short_name_checksum(e.bytes());
            at += fat::dirent::kSize;
            continue;
        }
        const std::uint64_t run_bytes = run * fat::dirent::kSize;
        // Comparing against size minus at avoids computing at + run_bytes. Since at + kSize <=
        // size holds, the subtraction cannot wrap.
        if (run_bytes > folder.size() - at) std::abort();
        const tobrin::Bytes entries = folder.subspan(at, run_bytes);
        std::u16string text;
        fat::append_long_name(entries, text);
        // Each entry gives at most kChars.size() characters, so a run of 2 allows at most twice
        // that.
        if (text.size() > run * fat::lfn::kChars.size()) std::abort();
        if (fat::until_nul(text).size() > text.size()) std::abort();
        at += run_bytes;
        // A run that ends the folder has no short entry after it to bind to.
        if (at + fat::dirent::kSize <= folder.size()) {
            (void)fat::long_name_binds(entries, fat::DirEntry(folder.subspan(at)));
        }
    }
    return 0;
}
