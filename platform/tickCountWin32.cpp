// The static thread runtime times its waits with GetTickCount64, which
// Windows XP's kernel32 lacks; an import of it would keep the program from
// loading there at all. This object defines the import's address slot
// itself, so the linker takes it instead of kernel32's and the runtime calls
// TickCount64: the system's function where there is one, otherwise a count
// built on GetTickCount.
#include "platform/tickCount.h"
#include "platform/win32.h"

#include <atomic>

namespace {

using TickCount64Function = ULONGLONG(WINAPI*)();

// The last count handed out; each reading of GetTickCount extends it.
std::atomic<uint64_t> g_lastTick{0};
// The function bound at the first call.
std::atomic<TickCount64Function> g_tickCount64{nullptr};

ULONGLONG WINAPI TickCountFromGetTickCount() {
  uint64_t last = g_lastTick.load();
  for (;;) {
    // Read after `last`: a count another thread stored was read earlier, so
    // this reading is not below it unless the counter wrapped in between.
    const uint64_t next = ExtendTickCount(last, GetTickCount());
    if (g_lastTick.compare_exchange_weak(last, next)) return next;
  }
}

TickCount64Function BindTickCount64() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto system = reinterpret_cast<TickCount64Function>(
      reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "GetTickCount64") : nullptr));
  return system ? system : TickCountFromGetTickCount;
}

ULONGLONG WINAPI TickCount64() {
  TickCount64Function f = g_tickCount64.load(std::memory_order_relaxed);
  if (!f) {
    // Threads that race here bind the same function.
    f = BindTickCount64();
    g_tickCount64.store(f, std::memory_order_relaxed);
  }
  return f();
}

}  // namespace

// The slot that calls through __declspec(dllimport) GetTickCount64 read.
extern "C" TickCount64Function const lumvexTickCount64Slot __asm__("__imp__GetTickCount64@0") = TickCount64;
