#!/usr/bin/env python3
"""Writes the seed corpora from the real-image fixtures, trimmed small, plus
hand-made corruptions of them.

Usage: make_seeds.py FIXTURE_DIR [OUT_DIR]   (OUT_DIR defaults to fuzz/corpus)

Volume seeds keep what the engines read first: NTFS images up to the end of the
MFT; FAT32 images with one FAT cut down to the clusters in use and the data area
moved up behind it; FAT16 images up to the last cluster in use; exFAT images cut
to their first clusters, the FAT moved up behind the boot regions. Disk seeds keep
the partition tables and each partition's first sector, with every sector number
divided by 2048, so a 168 MiB disk becomes 84 KiB.
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import build_fixtures  # noqa: E402  the fixtures' own exFAT reader and checksums

SECTOR = 512
SCALE = 2048


def read(path, offset=0, length=None):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read() if length is None else f.read(length)


def ntfs_prefix(image):
    boot = read(image, 0, SECTOR)
    bps, spc = struct.unpack_from("<HB", boot, 11)
    mft = struct.unpack_from("<Q", boot, 48)[0] * bps * spc
    record0 = read(image, mft, 1024)
    at = struct.unpack_from("<H", record0, 0x14)[0]
    size = 64 * 1024
    while at + 8 <= len(record0):
        kind, length = struct.unpack_from("<II", record0, at)
        if kind == 0xFFFFFFFF or length == 0:
            break
        if kind == 0x80:  # $DATA of $MFT: its allocated size
            size = struct.unpack_from("<Q", record0, at + 0x28)[0]
        at += length
    return bytearray(read(image, 0, mft + size))


def fat_geometry(boot):
    bps, spc, reserved, fats, root_entries = struct.unpack_from("<HBHBH", boot, 11)
    fat16_size = struct.unpack_from("<H", boot, 22)[0]
    fat_size = fat16_size or struct.unpack_from("<I", boot, 36)[0]
    return bps, spc, reserved, fats, root_entries, fat_size, 2 if fat16_size else 4


def last_used_cluster(fat, width):
    fmt = "<H" if width == 2 else "<I"
    used = [i for i in range(len(fat) // width) if struct.unpack_from(fmt, fat, i * width)[0]]
    return max(used) if used else 2


def fat_compact(image):
    boot = read(image, 0, SECTOR)
    bps, spc, reserved, fats, root_entries, fat_size, width = fat_geometry(boot)
    fat = read(image, reserved * bps, fat_size * bps)
    clusters = last_used_cluster(fat, width) + 1
    root_bytes = root_entries * 32
    data_start = (reserved + fats * fat_size) * bps + root_bytes
    data = read(image, data_start, (clusters - 2) * spc * bps)
    if width == 2:  # FAT16: the prefix is small already
        return bytearray(read(image, 0, data_start) + data)
    kept_fat_sectors = -(-clusters * width // bps)
    out = bytearray(read(image, 0, reserved * bps))
    out[16] = 1
    struct.pack_into("<I", out, 36, kept_fat_sectors)
    out += fat[: kept_fat_sectors * bps] + data
    return out


def exfat_compact(image, clusters):
    """The volume cut to its first `clusters` clusters: its boot regions with the FAT
    moved up behind them and the heap behind the FAT, checksums sealed again."""
    boot = read(image, 0, SECTOR)
    fat_offset, _, heap = struct.unpack_from("<III", boot, 80)
    sector, spc = 1 << boot[108], 1 << boot[109]
    fat_sectors = -(-(clusters + 2) * 4 // sector)
    new_heap = 24 + fat_sectors
    out = bytearray(read(image, 0, 24 * sector))
    for region in (0, 12):
        at = region * sector
        struct.pack_into("<QIIII", out, at + 72, new_heap + clusters * spc, 24, fat_sectors,
                         new_heap, clusters)
    build_fixtures.seal_exfat_boot_regions(out, sector)
    fat = bytearray(read(image, fat_offset * sector, fat_sectors * sector))
    fat[(clusters + 2) * 4:] = bytes(len(fat) - (clusters + 2) * 4)
    return out + fat + read(image, heap * sector, clusters * spc * sector)


def exfat_folder(image, path):
    """A folder's bytes, read along its chain or contiguously as its set says."""
    vol = build_fixtures.ExfatImage(image)
    if not path:
        return vol.read_clusters(vol.chain(vol.root))
    entry = next(e for e in vol.entries if "/".join(e.path) == path and e.is_dir)
    return vol.read_clusters(vol.clusters_of(entry))[:entry.size]


def scaled_disk(image):
    """The disk's tables and partition boot sectors at sector numbers / SCALE."""
    out = bytearray()

    def place(lba, sector):
        at = (lba // SCALE) * SECTOR
        if len(out) < at + SECTOR:
            out.extend(bytes(at + SECTOR - len(out)))
        out[at : at + SECTOR] = sector

    def table(lba, ebr_base=None):
        sector = bytearray(read(image, lba * SECTOR, SECTOR))
        entries = []
        for i in range(4):
            at = 446 + 16 * i
            kind = sector[at + 4]
            start, count = struct.unpack_from("<II", sector, at + 8)
            if kind:
                struct.pack_into("<II", sector, at + 8, start // SCALE, max(count // SCALE, 1))
                entries.append((kind, start, count))
        place(lba, sector)
        for kind, start, count in entries:
            if kind in (0x05, 0x0F):
                base = ebr_base if ebr_base is not None else start
                table(base + start if ebr_base is not None else start, base)
            else:
                place(lba + start, read(image, (lba + start) * SECTOR, SECTOR))

    table(0)
    return out


GPT_FIRST = 34  # scaled GPT partitions start behind the primary array


def seal_gpt_header(disk, lba, sector):
    at = lba * sector
    struct.pack_into("<I", disk, at + 16, 0)
    size = struct.unpack_from("<I", disk, at + 12)[0]
    struct.pack_into("<I", disk, at + 16, zlib.crc32(bytes(disk[at : at + size])))


def scaled_gpt(image, sector=SECTOR):
    """The GPT disk's protective MBR, headers and entry arrays, with every partition
    moved to GPT_FIRST + LBA / SCALE and its first sector (and, for NTFS, its last,
    the backup boot sector) copied along; CRCs computed again."""
    header = read(image, sector, 92)
    array_lba, count, size = struct.unpack_from("<QII", header, 72)
    array = bytearray(read(image, array_lba * sector, count * size))
    array_sectors = -(-count * size // sector)
    moves, last_used = [], GPT_FIRST
    for at in range(0, len(array), size):
        first, last = struct.unpack_from("<QQ", array, at + 32)
        if not any(array[at : at + 16]):
            continue
        new_first = GPT_FIRST + first // SCALE
        new_last = new_first + max((last + 1 - first) // SCALE, 2) - 1
        struct.pack_into("<QQ", array, at + 32, new_first, new_last)
        moves += [(first, new_first), (last, new_last)]
        last_used = max(last_used, new_last)
    sectors = last_used + 1 + array_sectors + 1
    disk = bytearray(sectors * sector)
    disk[:sector] = read(image, 0, sector)
    struct.pack_into("<I", disk, 446 + 12, min(sectors - 1, 0xFFFFFFFF))
    for old, new in moves:
        disk[new * sector : (new + 1) * sector] = read(image, old * sector, sector)
    crc = zlib.crc32(bytes(array))
    backup_array = sectors - 1 - array_sectors
    for lba, other, entries in [(1, sectors - 1, 2), (sectors - 1, 1, backup_array)]:
        disk[lba * sector : lba * sector + 92] = header
        struct.pack_into("<QQQQ", disk, lba * sector + 24, lba, other, GPT_FIRST, backup_array - 1)
        struct.pack_into("<Q", disk, lba * sector + 72, entries)
        struct.pack_into("<I", disk, lba * sector + 88, crc)
        seal_gpt_header(disk, lba, sector)
        disk[entries * sector : entries * sector + len(array)] = array
    return disk


def corrupt(data, at, new):
    copy = bytearray(data)
    copy[at : at + len(new)] = new
    return copy


def write(out_dir, harness, name, data):
    folder = os.path.join(out_dir, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    fixtures = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "corpus")
    fx = lambda name: os.path.join(fixtures, name)

    ntfs = ntfs_prefix(fx("ntfs.img"))
    reformat = ntfs_prefix(fx("raw-ntfs-reformat.vol.img"))
    write(out, "volscan_ntfs", "ntfs", ntfs)
    # MFT start cluster far past the device, and a record size field of 2^-1.
    write(out, "volscan_ntfs", "ntfs-mft-far", corrupt(ntfs, 48, struct.pack("<Q", 1 << 40)))
    write(out, "volscan_ntfs", "ntfs-record-size", corrupt(ntfs, 64, b"\xff"))

    fat32 = fat_compact(fx("fat32.img"))
    fat16 = fat_compact(fx("fat16.img"))
    write(out, "volscan_fat", "fat32", fat32)
    write(out, "volscan_fat", "fat16", fat16)
    write(out, "volscan_fat", "fat32-4k", fat_compact(fx("fat32-4k.img")))
    # Root folder cluster pointing at itself in the FAT, and far past the volume.
    bps, _, reserved, *_ = fat_geometry(fat32)
    root = struct.unpack_from("<I", fat32, 44)[0]
    write(out, "volscan_fat", "fat32-root-loop",
          corrupt(fat32, reserved * bps + 4 * root, struct.pack("<I", root)))
    write(out, "volscan_fat", "fat32-root-far", corrupt(fat32, 44, struct.pack("<I", 0x0FFFFFF0)))

    write(out, "rawscan_ntfs", "ntfs", ntfs)
    write(out, "rawscan_ntfs", "ntfs-noboot", corrupt(ntfs, 0, bytes(SECTOR)))
    write(out, "rawscan_ntfs", "reformat", reformat)
    # No boot sector in front, its backup at the end of the partition.
    write(out, "rawscan_ntfs", "ntfs-backup-boot", corrupt(ntfs, 0, bytes(SECTOR)) + ntfs[:SECTOR])

    write(out, "rawscan_fat32", "fat32", fat32)
    noboot = corrupt(corrupt(fat32, 0, bytes(SECTOR)), 6 * SECTOR, bytes(SECTOR))
    write(out, "rawscan_fat32", "fat32-noboot", noboot)
    write(out, "rawscan_fat32", "reformat", fat_compact(fx("raw-fat32-reformat.vol.img")))

    # FAT chains: a header (variant, start cluster, highest cluster, sector size as a
    # power of two) in front of the FAT of each volume, and a chain that loops.
    for name, image, variant in (("fat32", fat32, 2), ("fat16", fat16, 1)):
        bps, _, reserved, _, _, fat_size, width = fat_geometry(image)
        table = image[reserved * bps : (reserved + fat_size) * bps]
        header = struct.pack("<BIIH", variant, 2, len(table) // width - 1, bps.bit_length() - 1)
        write(out, "fat_chain", name, header + table)
        write(out, "fat_chain", name + "-loop",
              header + corrupt(table, 3 * width, struct.pack("<I" if width == 4 else "<H", 2)))

    # Folders with long names: the root folders of both volumes.
    bps, spc, reserved, fats, root_entries, fat_size, _ = fat_geometry(fat32)
    data_start = (reserved + fats * fat_size) * bps
    write(out, "fat_long_name", "fat32-root", fat32[data_start : data_start + spc * bps])
    bps, _, reserved, fats, root_entries, fat_size, _ = fat_geometry(fat16)
    root_start = (reserved + fats * fat_size) * bps
    write(out, "fat_long_name", "fat16-root", fat16[root_start : root_start + root_entries * 32])

    # exFAT: the first 64 clusters of the 4 KiB volume (boot regions, FAT, bitmap,
    # up-case table, the root folder and the first folders); the same with its boot
    # sector zeroed (the backup region serves), with the main region's checksum broken,
    # and with the root folder's chain looping.
    exfat = exfat_compact(fx("exfat.img"), 64)
    root = struct.unpack_from("<I", exfat, 96)[0]
    write(out, "exfat_boot_region", "exfat", exfat)
    write(out, "exfat_boot_region", "exfat-noboot", corrupt(exfat, 0, bytes(SECTOR)))
    write(out, "exfat_boot_region", "exfat-checksum", corrupt(exfat, SECTOR + 100, b"\x01"))
    write(out, "exfat_boot_region", "exfat-root-loop",
          corrupt(exfat, 24 * SECTOR + 4 * root, struct.pack("<I", root)))
    # Folders: the root (label, bitmap, up-case, live and deleted sets, the longest
    # names), a live folder of two clusters with deleted sets in both, and a deleted
    # folder's first cluster; the root again with one set's checksum broken.
    # The whole-volume walk: the same cut, one of 200 clusters (every folder the cut
    # reaches, deleted ones among them), the backup region serving, and the root loop.
    write(out, "volscan_exfat", "exfat", exfat)
    write(out, "volscan_exfat", "exfat-200", exfat_compact(fx("exfat.img"), 200))
    write(out, "volscan_exfat", "exfat-noboot", corrupt(exfat, 0, bytes(SECTOR)))
    write(out, "volscan_exfat", "exfat-root-loop",
          corrupt(exfat, 24 * SECTOR + 4 * root, struct.pack("<I", root)))
    folders = {name: exfat_folder(fx("exfat.img"), path)
               for name, path in (("root", ""), ("scans", "Scans"), ("camera-roll", "Camera Roll"))}
    folders["root-bad-checksum"] = corrupt(folders["root"], 3 * 32 + 2, b"\xff\xff")
    for name, data in folders.items():
        write(out, "exfat_entry_set", name, data)

    disk = scaled_disk(fx("disk.img"))
    write(out, "partitions", "disk", disk)
    # The first logical's EBR pointing its next entry back at itself.
    ebr = (struct.unpack_from("<I", disk, 446 + 16 + 8)[0]) * SECTOR
    write(out, "partitions", "ebr-loop", corrupt(disk, ebr + 446 + 16 + 8, struct.pack("<I", 0)))
    # A primary entry starting and ending past the disk.
    write(out, "partitions", "entry-past-end",
          corrupt(disk, 446 + 8, struct.pack("<II", 0xFFFFFFF0, 0xFFFFFFFF)))

    gpt = scaled_gpt(fx("gpt.img"))
    last = len(gpt) // SECTOR - 1
    hybrid = corrupt(gpt, 446, read(fx("gpt-hybrid.img"), 446, 32))
    struct.pack_into("<II", hybrid, 446 + 8, GPT_FIRST + 8192 // SCALE, 32)
    struct.pack_into("<II", hybrid, 446 + 16 + 8, 1, GPT_FIRST + 8192 // SCALE - 1)
    gpt_seeds = {
        "gpt": gpt,
        "gpt-noprimary": corrupt(gpt, SECTOR, bytes(SECTOR)),
        "gpt-badarrays": corrupt(corrupt(gpt, 2 * SECTOR + 56, b"\x20"),
                                 (last - 32) * SECTOR + 56, b"\x20"),
        "gpt-hybrid": hybrid,
        "gpt-4k": scaled_gpt(fx("gpt-4k.img"), 4096),
    }
    # Headers claiming every entry count and the largest entry size there is.
    huge = bytearray(gpt)
    for lba in (1, last):
        struct.pack_into("<II", huge, lba * SECTOR + 80, 0xFFFFFFFF, 0x80000000)
        seal_gpt_header(huge, lba, SECTOR)
    gpt_seeds["gpt-huge-array"] = huge
    for name, data in gpt_seeds.items():
        write(out, "partitions", name, data)
    for name in ["disk", "ebr-loop", "entry-past-end"] + list(gpt_seeds):
        write(out, "partition_walk", name, read(os.path.join(out, "partitions", name)))


if __name__ == "__main__":
    main()
