// Another copy's hold on the session's instance mutex, on a thread of its
// own: a mutex the waiting thread itself owns would not make it wait.
#pragma once

#include <thread>

#include "platform/winHandles.h"

class OtherCopy {
 public:
  OtherCopy() : ready(CreateEventW(nullptr, TRUE, FALSE, nullptr)), done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread = std::thread([this] {
      UniqueKernelHandle mutex(CreateMutexW(nullptr, TRUE, L"Local\\Lumvex.Instance"));
      held = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
      SetEvent(ready.Get());
      WaitForSingleObject(done.Get(), INFINITE);
      // A crash: the thread ends owning the mutex, which abandons it.
      if (held && !crashes) ReleaseMutex(mutex.Get());
    });
    WaitForSingleObject(ready.Get(), INFINITE);
  }
  ~OtherCopy() { End(); }
  OtherCopy(const OtherCopy&) = delete;
  OtherCopy& operator=(const OtherCopy&) = delete;

  // Whether it took the mutex at its start (none held it).
  bool Held() const { return held; }
  // Its end: it lets the mutex go, or with crash ends without releasing it.
  void End(bool crash = false) {
    if (!thread.joinable()) return;
    crashes = crash;
    SetEvent(done.Get());
    thread.join();
  }

 private:
  UniqueEvent ready;
  UniqueEvent done;
  bool held = false;
  bool crashes = false;
  std::thread thread;
};
