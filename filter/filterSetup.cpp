// SetupFilter and StartFilter: the filter that drops everything, with every
// range of the range files let through; ReloadRanges reads the files again.
// The set-up's first part runs on the user-interface thread and closes the
// Internet at once (the link's permits alone); the files are read and their
// ranges set on the range loader's thread, which reports back only by
// posting WM_RANGESLOADED. While it reads, the user-interface thread leaves
// the filter's handle as it is (the shell holds back what would change it).
#include "filter/filterCore.h"
#include "filter/filterFailure.h"
#include "filter/filterPlatform.h"
#include "filter/rangeFiles.h"
#include "traffic/freeRangeList.h"
#include "traffic/trafficListener.h"

#include <atomic>
#include <thread>

namespace {

// One read's ranges, gathered apart from what is in use: nothing in use
// changes until the whole of both files has been read.
class LoadSink final : public RangeSink {
 public:
  explicit LoadSink(std::atomic<unsigned>& count) : count(count) {}
  void FileOpened(RangeFile) override {}
  void Range(const RangeEntry& entry) override {
    if (entry.free) free4.push_back(FreeRange{entry.net, entry.mask});
    ranges.v4.push_back(PassRangeV4{entry.addr, entry.mask});
    count.fetch_add(1, std::memory_order_relaxed);
  }
  void RangeV6(const RangeEntryV6& entry) override {
    if (entry.free) free6.push_back(FreeRangeV6{entry.net, entry.prefixLength});
    ranges.v6.push_back(PassRangeV6{entry.addr, entry.prefixLength});
    count.fetch_add(1, std::memory_order_relaxed);
  }
  PassRanges ranges;
  std::vector<FreeRange> free4;
  std::vector<FreeRangeV6> free6;

 private:
  std::atomic<unsigned>& count;
};

// The read that runs, and what it found; the loader's thread writes the
// results before it posts, the user-interface thread reads them after the join.
struct Load {
  bool first = false;        // the set-up's: the free ranges go in before the filter's
  bool setFilter = false;    // a filter stands to take the ranges
  bool exitOnFault = false;  // the synchronous set-up: a bad file ends the process as it always did
  bool read = false;
  RangeFileFault fault;
  PassRanges ranges;
  DWORD result = NO_ERROR;
};

HWND g_window = nullptr;
std::thread g_thread;
Load g_load;
std::atomic<unsigned> g_count{0};
std::atomic<bool> g_stop{false};
bool g_busy = false;   // a read runs, or has ended and waits for FinishRangeLoad
bool g_again = false;  // asked for while one ran: one more after it

// Whether a failure leaves the filter to wait for its form's service.
bool WaitsForService(DWORD code) { return ActiveFilterForm->watchService && FilterLostBy(code); }

// On the loader's thread (or the set-up's, when synchronous).
void RunLoad(Load& load) {
  LoadSink sink(g_count);
  load.read = ReadRangeFiles(nullptr, sink, load.exitOnFault ? nullptr : &load.fault);
  // Only a test's exit hook returns: the set-up goes on with what was read, as it always did.
  if (load.exitOnFault) load.read = true;
  if (!load.read) return;
  // At the start the listener counts nothing until the list is whole: the
  // free ranges go in first, so that it counts while the filter takes them.
  if (load.first) {
    FreeRanges.Replace(sink.free4, sink.free6);
    ReleaseListener();
  }
  if (g_stop.load()) return;
  if (load.setFilter) {
    // The drops first: WFP's changes take turns, and a binding behind the
    // ranges' long transaction would leave the interface open meanwhile.
    if (load.first) WaitForRouteMonitorPass();
    load.result = TheFilter.ReplacePassRanges(sink.ranges);
  }
  // A reload the filter refused leaves the free ranges as they were, so that
  // the counting and the filter agree.
  if (!load.first && (load.result == NO_ERROR || FilterLostBy(load.result)))
    FreeRanges.Replace(std::move(sink.free4), std::move(sink.free6));
  load.ranges = std::move(sink.ranges);
}

void StartLoad(bool first) {
  g_load = Load{};
  g_load.first = first;
  // A filter the service took waits with what it keeps: the reload's ranges
  // are kept for its return.
  g_load.setFilter = TheFilter.Standing();
  g_count.store(0);
  g_stop.store(false);
  g_busy = true;
  g_thread = std::thread([] {
    RunLoad(g_load);
    if (const auto post = CurrentFilterPlatform().notices.postRangesLoaded) post(g_window);
  });
}

// The filter's part of a finished read, on the user-interface thread.
RangesLoaded TakeLoad(HWND mainWindow, Load& load) {
  RangesLoaded done;
  done.first = load.first;
  if (!load.read) {
    done.outcome = RangesLoaded::kBadFile;
    done.fault = load.fault;
    done.message = XmlReportText(load.fault.path.c_str(), load.fault.result, "RANGES");
    return done;
  }
  if (FilterLostBy(load.result)) {
    // The service took the filter meanwhile: it is set again with these.
    TheFilter.Keep(std::move(load.ranges));
    CurrentFilterPlatform().notices.postFilterService(mainWindow, ServiceNews::kFilterLost);
    return done;
  }
  if (load.result != NO_ERROR) {
    done.outcome = RangesLoaded::kFilterRefused;
    if (!load.first) {
      done.message = RangesNotReplacedText(load.result);  // the old ranges stand
      return done;
    }
    // A filter without all its ranges would drop free traffic: none at all
    // then, and the user is told why.
    UnwatchFilterService();
    StopRouteMonitor();
    TheFilter.Keep(PassRanges{});
    TheFilter.Fail(load.result);
    CurrentFilterPlatform().notices.postStateChanged(mainWindow);
    return done;
  }
  // With no filter at all (a failed set-up) the ranges only count.
  if (load.setFilter || TheFilter.Lost()) TheFilter.Keep(std::move(load.ranges));
  return done;
}

// The set-up's part on the user-interface thread: the filter made, the link's
// permits alone on it, the service watched and the route monitor started, so
// that from here on everything drops until the ranges are in. False as
// SetupFilter.
bool BeginSetup(HWND mainWindow) {
  StopRangeLoad();
  // Its monitor ends first; nothing is bound until the new one binds.
  StopRouteMonitor();
  TheFilter.Reset();
  g_window = mainWindow;
  // A form's service that is away (stopped, or not started yet) is waited
  // for, as after a stop while the filter stood: the filter is set once it runs.
  bool away = false;
  DWORD r = TheFilter.Create();
  if (r == NO_ERROR) r = TheFilter.SetPassRanges(PassRanges{});
  if (r != NO_ERROR) {
    away = WaitsForService(r);
    if (!away) {
      TheFilter.Fail(r);
      return false;  // no filter: nothing to unbind or delete later
    }
  }
  // The listener's sockets come with the route monitor: it holds back until
  // the free ranges are whole.
  HoldListener();
  if (ActiveFilterForm->watchService) WatchFilterService(mainWindow, !away);
  if (away) {
    TheFilter.Delete();  // what the service left of it
    TheFilter.Lose();
    CurrentFilterPlatform().notices.postFilterService(mainWindow, ServiceNews::kWaiting);
    return true;
  }
  StartRouteMonitor(mainWindow);
  return true;
}

}  // namespace

bool SetupFilter(HWND mainWindow) {
  if (!BeginSetup(mainWindow)) return false;
  Load load;
  load.first = true;
  load.setFilter = TheFilter.Standing();
  load.exitOnFault = true;
  RunLoad(load);
  return TakeLoad(mainWindow, load).outcome == RangesLoaded::kDone;
}

bool StartFilter(HWND mainWindow) {
  if (!BeginSetup(mainWindow)) return false;
  StartLoad(true);
  return true;
}

void ReloadRanges(HWND mainWindow) {
  g_window = mainWindow;
  if (g_busy) {
    g_again = true;
    return;
  }
  StartLoad(false);
}

bool RangesLoading() { return g_busy; }
bool RangesFirstLoading() { return g_busy && g_load.first; }
unsigned RangesReadSoFar() { return g_count.load(std::memory_order_relaxed); }

RangesLoaded FinishRangeLoad(HWND mainWindow) {
  if (!g_busy || !g_thread.joinable()) {
    RangesLoaded none;
    none.outcome = RangesLoaded::kNone;
    return none;
  }
  g_thread.join();
  RangesLoaded done = TakeLoad(mainWindow, g_load);
  g_busy = false;
  // Asked for during this read: the files may have changed after it began.
  // A bad file at the start ends the program: nothing more is read then.
  if (g_again && !(done.first && done.outcome == RangesLoaded::kBadFile)) {
    g_again = false;
    StartLoad(false);
  }
  return done;
}

void StopRangeLoad() {
  g_stop.store(true);
  if (g_thread.joinable()) g_thread.join();
  g_stop.store(false);
  g_busy = false;
  g_again = false;
}

void EndForBadRangeFile(const RangesLoaded& loaded) {
  XmlReportAndExit(loaded.fault.path.c_str(), loaded.fault.result, "RANGES");
}
