// FilterState: the filter's state in one owner, TheFilter. It holds the
// filter the active form made, the interface each address family follows and
// whether the filter is bound there, pass-all, whether the form's service
// took the filter, and the ranges kept to set it again. Nothing else writes
// any of it: the set-up, the gate and the service's follower tell it what
// they did through it, the route monitor binds through it.
#pragma once

#include "filter/filterForm.h"
#include "filter/packetFilter.h"

#include <atomic>

class FilterState {
 public:
  // The user-interface thread's, while no route monitor runs.

  // A filter made by the first form that can (CreateFilter), or by the
  // active form again after its service took the last one; nothing held
  // when it fails.
  DWORD Create();
  DWORD CreateAgain();
  // Unbinds and destroys the filter, if there is one: bindings and pass-all
  // go with it. What was kept and whether the service took it stay.
  void Delete();
  // As before the first set-up: no filter, nothing bound or followed,
  // pass-all off, not taken by the service, no ranges kept.
  void Reset();
  // A failed set-up or restoring: no filter, and the user told why in a
  // message box.
  void Fail(DWORD code);
  // The form's service took the filter: what is left of it stands for
  // nothing, no family is bound, pass-all is gone with it.
  void Lose();
  // The filter stands again (or was given up on).
  void Found() { lost = false; }

  bool Lost() const { return lost; }
  bool Standing() const { return handle && !lost; }

  // The user-interface thread's, with or without the route monitor: the form
  // takes turns itself.
  DWORD SetPassRanges(const PassRanges& ranges);
  // The range loader's, on its own thread, while the user-interface thread
  // leaves the filter's handle as it is: `ranges` in place of what was kept.
  DWORD ReplacePassRanges(const PassRanges& ranges);
  // Records the state only when the form made the change.
  DWORD SetPassAll(bool on);
  bool PassAll() const { return passAll; }
  DWORD Probe();
  // What the set-up gave the filter, kept where the form's service can take
  // it, so that it can be set again.
  void Keep(PassRanges ranges) { kept = std::move(ranges); }
  const PassRanges& Kept() const { return kept; }

  // The route monitor's: the interface the family follows from now on
  // (its traffic counted there), and the filter bound to it for that family.
  // A family the form does not filter is followed but never bound. Unbind
  // leaves what the family follows: followed and not bound, it does not
  // count as bound.
  DWORD Bind(IpFamily family, DWORD interfaceIndex);
  DWORD Unbind(IpFamily family);
  void Follow(IpFamily family, DWORD interfaceIndex) { Of(followed, family).store(interfaceIndex); }

  // Any thread's.
  DWORD Followed(IpFamily family) const { return Of(followed, family).load(); }
  // Every family the form filters that has an interface is bound to it, and
  // one family at least has one.
  bool Bound() const;

 private:
  using Indices = std::atomic<DWORD>[2];
  static std::atomic<DWORD>& Of(Indices& indices, IpFamily family) { return indices[static_cast<unsigned>(family)]; }
  static const std::atomic<DWORD>& Of(const Indices& indices, IpFamily family) {
    return indices[static_cast<unsigned>(family)];
  }
  bool Filters(IpFamily family) const;
  void Unbound();

  FilterHandle handle = nullptr;
  bool passAll = false;
  bool lost = false;
  PassRanges kept;
  Indices followed{kNoInterface, kNoInterface};
  Indices bound{kNoInterface, kNoInterface};  // stored before WM_STATECHANGED is posted
};

extern FilterState TheFilter;

// Whether a form's result says that its service took the filter.
bool FilterLostBy(DWORD code);
