// Raw partition engine: enumerates physical disks and their partitions, scans an
// NTFS or FAT32 partition that the system cannot mount, and extracts the files found.
#pragma once

#include <stdint.h>

#include "tobrin/platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Receives the partition list text once, during initialisation; the result is ignored.
typedef void(TOBRIN_CALL* RawPartitionListCallback)(const char* list);
// Receives one file report line; return 0 to stop the scan.
typedef int(TOBRIN_CALL* RawFileReportCallback)(const char* line);
// Called with 0 after every cluster written; return 0 to stop the copy.
typedef int(TOBRIN_CALL* RawProgressCallback)(int);

// Plain family: one context, one engine per file-system kind.
TOBRIN_EXPORT void* TOBRIN_CALL InitRawRecovery(RawPartitionListCallback callback);
TOBRIN_EXPORT int TOBRIN_CALL ReleaseRawRecovery(void* context);
TOBRIN_EXPORT int TOBRIN_CALL PrepareRawRecovery(void* context, uint32_t partition_index);
TOBRIN_EXPORT int TOBRIN_CALL ScanRawPartition(void* context, uint32_t partition_index,
                                               RawFileReportCallback callback);
TOBRIN_EXPORT int TOBRIN_CALL RecoverRawFile(void* context, uint32_t partition_index,
                                             uint32_t file_index, const char* target_path,
                                             RawProgressCallback progress);
TOBRIN_EXPORT void* TOBRIN_CALL GetRawFileCluster(void* context, uint32_t partition_index,
                                                  uint32_t file_index, uint32_t cluster_count,
                                                  int whole_file, uint64_t* size_out);
TOBRIN_EXPORT int TOBRIN_CALL ReleaseRawFileBuffer(void* buffer);
// As RecoverRawFile and GetRawFileCluster, and `unreadable_bytes` (may be null) receives
// how many of the bytes given were written as zeros because the disk would not give
// them: 0 for a complete file. Unreadable clusters never move later bytes.
TOBRIN_EXPORT int TOBRIN_CALL RecoverRawFileWithGaps(void* context, uint32_t partition_index,
                                                     uint32_t file_index, const char* target_path,
                                                     RawProgressCallback progress,
                                                     uint64_t* unreadable_bytes);
TOBRIN_EXPORT void* TOBRIN_CALL GetRawFileClusterWithGaps(void* context, uint32_t partition_index,
                                                          uint32_t file_index,
                                                          uint32_t cluster_count, int whole_file,
                                                          uint64_t* size_out,
                                                          uint64_t* unreadable_bytes);
// What the partition's last scan passed over instead of reporting: records or clusters
// that failed a check of their own, NTFS records torn between sectors, and unreadable
// ones. 1 with the three counts written; 0 for a null argument or a partition no
// engine reads.
TOBRIN_EXPORT int TOBRIN_CALL GetRawScanPassedOver(void* context, uint32_t partition_index,
                                                   uint64_t* corrupt, uint64_t* torn,
                                                   uint64_t* unreadable);

// The times the file system recorded for file `file_index` (level 0), or for the folder
// `level` steps above it (1: the folder that holds it), as FILETIME (100-ns intervals
// since 1601-01-01 UTC), 0 for a time it did not keep. RecoverRawFile gives a whole copy
// the file's own. 1 with both written; 0 past the root folder, where the folder chain is
// lost, or for a null pointer, a partition no engine reads or an index without a file.
TOBRIN_EXPORT int TOBRIN_CALL GetRawFileTimes(void* context, uint32_t partition_index,
                                              uint32_t file_index, uint32_t level,
                                              uint64_t* modification, uint64_t* access);

// Ex family: one engine per prepared partition. Index lists are decimal numbers of at
// most three digits joined by "|".
TOBRIN_EXPORT void* TOBRIN_CALL InitRawRecoveryEx(RawPartitionListCallback callback);
TOBRIN_EXPORT int TOBRIN_CALL ReleaseRawRecoveryEx(void* manager);
TOBRIN_EXPORT int TOBRIN_CALL PrepareRawRecoveryEx(void* manager, const char* index_list);
// Mode bit 0: scan every prepared partition; otherwise those of `index_list`.
TOBRIN_EXPORT int TOBRIN_CALL ScanRawPartitionEx(void* manager, RawFileReportCallback callback,
                                                 uint32_t mode, const char* index_list);
TOBRIN_EXPORT int TOBRIN_CALL RecoverRawFileEx(void* manager, uint32_t partition_index,
                                               uint32_t file_index, const char* target_path,
                                               RawProgressCallback progress);
TOBRIN_EXPORT void* TOBRIN_CALL GetRawFileClusterEx(void* manager, uint32_t partition_index,
                                                    uint32_t file_index, uint32_t cluster_count,
                                                    int whole_file, uint64_t* size_out);

#ifdef __cplusplus
}
#endif
