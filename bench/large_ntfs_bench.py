#!/usr/bin/env python3
"""Times tobrin-cli against ntfsundelete on an NTFS volume above 3 GiB made by mkntfs.

The volume is a sparse 4200 MiB image (4 KiB clusters, so mkntfs puts the MFT at
cluster 4, far below where a blind search would look) filled through an ntfs-3g mount:
10,000 files in 200 folders, half of them deleted, three interleaved 1.6 MB files (an
attribute list each, one deleted) and a file with 81 hard links (its names in extension
records). Every tool runs once to warm the page cache, then the three run in turn for
ROUNDS rounds; the figure is the median of the per-round ratios to ntfsundelete, whole
processes with output to /dev/null.

    sudo python3 bench/large_ntfs_bench.py BUILD_DIR [ROUNDS]   (root: FUSE mount)
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def build_volume(image, mount):
    with open(image, "wb") as f:
        f.truncate(4200 << 20)
    subprocess.run(["mkntfs", "-F", "-Q", "-q", "-c", "4096", image], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["ntfs-3g", image, mount], check=True)
    try:
        rng = random.Random(7)
        files = []
        for d in range(100):
            os.makedirs(f"{mount}/dir{d:03d}/sub", exist_ok=True)
        for i in range(10000):
            path = f"{mount}/dir{i % 100:03d}/{'sub/' if i % 3 == 0 else ''}file number {i:05d}.dat"
            with open(path, "wb") as f:
                f.write(rng.randbytes(rng.randint(100, 20000)))
            files.append(path)
        parts = [open(f"{mount}/dir000/frag{j}.bin", "ab", buffering=0) for j in range(3)]
        for _ in range(400):
            for part in parts:
                part.write(rng.randbytes(4096))
        for part in parts:
            part.close()
        with open(f"{mount}/dir001/linked.bin", "wb") as f:
            f.write(rng.randbytes(50000))
        for k in range(80):
            os.link(f"{mount}/dir001/linked.bin", f"{mount}/dir002/a long hard link name {k:03d}.bin")
        for path in files[::2]:
            os.remove(path)
        os.remove(f"{mount}/dir000/frag1.bin")
    finally:
        subprocess.run(["umount", mount], check=True)


def seconds(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    cli = os.path.join(sys.argv[1], "bin", "tobrin-cli")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    with tempfile.TemporaryDirectory() as work:
        image, mount = os.path.join(work, "large-ntfs.img"), os.path.join(work, "mnt")
        os.mkdir(mount)
        build_volume(image, mount)
        tools = {
            "tobrin-cli scan": [cli, "--disk", image, "scan", "C:"],
            "tobrin-cli raw-scan": [cli, "--disk", image, "raw-scan", "0"],
            "ntfsundelete": ["ntfsundelete", image],
        }
        for name, command in tools.items():
            listed = subprocess.run(command, capture_output=True, text=True)
            print(f"{name}: {len(listed.stdout.splitlines())} lines")
        load = os.getloadavg()[0]
        times = {name: [] for name in tools}
        for _ in range(rounds):
            for name, command in tools.items():
                times[name].append(seconds(command))
        print(f"load average before the rounds: {load:.1f}; {rounds} rounds")
        for name, samples in times.items():
            ratios = [t / u for t, u in zip(samples, times["ntfsundelete"])]
            print(f"{name:22} median {1000 * statistics.median(samples):7.1f} ms   "
                  f"ratio to ntfsundelete {statistics.median(ratios):.2f}x")


if __name__ == "__main__":
    main()
