#include "filter/filterState.h"

#include "filter/filterFailure.h"
#include "filter/filterPlatform.h"
#include "filter/formChoice.h"

FilterState TheFilter;

bool FilterLostBy(DWORD code) {
  return code != NO_ERROR && ActiveFilterForm && ActiveFilterForm->lostWithService &&
         ActiveFilterForm->lostWithService(code);
}

DWORD FilterState::Create() { return CreateFilter(&handle); }

DWORD FilterState::CreateAgain() { return ActiveFilterForm->create(&handle); }

void FilterState::Unbound() {
  for (auto& family : bound) family.store(kNoInterface);
}

void FilterState::Delete() {
  if (handle) {
    for (IpFamily family : {IpFamily::kV4, IpFamily::kV6})
      if (Filters(family)) ActiveFilterForm->unbind(handle, family);
    ActiveFilterForm->destroy(handle);
    handle = nullptr;
  }
  Unbound();
  passAll = false;
}

void FilterState::Reset() {
  Delete();
  for (auto& family : followed) family.store(kNoInterface);
  lost = false;
  kept = PassRanges{};
}

void FilterState::Fail(DWORD code) {
  Delete();
  CurrentFilterPlatform().notices.showFilterError(FilterFailureText(code).c_str());
}

void FilterState::Lose() {
  Unbound();
  passAll = false;
  lost = true;
}

DWORD FilterState::SetPassRanges(const PassRanges& ranges) { return ActiveFilterForm->setPassRanges(handle, ranges); }

DWORD FilterState::ReplacePassRanges(const PassRanges& ranges) {
  return ActiveFilterForm->replacePassRanges(handle, kept, ranges);
}

DWORD FilterState::SetPassAll(bool on) {
  const DWORD r = ActiveFilterForm->setPassAll(handle, on);
  if (r == NO_ERROR) passAll = on;
  return r;
}

DWORD FilterState::Probe() {
  return handle && !lost && ActiveFilterForm->probe ? ActiveFilterForm->probe(handle) : NO_ERROR;
}

bool FilterState::Filters(IpFamily family) const {
  return ActiveFilterForm && (family == IpFamily::kV4 || ActiveFilterForm->filtersV6);
}

DWORD FilterState::Bind(IpFamily family, DWORD interfaceIndex) {
  // Followed first: until the form has bound it, the family counts as unbound.
  Of(followed, family).store(interfaceIndex);
  if (!Filters(family)) return NO_ERROR;
  const DWORD r = ActiveFilterForm->bind(handle, family, interfaceIndex);
  Of(bound, family).store(r == NO_ERROR ? interfaceIndex : kNoInterface);
  return r;
}

DWORD FilterState::Unbind(IpFamily family) {
  if (!Filters(family)) return NO_ERROR;
  // Whatever it answers, the family counts as unbound: the monitor binds it
  // again only on its next interface.
  Of(bound, family).store(kNoInterface);
  return ActiveFilterForm->unbind(handle, family);
}

bool FilterState::Bound() const {
  bool any = false;
  for (IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    if (!Filters(family)) continue;
    const DWORD index = Followed(family);
    if (index == kNoInterface) continue;
    if (Of(bound, family).load() != index) return false;
    any = true;
  }
  return any;
}
