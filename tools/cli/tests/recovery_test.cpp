#include "recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tobrin::cli::test {
namespace {

namespace fs = std::filesystem;

// Writes every file at its full size and says how many of its bytes were unreadable.
class GappedSource final : public shell::FileSource {
  public:
    explicit GappedSource(std::uint64_t unreadable) : unreadable_(unreadable) {}
    bool Scan(const shell::LineHandler&) override { return true; }
    std::optional<std::uint64_t> Recover(std::uint32_t, const std::string& target) override {
        std::ofstream(target, std::ios::binary) << std::string(100, 'x');
        return unreadable_;
    }
    std::unique_ptr<shell::EngineBuffer> Read(std::uint32_t) override { return nullptr; }
    formats::PassedOver passed_over() const override { return {}; }
    shell::LineKind kind() const override { return shell::LineKind::kVolume; }
    std::string name() const override { return "C:"; }
    std::string source_disk() const override { return {}; }

  private:
    std::uint64_t unreadable_;
};

TEST(Recoverer, AFileWithUnreadableBytesIsIncomplete) {
    const fs::path dir = fs::temp_directory_path() / ("cli_recovery_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::uint64_t unreadable : {0u, 1u}) {
        GappedSource source(unreadable);
        Progress progress(false, "files recovered");
        Recoverer recoverer(source, RecoveryOptions{.target_dir = dir.string(), .quiet = true},
                            progress);
        ::testing::internal::CaptureStderr();
        recoverer.Take("a" + std::to_string(unreadable) + ".bin|C:\\|100|1/1/2020 0:0:0|" +
                       std::to_string(unreadable) + "|100%");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(recoverer.totals().recovered, unreadable == 0 ? 1u : 0u);
        EXPECT_EQ(recoverer.totals().incomplete, unreadable);
        EXPECT_EQ(recoverer.totals().failed, 0u);
        EXPECT_EQ(err.find("incomplete: 1 of its 100 bytes could not be read and are zeros") !=
                      std::string::npos,
                  unreadable == 1)
            << err;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tobrin::cli::test
