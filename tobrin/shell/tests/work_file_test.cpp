/*
 * Tests of the preview work-file helpers on Linux. Each test works in its own temporary directory,
 * named after the test, where the work file is ViewFile.tmp. The tests check that files are sized,
 * written and zeroed in place, and that an exclusive flock held elsewhere reads as in use. They
 * check that the preview directory is made private under the XDG cache, and that WorkFile renames
 * always leave exactly one file in its directory.
 */
#include "work_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tobrin::shell {
namespace {

namespace fs = std::filesystem;

class PreviewWorkFile : public ::testing::Test {
  protected:
    // Naming the directory after the test keeps tests apart, and the remove_all clears whatever an
    // earlier run left behind.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tobrin-work-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "ViewFile.tmp").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<char> Contents() const {
        std::ifstream file(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    std::string path_;
};

std::vector<std::byte> Bytes(std::string_view text) {
    std::vector<std::byte> bytes;
    for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

// The 46-character old text shrinks to 16 zero bytes; the second call grows the file to 10 MiB (10
// × 1048576).
TEST_F(PreviewWorkFile, CreateTruncatesAndExtendsWithZeros) {
    std::ofstream(path_) << "old contents that are longer than the new size";
    ASSERT_TRUE(CreateSizedFile(path_, 16));
    EXPECT_EQ(Contents(), std::vector<char>(16, '\0'));
    ASSERT_TRUE(CreateSizedFile(path_, 10'485'760));
    EXPECT_EQ(fs::file_size(path_), 10'485'760u);
}

// At most the given size is copied from the data: "abc" fills 3 of 8 bytes, and only "0123" of ten
// bytes is written with size 4. That smaller size still leaves the file at 8 bytes, while size 12
// grows it to 12.
TEST_F(PreviewWorkFile, WriteCopiesAtMostTheFileSize) {
    ASSERT_TRUE(CreateSizedFile(path_, 8));
    ASSERT_TRUE(WriteFileContents(path_, 8, Bytes("abc")));
    EXPECT_EQ(Contents(), (std::vector<char>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    ASSERT_TRUE(WriteFileContents(path_, 4, Bytes("0123456789")));
    EXPECT_EQ(Contents(), (std::vector<char>{'0', '1', '2', '3', 0, 0, 0, 0}));
    ASSERT_TRUE(WriteFileContents(path_, 12, Bytes("")));
    EXPECT_EQ(fs::file_size(path_), 12u);
}

// The first n bytes are cleared and the rest kept; n past the end grows the file, here to 10 zero
// bytes.
TEST_F(PreviewWorkFile, ZeroClearsTheFirstBytes) {
    std::ofstream(path_) << "abcdefgh";
    ASSERT_TRUE(ZeroFileContents(path_, 4));
    EXPECT_EQ(Contents(), (std::vector<char>{0, 0, 0, 0, 'e', 'f', 'g', 'h'}));
    ASSERT_TRUE(ZeroFileContents(path_, 10));
    EXPECT_EQ(Contents(), std::vector<char>(10, '\0'));
}

// Zero and Write never create the file, and Create fails when the parent folder is missing.
TEST_F(PreviewWorkFile, HelpersNeedAnExistingFile) {
    EXPECT_FALSE(ZeroFileContents(path_, 4));
    EXPECT_FALSE(WriteFileContents(path_, 4, Bytes("abcd")));
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(CreateSizedFile((dir_ / "no/such/dir").string(), 4));
}

// A missing file and an unlocked file are both not in use. An exclusive flock held through another
// descriptor makes it in use and makes writes fail until that descriptor is closed.
TEST_F(PreviewWorkFile, InUseWhileAnotherHolderLocksIt) {
    EXPECT_FALSE(IsFileInUse(path_));
    ASSERT_TRUE(CreateSizedFile(path_, 64));
    EXPECT_FALSE(IsFileInUse(path_));
    const int holder = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_TRUE(IsFileInUse(path_));
    EXPECT_FALSE(WriteFileContents(path_, 64, Bytes("x")));
    ::close(holder);
    EXPECT_FALSE(IsFileInUse(path_));
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
  public:
    // A null value unsets the variable. An empty old_ means the variable was unset before, so the
    // destructor unsets it again. name_ is kept as a pointer, so the name must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Returns the permission bits with setuid, setgid and sticky; a failed stat is reported as a test
// failure.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// An absolute XDG_CACHE_HOME gives <cache>/tobrin/preview, with both created folders at 0700, and
// a second call returns the same path. A relative one falls back to $HOME/.cache. A regular file
// in the way gives "" and an error naming file/tobrin.
TEST_F(PreviewWorkFile, PreviewDirectoryIsPrivateAndUnderTheCache) {
    {
        const ScopedEnv cache("XDG_CACHE_HOME", (dir_ / "cache").c_str());
        std::string error;
        EXPECT_EQ(PreviewDirectory(error), (dir_ / "cache/tobrin/preview").string());
        EXPECT_EQ(ModeOf(dir_ / "cache/tobrin"), 0700u);
        EXPECT_EQ(ModeOf(dir_ / "cache/tobrin/preview"), 0700u);
        EXPECT_EQ(PreviewDirectory(error), (dir_ / "cache/tobrin/preview").string());  // reused
    }
    {
        // A relative XDG_CACHE_HOME is ignored, as the base directory rules say.
        const ScopedEnv cache("XDG_CACHE_HOME", "relative");
        const ScopedEnv home("HOME", dir_.c_str());
        std::string error;
        EXPECT_EQ(PreviewDirectory(error), (dir_ / ".cache/tobrin/preview").string());
        EXPECT_EQ(ModeOf(dir_ / ".cache"), 0700u);
    }
    {
        const ScopedEnv cache("XDG_CACHE_HOME", (dir_ / "file").c_str());
        std::ofstream(dir_ / "file") << "in the way";
        std::string error;
        EXPECT_EQ(PreviewDirectory(error), "");
        EXPECT_NE(error.find("file/tobrin"), std::string::npos) << error;
    }
}

// Each rename leaves exactly one 16-byte entry in the directory. Slashes become underscores, and a
// bare ".." becomes "_..", so no name points outside.
TEST_F(PreviewWorkFile, RenamesKeepOneFileInsideItsDirectory) {
    ASSERT_TRUE(CreateSizedFile(path_, 16));
    WorkFile work(dir_.string());
    EXPECT_EQ(work.current_path(), path_);
    const struct {
        std::string_view name;
        std::string_view expected;
    } kCases[] = {
        {kTextWorkFileName, "ViewFile.txt"},
        {"photo.JPG", "photo.JPG"},
        {"tobrin", "tobrin"},
        {"libvolscan.so", "libvolscan.so"},
        {"../x", ".._x"},
        {"..", "_.."},
        {"a/../../b", "a_.._.._b"},
        {kWorkFileName, "ViewFile.tmp"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name));
        ASSERT_TRUE(work.RenameTo(c.name));
        EXPECT_EQ(work.current_name(), c.expected);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{std::string(c.expected)});
        EXPECT_EQ(fs::file_size(work.current_path()), 16u);
    }
    // On a case-sensitive file system this differs from ViewFile.tmp, so RestoreBaseName has a
    // real rename to do.
    ASSERT_TRUE(work.RenameTo("viewfile.TMP"));  // another name on Linux: it is renamed back
    ASSERT_TRUE(work.RestoreBaseName());
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(dir_ / "viewfile.TMP"));
}

// Renaming with no work file fails and keeps the base name. When the renamed file is removed
// behind WorkFile's back, RestoreBaseName fails and keeps "photo.png". Reset sets the name back to
// kWorkFileName.
TEST_F(PreviewWorkFile, AFailedRenameKeepsTheNameItHas) {
    WorkFile work(dir_.string());
    EXPECT_FALSE(work.RenameTo("photo.png"));  // no work file yet
    EXPECT_EQ(work.current_name(), kWorkFileName);
    ASSERT_TRUE(CreateSizedFile(path_, 16));
    ASSERT_TRUE(work.RenameTo("photo.png"));
    fs::remove(dir_ / "photo.png");
    EXPECT_FALSE(work.RestoreBaseName());
    EXPECT_EQ(work.current_name(), "photo.png");
    work.Reset();
    EXPECT_EQ(work.current_name(), kWorkFileName);
}

}  // namespace
}  // namespace tobrin::shell
