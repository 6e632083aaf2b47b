#include "filter/formChoice.h"

#include "filter/filterCore.h"
#include "filter/legacy/legacyForm.h"
#include "filter/wfp/wfpForm.h"

#include <algorithm>
#include <iterator>

namespace {

// In order of preference.
const FilterForm* const kForms[] = {&kLegacyForm, &kWfpForm};

// The first form from `first` on that loads takes the place of the active one.
bool UseFormFrom(const FilterForm* const* first) {
  for (const FilterForm* const* f = first; f != std::end(kForms); ++f) {
    if (!(*f)->load()) continue;
    ReleaseFilterForm();
    ActiveFilterForm = *f;
    return true;
  }
  return false;
}

}  // namespace

bool ChooseFilterForm() { return UseFormFrom(std::begin(kForms)); }

DWORD CreateFilter(FilterHandle* made) {
  DWORD r = ActiveFilterForm->create(made);
  const FilterForm* const* active = std::find(std::begin(kForms), std::end(kForms), ActiveFilterForm);
  if (r != NO_ERROR && UseFormFrom(active + 1)) r = ActiveFilterForm->create(made);
  return r;
}

void ReleaseFilterForm() {
  if (ActiveFilterForm) ActiveFilterForm->release();
  ActiveFilterForm = nullptr;
}
