// What a drive letter stands for, in terms a Linux user knows: the device or
// image behind it, its file system, size and label.
#pragma once

#include <cstdint>
#include <string>

#include "tobrin/platform/machine.h"

namespace tobrin::platform {

struct VolumeDescription {
    std::string device;       // the disk's path, "PATH#N" for its partition N
    std::string file_system;  // "NTFS", "FAT32", "FAT16", "exFAT" or "unknown"
    std::uint64_t size = 0;   // bytes
    std::string label;        // in the ANSI code page; empty when the volume has none
};

// Reads the volume's boot sector (and for NTFS its $Volume record, for exFAT its root
// folder's label entry) from `machine`.
VolumeDescription describe_volume(const Machine& machine, const Volume& volume);

}  // namespace tobrin::platform
