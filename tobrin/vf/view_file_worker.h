// The preview's one read of a found file: its bytes, from whichever engine found
// it, into the work file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_source.h"
#include "worker.h"

namespace tobrin::vf {

// Makes the work file at `path` (10,485,760 bytes) if it is missing or of another
// size, zeros it and copies the first 10,485,760 bytes of file `index` of
// `source` to its start; a file the engine cannot read leaves zeros. It holds the
// source, so the engine context stays while it reads. Started by its owner.
class Thread_Recovery_VF_ViewFile final : public scan::Worker {
  public:
    Thread_Recovery_VF_ViewFile(std::shared_ptr<shell::FileSource> source, std::uint32_t index,
                                std::string path);

    // Once finished: whether the work file holds what the engine gave (false when
    // it could not be made, zeroed or written).
    bool workFileReady() const { return *ready_; }

  private:
    Thread_Recovery_VF_ViewFile(std::shared_ptr<bool> ready,
                                std::shared_ptr<shell::FileSource> source, std::uint32_t index,
                                std::string path);

    std::shared_ptr<bool> ready_;
};

}  // namespace tobrin::vf
