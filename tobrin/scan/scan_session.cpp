/*
 * Sets up a session's model from the scan options: orphan renaming, then the filter's all-files
 * flag and extensions.
 */
#include "scan_session.h"

namespace tobrin::scan {

ScanSession::ScanSession(std::string source_name, const ScanOptions& options)
    : source_name_(std::move(source_name)), model_(options.rename_orphans) {
    model_.filter().SetAllFiles(options.all_files);
    model_.filter().SetExtensions(options.extensions);
}

}  // namespace tobrin::scan
