// A read-write lock that a record can hold as a member without losing its
// copies and moves.
#pragma once

#include <shared_mutex>

namespace zelk::ds {

// A copy or move of the record gets a fresh, unlocked lock: a lock guards
// one record in memory and never travels with its data.
struct RecordLock {
  RecordLock() = default;
  RecordLock(const RecordLock&) {}
  RecordLock& operator=(const RecordLock&) { return *this; }

  std::shared_mutex mutex;
};

}  // namespace zelk::ds
