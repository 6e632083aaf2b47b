/*
 * Keeps the model's shared state and its text log, which the model's functions reach through
 * Locked. Building a Locked opens the mapping on the process's first use, takes the mutex, starts
 * the state afresh when magic or size differ, and purges what ended processes left; its destructor
 * releases the mutex. AppendLog takes no lock itself, because the purge calls it while a Locked is
 * still being built; Log takes the lock first.
 */
#include "sim/model/simState.h"

#include "sim/model/sharedFile.h"
#include "sim/model/stateRecords.h"

#include "platform/winHandles.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace sim {
namespace {

constexpr uint32_t kMagic = 0x3153564C;  // "LVS1"
constexpr char kMutexName[] = "LumvexSim.Mutex";
constexpr char kMappingName[] = "LumvexSim.State";

// Zeroing the head sets filterCount to 0, which empties the table. Members laid out after the
// filters keep their values, which is why Reset sets ownerCount itself.
void Initialise(SharedState* s) {
  // The filter table beyond filterCount is never read: only the head is cleared.
  std::memset(static_cast<void*>(s), 0, offsetof(SharedState, filters));
  s->magic = kMagic;
  s->layoutSize = sizeof *s;
  s->nextInterfaceId = 1;
  s->nextFilterHandle = 1;
}

void PurgeOrphans(SharedState* s);

SharedFile<SharedState> g_file{kMutexName, kStatePath, kMappingName, kMagic, Initialise, PurgeOrphans};

// The platform drops a process's filter interfaces when it ends; so does the
// model, so that a killed program leaves no interface bound behind.
void PurgeOrphans(SharedState* s) {
  for (auto& i : s->interfaces) {
    if (i.id == 0 || !ProcessGone(i.ownerPid, i.ownerStart)) continue;
    // Counting down leaves the positions still to visit untouched by a removal; with filterCount 3
    // the loop tests 2, 1 and 0.
    for (uint32_t pos = s->filterCount; pos-- > 0;)
      if (s->filters[pos].interfaceId == i.id) RemoveFilterAt(s, pos);
    AppendLog("purge interface=" + Num(i.id) + " owner=" + Num(i.ownerPid));
    i = InterfaceRecord{};
  }
  for (auto& r : s->receivers) {
    if (r.pid == 0 || !ProcessGone(r.pid, r.start)) continue;
    AppendLog("purge receiver port=" + Num(r.port) + " owner=" + Num(r.pid));
    r = ReceiverRecord{};
  }
}

}  // namespace

Locked::Locked() : SharedLock(g_file) {}

// Append access puts each write at the file's current end, whichever process wrote last. If the
// log cannot be opened, the line is lost and the caller goes on.
void AppendLog(const std::string& line) {
  UniqueFileHandle f(CreateFileA(kLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

uint64_t ProcessStart(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A pid that cannot be opened for another reason, such as denied access, counts as alive. An ended
// process can still be opened while someone holds a handle to it, hence the wait; a differing
// start time means the pid was reused.
bool ProcessGone(uint32_t pid, uint64_t start) {
  UniqueKernelHandle p(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  return WaitForSingleObject(p.Get(), 0) == WAIT_OBJECT_0 || ProcessStart(p.Get()) != start;
}

// The two outputs are set once every step has succeeded; an early return closes what was opened so
// far.
void* OpenSharedFile(const char* mutexName, const char* path, const char* mappingName, DWORD size,
                     SharedMutex* mutexOut, SharedView* viewOut) {
  SharedMutex mutex(CreateMutexA(nullptr, FALSE, mutexName));
  if (!mutex) return nullptr;
  UniqueFileHandle file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  // Creating the mapping with the full size grows a new file with zeros.
  // The view keeps the section, and the section the file.
  UniqueKernelHandle mapping(CreateFileMappingA(file.Get(), nullptr, PAGE_READWRITE, 0, size, mappingName));
  if (!mapping) return nullptr;
  SharedView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (!view) return nullptr;
  *mutexOut = std::move(mutex);
  void* memory = view.Get();
  *viewOut = std::move(view);
  return memory;
}

std::string ReadLog() {
  Locked s;  // a line is never read half written
  std::string text;
  UniqueFileHandle f(CreateFileA(kLogPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f.Get(), buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  return text;
}

void Log(const std::string& line) {
  Locked s;
  AppendLog(line);
}

DWORD Reset() {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  // Carried over the clearing, so that the generations do not fall back to 0.
  uint32_t generation = s->routeGeneration, addressGeneration = s->addressGeneration;
  Initialise(s.get());
  s->ownerCount = 0;
  s->routeGeneration = generation;
  s->addressGeneration = addressGeneration;
  UniqueFileHandle(CreateFileA(kLogPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));  // emptied at once
  CompleteRouteWaits(s.get());
  CompleteAddressWaits(s.get());
  return NO_ERROR;
}

}  // namespace sim
