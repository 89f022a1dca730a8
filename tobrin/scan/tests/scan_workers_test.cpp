// The scan workers of both engines on real fixture disks.
#include "scan_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"

namespace tobrin::scan {
namespace {

void UseDisk(const std::string& image) {
    platform::DiskSource disk;
    disk.path = testing::fixture_path(image).string();
    ASSERT_TRUE(platform::use_disks({disk}).empty()) << image;
}

void RunToEnd(ScanWorker& worker) {
    worker.start();
    worker.Join();
}

// Reports that keep the sessions whose completion came.
ScanReports Recording(std::vector<std::shared_ptr<ScanSession>>& done) {
    return {[](auto, auto) {},
            [&done](std::shared_ptr<ScanSession> session) { done.push_back(std::move(session)); },
            {}};
}

TEST(PartitionIndexOfSelection, TakesTheSecondOfThreeWords) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"Harddisk0 Partition1 (D:\\)", 1},
        {"harddisk1 PARTITION256 (Unknow_Type)", 256},
        {"Harddisk0 Partition257 (C:\\)", std::nullopt},
        {"Harddisk0 Partition1", std::nullopt},
        {"Harddisk0", std::nullopt},
        {"", std::nullopt},
        {"Harddisk0 Disk1 (C:\\)", std::nullopt},
    };
    for (const auto& [selection, index] : cases) {
        EXPECT_EQ(PartitionIndexOfSelection(selection), index) << selection;
    }
}

// No index in the selection, or a partition that cannot be prepared: no scan, and
// the completion still comes, so the window shows its empty results.
TEST(Thread_Recovery_RAW_Scan, ScansThePartitionTheSelectionNamesAndCompletesAlways) {
    UseDisk("disk.img");
    const auto engine = shell::RawEngine::Start();
    ASSERT_NE(engine, nullptr);
    struct Case {
        const char* selection;
        bool scanned;
    };
    const std::vector<Case> cases = {
        {"Harddisk0 Partition1 (D:\\)", true},
        {"Harddisk0 Partition5 (Unknow_Type)", false},  // type 0: cannot be prepared
        {"Harddisk0", false},                           // a disk node: no index
        {"", false},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<ScanSession>> done;
        auto session = std::make_shared<ScanSession>(
            c.selection, ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
        Thread_Recovery_RAW_Scan worker(session, engine, Recording(done));
        RunToEnd(worker);
        ASSERT_EQ(done.size(), 1u) << c.selection;
        EXPECT_EQ(done[0], session);
        EXPECT_EQ(session->source() != nullptr, c.scanned) << c.selection;
        EXPECT_EQ(session->model().RecordsReceived() > 0, c.scanned) << c.selection;
        if (c.scanned) {
            EXPECT_EQ(session->source()->kind(), shell::LineKind::kRaw);
        }
    }
}

TEST(Thread_Recovery_DFR_Scan, AVolumeThatDoesNotOpenCompletesWithNothing) {
    UseDisk("disk.img");
    for (const char* volume : {"C:", "Q:"}) {
        std::vector<std::shared_ptr<ScanSession>> done;
        auto session = std::make_shared<ScanSession>(
            volume, ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
        Thread_Recovery_DFR_Scan worker(session, Recording(done));
        RunToEnd(worker);
        ASSERT_EQ(done.size(), 1u) << volume;
        const bool there = std::string(volume) == "C:";
        EXPECT_EQ(session->source() != nullptr, there) << volume;
        EXPECT_EQ(session->model().RecordsReceived() > 0, there) << volume;
    }
}

// The e-mail window's session keeps orphans' folder fields; the others rename them.
TEST(Thread_Recovery_DFR_Scan, TheSessionsOptionsDecideOrphanRenaming) {
    UseDisk("ntfs.img");
    for (const bool rename : {true, false}) {
        std::vector<std::shared_ptr<ScanSession>> done;
        auto session = std::make_shared<ScanSession>(
            "C:", ScanOptions{.rename_orphans = rename, .all_files = true, .extensions = {}});
        Thread_Recovery_DFR_Scan worker(session, Recording(done));
        RunToEnd(worker);
        const auto folders = session->model().Folders();
        const bool lost_files =
            std::find(folders.begin(), folders.end(), "LostFiles0") != folders.end();
        const bool null = std::find(folders.begin(), folders.end(), "NULL") != folders.end();
        EXPECT_EQ(lost_files, rename);
        EXPECT_EQ(null, !rename);
    }
}

}  // namespace
}  // namespace tobrin::scan
