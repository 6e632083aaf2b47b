// A model of the simulated service in a file-backed mapping that every
// process of a Wine prefix shares, guarded by a named mutex. A model names its
// files, its magic number, how to start afresh and what to drop for processes
// that have ended.
#pragma once
#include "platform/win32.h"
#include "sim/model/simState.h"

#include <cstdint>

namespace sim {

// State begins with uint32_t magic and layoutSize.
template <class State>
struct SharedFile {
  SharedFile(const char* mutex, const char* file, const char* mapping, uint32_t stateMagic, void (*init)(State*),
             void (*purge)(State*))
      : mutexName(mutex), path(file), mappingName(mapping), magic(stateMagic), initialise(init), purgeOrphans(purge) {}
  const char* mutexName;
  const char* path;
  const char* mappingName;
  uint32_t magic;
  void (*initialise)(State*);
  void (*purgeOrphans)(State*);
  SharedMutex mutex;
  SharedView view;
  State* state = nullptr;  // view's memory
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
};

// Holds the cross-process mutex; the state may be used while it lives.
template <class State>
class SharedLock {
 public:
  explicit SharedLock(SharedFile<State>& shared) : file(shared) {
    InitOnceExecuteOnce(&file.once, Open, &file, nullptr);
    if (!file.state) return;
    DWORD w = WaitForSingleObject(file.mutex.Get(), INFINITE);
    // An abandoned mutex still gives ownership; each change is written
    // whole before the mutex is released, so the state is usable.
    held = (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED);
    if (!held) return;
    if (file.state->magic != file.magic || file.state->layoutSize != sizeof(State)) file.initialise(file.state);
    file.purgeOrphans(file.state);
  }
  ~SharedLock() {
    if (held) ReleaseMutex(file.mutex.Get());
  }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
  explicit operator bool() const { return held; }
  State* operator->() const { return file.state; }
  State* get() const { return file.state; }

 private:
  static BOOL CALLBACK Open(PINIT_ONCE, PVOID context, PVOID*) {
    auto& f = *static_cast<SharedFile<State>*>(context);
    f.state = static_cast<State*>(OpenSharedFile(f.mutexName, f.path, f.mappingName, sizeof(State), &f.mutex, &f.view));
    return TRUE;
  }

  SharedFile<State>& file;
  bool held = false;
};

}  // namespace sim
