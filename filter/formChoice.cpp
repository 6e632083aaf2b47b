#include "filter/formChoice.h"

#include "filter/filterCore.h"
#include "filter/legacy/legacyForm.h"
#include "filter/wfp/wfpForm.h"

#include <algorithm>
#include <iterator>

const FilterForm* ActiveFilterForm = nullptr;

namespace {

// In order of preference. Why: docs/decisions/filter-forms.md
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
  const std::size_t first = ActiveIndex();
  DWORD r = ActiveFilterForm->create(made);
  if (r == NO_ERROR) return r;
  // Only away: the form's service stopped, and the filter can wait for it.
  const bool away = FilterLostBy(r);
  if (UseFormFrom(first + 1) && ActiveFilterForm->create(made) == NO_ERROR) return NO_ERROR;
  if (away && ActiveIndex() != first) UseFormFrom(first);
  return r;
}

void ReleaseFilterForm() {
  if (ActiveFilterForm) ActiveFilterForm->release();
  ActiveFilterForm = nullptr;
}
