/*
 * Copies one found file's bytes from a FileSource into the fixed-size work file as the job of a
 * scan::Worker, and records whether that worked. The public constructor makes a shared flag and
 * passes it to the private one. That one gives the flag both to the job lambda and to ready_, so
 * workFileReady reads what the job wrote. The base class is built before ready_, so the flag has
 * to exist before the job is handed over.
 */
#include "view_file_worker.h"

#include <sys/stat.h>

#include <span>

#include "work_file.h"

namespace tobrin::vf {
namespace {

bool HasWorkFileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 &&
           static_cast<std::uint64_t>(info.st_size) == shell::kWorkFileSize;
}

}  // namespace

Thread_Recovery_VF_ViewFile::Thread_Recovery_VF_ViewFile(
    std::shared_ptr<shell::FileSource> source, std::uint32_t index, std::string path)
    : Thread_Recovery_VF_ViewFile(std::make_shared<bool>(false), std::move(source), index,
                                  std::move(path)) {}

Thread_Recovery_VF_ViewFile::Thread_Recovery_VF_ViewFile(
    std::shared_ptr<bool> ready, std::shared_ptr<shell::FileSource> source, std::uint32_t index,
    std::string path)
    : Worker([ready, source = std::move(source), index, path = std::move(path)](Worker& self) {
          // A file already of the right size is reused rather than recreated. Either way it is
          // zeroed first, so any bytes past a short read stay zero.
          bool made = HasWorkFileSize(path) || shell::CreateSizedFile(path, shell::kWorkFileSize);
          made = made && shell::ZeroFileContents(path, shell::kWorkFileSize);
          // A preview closed while loading asks the engine for nothing more.
          const auto buffer = self.stopRequested() ? nullptr : source->Read(index);
          if (buffer && made && !self.stopRequested())
              made = shell::WriteFileContents(path, shell::kWorkFileSize,
                                              std::as_bytes(buffer->bytes()));
          *ready = made;
      }),
      ready_(std::move(ready)) {}

}  // namespace tobrin::vf
