/*
 * Tests the simulated machine that the platform layer builds from disk images, together with the
 * helpers around it. use_disks turns a list of DiskSources into the global machine(): disks,
 * partitions found by walking MBR or GPT tables, drive letters, and a table problem for each disk.
 * DeviceHandle, drive_type and the letter queries read that state, so each test installs its own
 * disks first and then reads them back. The remaining tests cover bounded byte loads, code page
 * conversion, FILETIME and DOS/exFAT time conversion under changing TZ settings, output files and
 * their times, the folder opener seam, the desktop lookup, and whole-disk lookup through a sysfs
 * tree built under the temp directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>

#include "disk_builder.h"
#include "tobrin/formats/bytes.h"
#include "tobrin/platform/file_times.h"
#include "tobrin/platform/files.h"
#include "tobrin/platform/handle.h"
#include "tobrin/platform/machine.h"
#include "tobrin/platform/system.h"
#include "tobrin/platform/text.h"

namespace tobrin::platform {
namespace {

using testing::DiskBuilder;

DiskSource memory_disk(std::vector<std::uint8_t> bytes, std::uint32_t sector_size = 512) {
    DiskSource source;
    source.path = "memory";
    source.sector_size = sector_size;
    // The path "memory" stands for no file, so the device is given directly; the sector size
    // defaults to 512 as the builder does.
    source.device = std::make_shared<MemoryDevice>(std::move(bytes));
    return source;
}

// Primary NTFS, an extended partition with three logical drives, a primary FAT32
// after it and a primary of a type that gets no letter.
std::vector<std::uint8_t> mixed_disk() {
    DiskBuilder d(4096);
    d.entry(0, 0, 0x07, 64, 512).ntfs_boot(64, 512);
    d.entry(0, 1, 0x05, 1024, 2048);
    // Each EBR holds its logical drive relative to itself and a link to the next EBR relative to
    // the extended partition's start. Here 1024 + 16 = 1040, the next EBR is at 1024 + 512 = 1536,
    // and its drive is at 1552.
    d.entry(1024, 0, 0x0C, 16, 400).entry(1024, 1, 0x05, 512, 600);   // logical 1 at 1040
    d.entry(1536, 0, 0x06, 16, 400).entry(1536, 1, 0x05, 1024, 600);  // logical 2 at 1552
    // The last EBR has no link, which ends the chain; its drive is at 2048 + 16 = 2064.
    d.entry(2048, 0, 0x07, 16, 400);                                  // logical 3 at 2064
    d.entry(0, 2, 0x0C, 3200, 400);
    d.entry(0, 3, 0x87, 3700, 300);
    return d.bytes();
}

struct ExpectedVolume {
    char letter;
    std::uint32_t number;
    std::uint8_t type;
    std::uint64_t start_lba;
};

// Volumes are compared in order, and start is checked in bytes, assuming 512-byte sectors.
void expect_volumes(std::span<const ExpectedVolume> expected) {
    const Machine& m = machine();
    ASSERT_EQ(m.volumes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].letter);
        EXPECT_EQ(m.volumes[i].letter, expected[i].letter);
        EXPECT_EQ(m.volumes[i].partition_number, expected[i].number);
        EXPECT_EQ(m.volumes[i].type, expected[i].type);
        EXPECT_EQ(m.volumes[i].start, expected[i].start_lba * 512);
    }
}

TEST(Machine, LettersFollowThePartitionWalk) {
    // An empty error list means every disk source opened.
    ASSERT_TRUE(use_disks({memory_disk(mixed_disk())}).empty());
    const ExpectedVolume expected[] = {
        {'C', 1, 0x07, 64},   {'D', 2, 0x0C, 1040}, {'E', 3, 0x06, 1552},
        {'F', 4, 0x07, 2064}, {'G', 5, 0x0C, 3200},
    };
    expect_volumes(expected);
    const Machine& m = machine();
    // The walk also lists slots that get no letter, so six slots but five volumes. Logical drives
    // are numbered 2-4 before the later primary (5), and the 0x87 entry is number 6.
    const auto slots = walk_partition_table(*m.disks[0].device, 512);
    ASSERT_EQ(slots.size(), 6u);
    EXPECT_EQ(slots[5].type, 0x87);
    EXPECT_EQ(slots[5].number, 6u);
    // Bit 0 is A, so bits 2 to 6 set are the letters C through G.
    EXPECT_EQ(logical_drives(), 0b1111100u);
    EXPECT_EQ(drive_type("C:"), DriveType::fixed);
    // H is one past the last letter, so it has no root.
    EXPECT_EQ(drive_type("H:\\"), DriveType::no_root);
}

// MS reserved and EFI system get no letter; basic data partitions get one each, typed
// by their boot sector, else the backup (NTFS: last sector, FAT32: sector 6), else 7.
TEST(Machine, GptBasicDataPartitionsTakeTheirContentsType) {
    using testing::GptEntry;
    DiskBuilder d(8192);
    // GPT entries are numbered from 1 in array order, so the basic data partitions are numbers 3
    // to 7.
    d.gpt({{GptEntry::ms_reserved, 34, 99},
           {GptEntry::efi_system, 100, 199},
           {GptEntry::basic_data, 200, 999},
           {GptEntry::basic_data, 1000, 1999},
           {GptEntry::basic_data, 2000, 2999},
           {GptEntry::basic_data, 3000, 3499},
           {GptEntry::basic_data, 3500, 3999}});
    d.ntfs_boot(200, 800);
    // Sector 6 of the partition that starts at 1000 holds the only boot sector, a FAT32 one, so it
    // is read as the backup and gives type 12.
    d.fat_boot(1006, 70000, true);   // FAT32 backup only
    // 2999 is the last sector of the range 2000-2999, where an NTFS backup is looked for.
    d.ntfs_boot(2999, 1000);         // NTFS backup only
    d.fat_boot(3000, 5000, false);   // FAT16
    d.fat_boot(3506, 5000, false);   // a FAT16 sector at 6 is no FAT32 backup
    ASSERT_TRUE(use_disks({memory_disk(d.bytes())}).empty());
    const ExpectedVolume expected[] = {
        {'C', 3, 7, 200}, {'D', 4, 12, 1000}, {'E', 5, 7, 2000}, {'F', 6, 6, 3000}, {'G', 7, 7, 3500},
    };
    expect_volumes(expected);
    const Machine& m = machine();
    // The last partition spans sectors 3500 to 3999 inclusive, which is 500 sectors.
    EXPECT_EQ(m.volumes[4].length, 500u * 512);
    EXPECT_EQ(m.disks[0].table_problem, "");
}

TEST(Machine, DiskSaysWhyItShowsNoPartitions) {
    using testing::GptEntry;
    DiskBuilder gpt(1024);
    gpt.gpt({{GptEntry::basic_data, 100, 199}});
    auto damaged = gpt.bytes();
    // Sector 1 (the primary header) and the last sector (the backup header) are zeroed, so neither
    // GPT header is valid.
    std::fill_n(damaged.begin() + 512, 512, 0);
    std::fill_n(damaged.end() - 512, 512, 0);
    auto unreadable = std::make_shared<MemoryDevice>(gpt.bytes());
    // Every byte after sector 0 fails to read, so the protective MBR is seen but no header can be
    // read.
    unreadable->fail_reads(512, 1023 * 512);
    DiskSource unreadable_source = memory_disk({});
    unreadable_source.device = unreadable;
    std::vector<std::uint8_t> sun(4096);
    sun[508] = 0xDA;
    // These two bytes at 508-509 of an otherwise empty 4096-byte disk make that disk report its
    // own table problem instead of showing partitions.
    sun[509] = 0xBE;
    ASSERT_TRUE(use_disks({memory_disk(gpt.bytes()), memory_disk(damaged), unreadable_source,
                           memory_disk(sun), memory_disk(mixed_disk())})
                    .empty());
    const Machine& m = machine();
    const char* problems[] = {"", "GPT headers are damaged", "GPT headers cannot be read",
                              "Sun disk label is not read", ""};
    for (std::size_t i = 0; i < std::size(problems); ++i) {
        EXPECT_EQ(m.disks[i].table_problem, problems[i]) << i;
    }
    ASSERT_EQ(m.volumes.size(), 6u);  // one on the intact GPT disk, five on the MBR disk
    // The second volume belongs to disk index 4: disks without volumes keep their place in the
    // disk list.
    EXPECT_EQ(m.volumes[1].disk, 4u);
}

TEST(Machine, LettersContinueAcrossDisks) {
    ASSERT_TRUE(use_disks({memory_disk(mixed_disk()), memory_disk(mixed_disk())}).empty());
    const Machine& m = machine();
    ASSERT_EQ(m.volumes.size(), 10u);
    // The first volume of the second disk follows the first disk's G, and its partition number
    // starts again at 1.
    EXPECT_EQ(m.volumes[5].letter, 'H');
    EXPECT_EQ(m.volumes[5].disk, 1u);
    EXPECT_EQ(m.volumes[5].partition_number, 1u);
}

TEST(Machine, LoopingExtendedChainEnds) {
    DiskBuilder d(2048);
    d.entry(0, 0, 0x05, 100, 1000);
    // The link's start of 0 is relative to the extended partition at 100, so it points back to the
    // same EBR. The walk must stop after the one logical drive instead of looping.
    d.entry(100, 0, 0x07, 10, 50).entry(100, 1, 0x05, 0, 1000);  // links back to itself
    ASSERT_TRUE(use_disks({memory_disk(d.bytes())}).empty());
    EXPECT_EQ(machine().volumes.size(), 1u);
}

TEST(Machine, SuperfloppyIsOneRemovableVolume) {
    struct Case {
        bool fat32;
        std::uint32_t clusters;
        std::uint8_t type;
    };
    // FAT32 with 70000 clusters is expected as type 12 and FAT16 with 5000 clusters as type 6,
    // both from a boot sector at LBA 0 with no partition table.
    for (const Case c : {Case{true, 70000, 12}, Case{false, 5000, 6}}) {
        DiskBuilder d(80000);
        d.fat_boot(0, c.clusters, c.fat32);
        ASSERT_TRUE(use_disks({memory_disk(d.bytes())}).empty());
        const Machine& m = machine();
        ASSERT_EQ(m.volumes.size(), 1u);
        EXPECT_EQ(m.volumes[0].type, c.type);
        EXPECT_EQ(m.volumes[0].start, 0u);
        // The volume covers the whole disk of 80000 sectors, not the smaller total written in the
        // boot sector.
        EXPECT_EQ(m.volumes[0].length, 80000u * 512);
        EXPECT_TRUE(m.disks[0].removable);
        EXPECT_EQ(drive_type("C:\\"), DriveType::removable);
    }
}

TEST(Machine, DiskWithoutSignatureHasNoVolumes) {
    DiskBuilder d(64);
    d.entry(0, 0, 0x07, 1, 10);
    auto bytes = d.bytes();
    // Clearing the second signature byte that entry() wrote makes the table invalid. The disk is
    // still listed, but it has no volumes.
    bytes[511] = 0;
    ASSERT_TRUE(use_disks({memory_disk(bytes)}).empty());
    EXPECT_TRUE(machine().volumes.empty());
    EXPECT_EQ(machine().disks.size(), 1u);
}

TEST(Machine, MissingPathIsReportedAndLeftOut) {
    DiskSource missing;
    missing.path = "/nonexistent/disk.img";
    const auto errors = use_disks({missing, memory_disk(mixed_disk())});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, missing.path);
    // The error message names the path. The missing disk is left out of the machine and of the
    // disk count alike.
    EXPECT_NE(errors[0].message.find(missing.path), std::string::npos);
    EXPECT_EQ(machine().disks.size(), 1u);
    EXPECT_EQ(registry_disk_count(), 1u);
}

TEST(Machine, DiskArguments) {
    struct Case {
        const char* argument;
        bool valid;
        const char* path;
        std::uint32_t sector_size;
    };
    const Case cases[] = {
        {"disk.img", true, "disk.img", 512},   {"disk.img@4096", true, "disk.img", 4096},
        {"a@b.img@512", true, "a@b.img", 512}, {"disk.img@1000", false, "", 0},
        {"disk.img@", false, "", 0},           {"@4096", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string error;
        const auto source = parse_disk_argument(c.argument, error);
        ASSERT_EQ(source.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(source->path, c.path);
            EXPECT_EQ(source->sector_size, c.sector_size);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(Machine, FourKilobyteSectorImage) {
    const auto dir = std::filesystem::temp_directory_path() / "tobrin-platform-4k";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "fat32-4k.img").string();
    DiskBuilder d(20000, 4096);
    d.fat_boot(0, 70000, true);
    auto bytes = d.bytes();
    // fat_boot writes 512 bytes per sector at offset 11; 0x1000 little-endian is 4096, which
    // matches the image's sector size.
    bytes[11] = 0x00;  // bytes per sector 4096
    bytes[12] = 0x10;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::string error;
    // The image goes through a real file and parse_disk_argument with "@4096", not through a
    // memory disk.
    ASSERT_TRUE(use_disks({*parse_disk_argument(path + "@4096", error)}).empty());
    EXPECT_EQ(bytes_per_sector("C:\\"), 4096u);
    const auto volume = DeviceHandle::open("\\\\.\\C:");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->geometry().bytes_per_sector, 4096u);
    std::filesystem::remove_all(dir);
}

TEST(DeviceHandle, VolumeReadsStartAtItsPartition) {
    ASSERT_TRUE(use_disks({memory_disk(mixed_disk())}).empty());
    // Drive letters match in either case: "c:" opens the volume that is listed as C.
    const auto volume = DeviceHandle::open("\\\\.\\c:");
    ASSERT_TRUE(volume);
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(volume->read_at(0, sector).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector.data()) + 3, 4), "NTFS");
    EXPECT_EQ(volume->size(), 512u * 512);
    const auto info = volume->partition_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->number, 1u);
    EXPECT_EQ(volume->disk_number(), 0u);
    // A read that runs past the partition is short, never into the next one.
    EXPECT_EQ(volume->read_at(512u * 511, std::span(sector).first(512)).status, ReadStatus::ok);
    std::vector<std::uint8_t> two(1024);
    EXPECT_EQ(volume->read_at(512u * 511, two).status, ReadStatus::short_read);

    // These are rejected: a disk index that is not installed, a letter with no volume, names
    // without the "\\.\" prefix, a trailing backslash, and an empty name.
    for (const char* name : {"\\\\.\\PhysicalDrive1", "\\\\.\\Q:", "C:", "\\\\.\\C:\\", ""}) {
        EXPECT_FALSE(DeviceHandle::open(name)) << name;
    }
    const auto disk = DeviceHandle::open("\\\\.\\PhysicalDrive0");
    ASSERT_TRUE(disk);
    EXPECT_FALSE(disk->partition_info());
    EXPECT_EQ(disk->disk_size(), 4096u * 512);
}

TEST(MemoryDevice, FailedRangesFailReads) {
    MemoryDevice device(std::vector<std::uint8_t>(4096, 7));
    device.fail_reads(1024, 512);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_TRUE(device.read_at(512, buffer).ok());
    EXPECT_EQ(device.read_at(1024, buffer).status, ReadStatus::failed);
    // A read of 900-1411 overlaps the failed range 1024-1535 and fails as a whole.
    EXPECT_EQ(device.read_at(900, buffer).status, ReadStatus::failed);
    // A read that starts past the 4096-byte end is short rather than failed.
    EXPECT_EQ(device.read_at(8192, buffer).status, ReadStatus::short_read);
}

// A scan told to stop makes the reads of its own thread fail; other threads read on.
TEST(ReadsStopWhenCleared, ReadsOfTheThreadFailOnceTheFlagIsCleared) {
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "reads_stop_when_cleared.img";
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    std::string error;
    const auto device = open_file_device(path.string(), error);
    ASSERT_TRUE(device) << error;
    std::vector<std::uint8_t> buffer(512);
    std::atomic<std::int32_t> keep_going{1};
    {
        // The scope binds the flag to this thread: once the flag is 0 its reads fail, another
        // thread reads normally, and reads work again after the scope ends.
        const ReadsStopWhenCleared scope(keep_going);
        EXPECT_TRUE(device->read_at(0, buffer).ok());
        keep_going.store(0);
        EXPECT_EQ(device->read_at(512, buffer).status, ReadStatus::failed);
        std::thread other([&] { EXPECT_TRUE(device->read_at(512, buffer).ok()); });
        other.join();
    }
    EXPECT_TRUE(device->read_at(512, buffer).ok());  // the scope has ended
}

TEST(Bytes, ReadsAreBounded) {
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x80};
    EXPECT_EQ(load_le<std::uint16_t>(data, 0), 0x0201);
    EXPECT_EQ(load_le<std::uint32_t>(data, 0), 0x80030201u);
    // A load that does not fit returns 0, including an offset near 2^64 where offset plus width
    // would overflow.
    EXPECT_EQ(load_le<std::uint32_t>(data, 1), 0u);  // one byte past the end
    EXPECT_EQ(load_le<std::uint16_t>(data, ~std::uint64_t{0}), 0);
    // A zero-length range at the very end fits; the same range one byte further does not, and a
    // length of ~0 does not fit either.
    EXPECT_TRUE(fits(data, 4, 0));
    EXPECT_FALSE(fits(data, 5, 0));
    EXPECT_FALSE(fits(data, 1, ~std::uint64_t{0}));
    // Bytes 0x03, 0x80 make 0x8003; read as signed, its top bit makes it negative.
    EXPECT_EQ(load_le_varint(data, 2, 2, true), static_cast<std::int16_t>(0x8003));
    EXPECT_EQ(load_le_varint(data, 2, 2, false), 0x8003);
}

TEST(Text, Utf16ToAnsi) {
    set_ansi_code_page(AnsiCodePage::utf8);
    EXPECT_EQ(utf16_to_ansi(u"r\u00e9sum\u00e9 \u65e5\u672c.doc"),
              "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.doc");
    EXPECT_EQ(utf16_to_ansi(u"\U0001F600"), "\xf0\x9f\x98\x80");
    // A lone high surrogate cannot be converted and becomes '?', like characters that are missing
    // from the code page below.
    EXPECT_EQ(utf16_to_ansi(std::u16string(1, char16_t{0xD800}) + u"a"), "?a");
    EXPECT_EQ(ansi_to_utf16("C:\\r\xc3\xa9"), u"C:\\r\u00e9");
    set_ansi_code_page(AnsiCodePage::windows1252);
    // With code page 1252, the CJK character has no byte and becomes '?', while the euro sign maps
    // to 0x80.
    EXPECT_EQ(utf16_to_ansi(u"r\u00e9sum\u00e9 \u65e5\u20ac"), "r\xe9sum\xe9 ?\x80");
    set_ansi_code_page(AnsiCodePage::utf8);
}

TEST(Text, OemShortNames) {
    set_ansi_code_page(AnsiCodePage::utf8);
    EXPECT_EQ(oem_to_ansi("R\x82SUM\x82.DOC"), "R\xc3\xa9SUM\xc3\xa9.DOC");
    EXPECT_EQ(oem_to_ansi("\x9A"
                          "BER"),
              "\xc3\x9c"
              "BER");
}

TEST(Time, LineTimes) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2009-07-04 14:05:09 UTC
    const std::uint64_t filetime = (1246716309ull + 11644473600ull) * 10000000ull;
    const auto t = filetime_to_local(filetime);
    ASSERT_TRUE(t);
    // Fields are not zero-padded, and the format is month/day/year.
    EXPECT_EQ(format_line_time(*t), "7/4/2009 14:5:9");
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // The same moment in summer is UTC+2 under the CET/CEST rule.
    EXPECT_EQ(format_line_time(*filetime_to_local(filetime)), "7/4/2009 16:5:9");
    // Either side of the change to summer time (2009-03-29 01:00 UTC), and before 1970.
    const auto at = [](std::int64_t unix_seconds) {
        return format_line_time(*filetime_to_local(
            static_cast<std::uint64_t>(unix_seconds + 11644473600ll) * 10000000ull));
    };
    // One second before 01:00 UTC the clock shows 1:59:59 CET; the next second shows 3:00:00 CEST.
    EXPECT_EQ(at(1238288399), "3/29/2009 1:59:59");
    EXPECT_EQ(at(1238288400), "3/29/2009 3:0:0");
    EXPECT_EQ(at(1238288399), "3/29/2009 1:59:59");
    // One year and one second before 1970 in UTC is 1968-12-31 23:59:59, which is 0:59:59 on 1
    // January 1969 in CET.
    EXPECT_EQ(at(-86400 * 365 - 1), "1/1/1969 0:59:59");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Hour 13, minute 7, two-second count 21 on 3 April 2008.
    const std::uint16_t time = (13 << 11) | (7 << 5) | 21;
    // The year is stored as an offset from 1980 (28 gives 2008), and seconds are stored halved, so
    // 21 becomes 42.
    const std::uint16_t date = (28 << 9) | (4 << 5) | 3;
    EXPECT_EQ(format_line_time(dos_date_time(date, time)), "4/3/2008 13:7:42");
}

TEST(Time, FatStampsAsLocalTimes) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    const auto unix_time = [](std::uint16_t date, std::uint16_t time) -> std::int64_t {
        const std::uint64_t filetime = dos_to_filetime(date, time);
        // A FILETIME of 0 means the stamp names no moment, and the lambda maps it to -1.
        return filetime == 0 ? -1 : static_cast<std::int64_t>(filetime / 10000000) - 11644473600;
    };
    const auto date = [](int year, int month, int day) {
        return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
    };
    const auto time = [](int hour, int minute, int second) {
        return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
    };
    struct Case {
        const char* what;
        std::uint16_t date, time;
        std::int64_t expected;  // -1: no moment
    };
    const Case cases[] = {
        {"summer time", date(2009, 7, 4), time(13, 7, 42), 1246705662},
        {"winter time", date(2010, 1, 1), 0, 1262300400},
        {"29 February of a leap year", date(2000, 2, 29), 0, 951778800},
        {"29 February of another year", date(2001, 2, 29), 0, -1},
        {"month 0", date(2001, 0, 1), 0, -1},
        {"month 13", date(2001, 13, 1), 0, -1},
        {"day 0", date(2001, 1, 0), 0, -1},
        {"23:59:58", date(2001, 1, 1), time(23, 59, 58), 978389998},
        {"hour 24", date(2001, 1, 1), time(24, 0, 0), -1},
        {"minute 60", date(2001, 1, 1), time(0, 60, 0), -1},
        {"second 60", date(2001, 1, 1), time(0, 0, 60), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(unix_time(c.date, c.time), c.expected) << c.what;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// An exFAT stamp with a UTC offset names one moment in any zone; one without is the
// platform's local time, as a FAT stamp is. The 10 ms increment is kept.
TEST(Time, ExfatStampsWithAndWithoutTheirOffset) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    tobrin::formats::exfat::Timestamp stamp;
    stamp.year = 2009;
    stamp.month = 7;
    stamp.day = 4;
    stamp.hour = 13;
    stamp.minute = 7;
    stamp.second = 43;
    stamp.millisecond = 250;
    constexpr std::uint64_t kTicks = 10000000;
    const auto filetime = [](std::int64_t unix_seconds, std::uint64_t ms) {
        return static_cast<std::uint64_t>(unix_seconds + 11644473600ll) * kTicks + ms * 10000;
    };
    // With no offset the stamp is local time: 13:07:43 CEST is 11:07:43 UTC. The 250 ms are kept
    // as 2500000 ticks.
    EXPECT_EQ(exfat_to_filetime(stamp), filetime(1246705663, 250));  // 13:07:43 CEST
    stamp.utc_offset_minutes = 330;                                  // +5:30
    // 1246712863 is 13:07:43 read as UTC, and an offset of +5:30 moves the moment 330 minutes
    // earlier.
    EXPECT_EQ(exfat_to_filetime(stamp), filetime(1246712863 - 330 * 60, 250));
    stamp.utc_offset_minutes = -210;  // -3:30
    EXPECT_EQ(exfat_to_filetime(stamp), filetime(1246712863 + 210 * 60, 250));
    // A missing stamp converts to 0, the same "no moment" value that dos_to_filetime uses.
    EXPECT_EQ(exfat_to_filetime(std::nullopt), 0u);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(Files, RecordedTimesAreSetAndMissingOnesKept) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tobrin-platform-times-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    auto out = OutputFile::create_new(path.string());
    ASSERT_TRUE(out);
    // The extra 5 ticks are 500 ns, which checks that sub-second precision reaches the file.
    const std::uint64_t stamp = (1246716309ull + 11644473600ull) * 10000000ull + 5;
    // No access time kept: the file's own stays; 500 ns survive as nanoseconds.
    EXPECT_TRUE(out->set_times({stamp, 0}));
    out.reset();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1246716309);
    EXPECT_EQ(info.st_mtim.tv_nsec, 500);
    EXPECT_GE(info.st_atime, ::time(nullptr) - 60);
    // Past the largest FILETIME the system converts: kept too.
    EXPECT_TRUE(set_recorded_times(path.string(), {0x8000000000000000ull, stamp}));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1246716309);
    EXPECT_EQ(info.st_atim.tv_sec, 1246716309);
    std::filesystem::remove(path);
}

TEST(Files, CreateNewNeverReplaces) {
    const auto dir = std::filesystem::temp_directory_path() / "tobrin-platform-files";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "1_a.txt").string();
    {
        auto file = OutputFile::create_new(path);
        ASSERT_TRUE(file);
        const std::uint8_t data[] = {'h', 'i'};
        EXPECT_TRUE(file->write(data));
    }
    // create_new fails when the file exists and leaves its 2 bytes as they were; it also fails
    // when the parent folder is missing.
    EXPECT_FALSE(OutputFile::create_new(path));
    EXPECT_EQ(std::filesystem::file_size(path), 2u);
    EXPECT_FALSE(OutputFile::create_new((dir / "missing" / "x").string()));
    std::filesystem::remove_all(dir);
}

TEST(Shell, FolderOpenerSeamAndDesktop) {
    std::string opened;
    // An installed opener receives the folder instead of a file browser being launched; nullptr
    // removes it again.
    set_folder_opener([&](const std::string& folder) { opened = folder; });
    open_in_file_browser("/tmp/recovered");
    EXPECT_EQ(opened, "/tmp/recovered");
    set_folder_opener(nullptr);

    const auto home = std::filesystem::temp_directory_path() / "tobrin-home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "Schreibtisch");
    // $HOME in user-dirs.dirs is expanded against the HOME set below. XDG_CONFIG_HOME is unset so
    // that HOME/.config is the folder that is read.
    std::ofstream(home / ".config" / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(desktop_directory(), (home / "Schreibtisch").string());
    std::filesystem::remove(home / ".config" / "user-dirs.dirs");
    // Without the config file and without a Desktop folder, no desktop is found. Once Desktop
    // exists, it is used.
    EXPECT_EQ(desktop_directory(), "");
    std::filesystem::create_directories(home / "Desktop");
    EXPECT_EQ(desktop_directory(), (home / "Desktop").string());
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tobrin::platform

namespace tobrin::platform {
namespace {

// A sysfs tree of our own: /sys/dev/block/MAJ:MIN links to a partition's folder
// inside its disk's folder, or to a whole disk's folder.
class FakeSysfs {
  public:
    FakeSysfs() : root_(std::filesystem::temp_directory_path() / "tobrin-platform-sysfs") {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "dev" / "block");
    }
    ~FakeSysfs() { std::filesystem::remove_all(root_); }
    // `folder` is "disk" or "disk/partition".
    void link(dev_t device, const std::string& folder, bool partition) {
        const auto target = root_ / "devices" / "block" / folder;
        std::filesystem::create_directories(target);
        // The "partition" file marks a folder as a partition, so the whole disk is the folder that
        // holds it.
        if (partition) std::ofstream(target / "partition") << "1\n";
        std::filesystem::create_directory_symlink(
            target, root_ / "dev" / "block" /
                        (std::to_string(major(device)) + ":" + std::to_string(minor(device))));
    }
    std::string root() const { return root_.string(); }

  private:
    std::filesystem::path root_;
};

TEST(Files, WholeDiskOfADirectoryAndOfADevice) {
    const auto dir = std::filesystem::temp_directory_path();
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    {
        FakeSysfs sysfs;
        // With no link for the directory's device, no disk is found.
        EXPECT_EQ(whole_disk_holding(dir.string(), sysfs.root()), "");  // no sysfs entry
        sysfs.link(info.st_dev, "vdz/vdz2", true);
        // The directory's device links to the partition folder vdz/vdz2, so the whole disk
        // reported is vdz.
        EXPECT_EQ(whole_disk_holding(dir.string(), sysfs.root()), "vdz");
    }
    {
        FakeSysfs sysfs;
        sysfs.link(info.st_dev, "vdy", false);
        EXPECT_EQ(whole_disk_holding(dir.string(), sysfs.root()), "vdy");
        EXPECT_EQ(whole_disk_holding((dir / "no-such-folder").string(), sysfs.root()), "");
        // An image is a file, never a disk of its own.
        const auto image = dir / "tobrin-platform-image.img";
        std::ofstream(image) << "not a device";
        // A regular file is not a block device, so it has no whole disk even though a sysfs tree
        // exists.
        EXPECT_EQ(whole_disk_of_device(image.string(), sysfs.root()), "");
        std::filesystem::remove(image);
    }
    for (const char* device : {"/dev/vda", "/dev/sda", "/dev/loop0"}) {
        // Only the first block device that exists here is checked. Its st_rdev, not st_dev, names
        // the device itself.
        if (::stat(device, &info) != 0 || !S_ISBLK(info.st_mode)) continue;
        FakeSysfs sysfs;
        sysfs.link(info.st_rdev, "vdx", false);
        EXPECT_EQ(whole_disk_of_device(device, sysfs.root()), "vdx") << device;
        break;
    }
}

}  // namespace
}  // namespace tobrin::platform
