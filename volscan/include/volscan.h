// Volume scan engine: finds the deleted files of a mounted NTFS, FAT32 or FAT16
// volume, reports them as found-file lines and copies their data back.
#pragma once

#include <stdint.h>

#include "tobrin/platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handles owned by the engine.
typedef struct VolscanContext VolscanContext;
typedef struct VolscanSet VolscanSet;

// Receives one NUL-terminated found-file line, valid during the call; 0 stops the scan.
typedef int32_t(TOBRIN_CALL* VolscanLineCallback)(const char* line);
// Copy progress, called with 0; 0 stops the copy.
typedef int32_t(TOBRIN_CALL* VolscanClusterCallback)(int32_t zero);

// A found-file line is name|folder|size|time|index|integrality, folder "NULL" when the
// folder chain is lost; the integrality is "?%" when the volume bitmap cannot be read.
// A context is scanned once: a second ScanVolume returns 0 and leaves its entries as
// they are.
TOBRIN_EXPORT VolscanContext* TOBRIN_CALL InitVolumeInfo(const char* drive);
TOBRIN_EXPORT int32_t TOBRIN_CALL ReleaseVolumeInfo(VolscanContext* context);
TOBRIN_EXPORT int32_t TOBRIN_CALL ScanVolume(VolscanContext* context, VolscanLineCallback callback);
TOBRIN_EXPORT int32_t TOBRIN_CALL RecoverFile(VolscanContext* context, uint32_t index,
                                              const char* target, VolscanClusterCallback callback);
TOBRIN_EXPORT void* TOBRIN_CALL GetFileClusters(VolscanContext* context, uint32_t index,
                                                int32_t max_clusters, int32_t whole_file,
                                                uint64_t* byte_count);
TOBRIN_EXPORT int32_t TOBRIN_CALL ReleaseFileBuffer(void* buffer);
TOBRIN_EXPORT int32_t TOBRIN_CALL QueryFileCoverageRate(VolscanContext* context, uint32_t index);
/* What the last scan passed over instead of reporting: records or clusters that failed
 * a check of their own, NTFS records torn between sectors, and unreadable ones.
 * 1 with the three counts written, 0 when an argument is null. */
TOBRIN_EXPORT int32_t TOBRIN_CALL GetVolumeScanPassedOver(VolscanContext* context,
                                                          uint64_t* corrupt, uint64_t* torn,
                                                          uint64_t* unreadable);

// As RecoverFile and GetFileClusters, and `unreadable_bytes` (may be null) receives how
// many of the bytes given were written as zeros because the volume would not give them:
// 0 for a complete file. Unreadable clusters never move later bytes from their offsets.
TOBRIN_EXPORT int32_t TOBRIN_CALL RecoverFileWithGaps(VolscanContext* context, uint32_t index,
                                                      const char* target,
                                                      VolscanClusterCallback callback,
                                                      uint64_t* unreadable_bytes);
TOBRIN_EXPORT void* TOBRIN_CALL GetFileClustersWithGaps(VolscanContext* context, uint32_t index,
                                                        int32_t max_clusters, int32_t whole_file,
                                                        uint64_t* byte_count,
                                                        uint64_t* unreadable_bytes);

// The times the file system recorded for file `index` (level 0), or for the folder
// `level` steps above it (1: the folder that holds it), as FILETIME (100-ns intervals
// since 1601-01-01 UTC), 0 for a time it did not keep. RecoverFile gives a whole copy
// the file's own. 1 with both written; 0 past the root folder, where the folder chain is
// lost, or for a null pointer or an index without a file.
TOBRIN_EXPORT int32_t TOBRIN_CALL GetFileTimes(VolscanContext* context, uint32_t index,
                                               uint32_t level, uint64_t* modification,
                                               uint64_t* access);

TOBRIN_EXPORT VolscanSet* TOBRIN_CALL InitVolumeInfoEx(const char* drives);
TOBRIN_EXPORT int32_t TOBRIN_CALL ReleaseVolumeInfoEx(VolscanSet* set);
TOBRIN_EXPORT int32_t TOBRIN_CALL ScanVolumeEx(VolscanSet* set, VolscanLineCallback callback,
                                               uint32_t flags, const char* filter);
TOBRIN_EXPORT VolscanContext* TOBRIN_CALL FindTargetVolume(VolscanSet* set, const char* drive);
TOBRIN_EXPORT int32_t TOBRIN_CALL RecoverFileEx(VolscanSet* set, const char* drive, uint32_t index,
                                                const char* target,
                                                VolscanClusterCallback callback);
TOBRIN_EXPORT void* TOBRIN_CALL GetFileClustersEx(VolscanSet* set, const char* drive,
                                                  uint32_t index, int32_t max_clusters,
                                                  int32_t whole_file, uint64_t* byte_count);

#ifdef __cplusplus
}
#endif
