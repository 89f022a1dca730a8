// Why an engine operation did not succeed. The flat exports collapse these into
// 0, -1 or null; inside the engine they stay apart.
#pragma once

#include "tobrin/formats/outcome.h"

namespace volscan {

enum class Failure {
    corrupt,       // the on-disk data contradicts itself or its bounds
    read_failed,   // the device refused or cut short a read
    write_failed,  // the target file refused bytes
    bad_argument,  // the caller passed something unusable
    too_large,     // a buffer the data would need exceeds what the volume can hold
};

// A value or the reason there is none.
template <class T>
using Expected = tobrin::formats::Outcome<T, Failure>;

}  // namespace volscan
