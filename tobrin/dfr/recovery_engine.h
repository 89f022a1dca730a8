// What the recovery window needs of an engine: write one found file, by the index
// of its line, into a new file. The deleted-file workflow hands it the volume
// engine; the raw workflow will hand it the raw engine.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "volscan.h"

namespace tobrin::dfr {

class RecoveryEngine {
  public:
    virtual ~RecoveryEngine() = default;
    // Writes file `index` into the new file `target`; false when the engine could not.
    virtual bool Recover(std::uint32_t index, const std::string& target) = 0;
    // The path of the disk the files are read from (an image or a block device),
    // empty when unknown; recovering onto that disk is asked about first.
    virtual std::string SourceDisk() const = 0;
};

// The volume engine on a scanned volume context, which the opener owns and keeps
// alive while the window may use it.
class VolscanRecovery final : public RecoveryEngine {
  public:
    VolscanRecovery(VolscanContext* context, std::string volume_name)
        : context_(context), volume_name_(std::move(volume_name)) {}
    bool Recover(std::uint32_t index, const std::string& target) override;
    std::string SourceDisk() const override;

  private:
    VolscanContext* context_;
    std::string volume_name_;
};

// The volume ("C:") that found-file lines come from: the drive of the first folder
// field that starts at one; empty when every line is an orphan.
std::string VolumeOfLines(std::span<const std::string_view> lines);

}  // namespace tobrin::dfr
