// The file counter: how many found-file lines a deleted-file scan of a volume is
// to be expected to report, answered much faster than the scan itself, so that
// the scan window can show real progress.
#pragma once

#include <stdint.h>

#include "tobrin/platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// A handle for the volume "C:" (a drive letter and a colon), or 0 when the volume
// does not exist or holds no file system the counter reads (NTFS, FAT32, FAT16).
TOBRIN_EXPORT int32_t TOBRIN_CALL InitGetScanCountResource(const char* volume);
// The expected number of lines; 0 when unknown or for an unknown handle. Errs high
// rather than low, so that a progress bar ends near full and never overflows.
TOBRIN_EXPORT int32_t TOBRIN_CALL QueryScanCount(int32_t handle);
// Frees the handle; 1, or 0 for an unknown handle.
TOBRIN_EXPORT int32_t TOBRIN_CALL ReleaseGetScanCountResource(int32_t handle);

#ifdef __cplusplus
}
#endif
