// Why decoding an on-disk structure did not give a value. Inside the engines the
// three stay apart; the flat exports collapse them to 0 or null.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace tobrin::formats {

enum class Fault {
    corrupt,       // the bytes contradict themselves or their bounds
    read_failed,   // the device refused or cut short a read
    bad_argument,  // the caller passed something unusable
};

// A value, or the fault that left none. `Why` is Fault for decoding; a layer with more
// ways to fail (the volume engine's writes, for one) gives its own enum, whose first
// enumerator is the "corrupt" an empty outcome starts from.
template <class T, class Why = Fault>
class [[nodiscard]] Outcome {
  public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(Why fault) : fault_(fault) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Meaningful only when !ok().
    Why fault() const { return fault_; }

  private:
    std::optional<T> value_;
    Why fault_{};
};

// What a scan passed over instead of reporting, by the fault that stopped it.
struct PassedOver {
    std::uint64_t corrupt = 0;      // failed a check of its own (fixup, bounds, signature)
    std::uint64_t torn = 0;         // an NTFS record whose sectors were written apart
    std::uint64_t unreadable = 0;   // the device would not give its bytes
    void count(Fault fault) { (fault == Fault::read_failed ? unreadable : corrupt) += 1; }
    bool any() const { return corrupt + torn + unreadable > 0; }
    void add(const PassedOver& other) {
        corrupt += other.corrupt;
        torn += other.torn;
        unreadable += other.unreadable;
    }
};

// The outcome of a step that yields nothing but success.
struct Done {};
inline constexpr Done done{};

}  // namespace tobrin::formats
