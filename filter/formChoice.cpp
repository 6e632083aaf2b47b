/*
 * Keeps ActiveFilterForm on a form that has loaded, going down the list in order and never back up
 * during a set-up.
 */
#include "filter/formChoice.h"

#include "filter/filterCore.h"
#include "filter/legacy/legacyForm.h"
#include "filter/wfp/wfpForm.h"

#include <algorithm>
#include <iterator>

namespace {

// In order of preference.
const FilterForm* const kForms[] = {&kWfpForm, &kLegacyForm};

std::size_t ActiveIndex() {
  return static_cast<std::size_t>(std::find(std::begin(kForms), std::end(kForms), ActiveFilterForm) -
                                  std::begin(kForms));
}

// The first form from `first` on that loads takes the active one's place.
bool UseFormFrom(std::size_t first) {
  for (std::size_t i = first; i < std::size(kForms); ++i) {
    if (!kForms[i]->load()) continue;
    // Only after the new form has loaded, so the old one stays active when none does.
    ReleaseFilterForm();
    ActiveFilterForm = kForms[i];
    return true;
  }
  return false;
}

}  // namespace

bool ChooseFilterForm() { return UseFormFrom(0); }

DWORD CreateFilter(FilterHandle* made) {
  DWORD r = ActiveFilterForm->create(made);
  // With the first form active the search starts at 1; with the last it starts at 2, past the end,
  // and r is returned.
  if (r != NO_ERROR && UseFormFrom(ActiveIndex() + 1) && ActiveFilterForm->create(made) == NO_ERROR) return NO_ERROR;
  return r;
}

void ReleaseFilterForm() {
  if (ActiveFilterForm) ActiveFilterForm->release();
  ActiveFilterForm = nullptr;
}
