#include "usage/budgetDialog.h"

#include <string>

#include "platform/messageBox.h"
#include "platform/wideText.h"
#include "resources/budgetIds.h"
#include "texts/texts.h"

namespace {

HWND g_open = nullptr;  // the dialog while it runs

// The fields hold digits, a comma or a point; anything beyond ASCII cannot
// be part of a number, so it becomes a character the parsers refuse.
std::string FieldText(HWND dialog, int id) {
  wchar_t text[32] = {};
  GetDlgItemTextW(dialog, id, text, 32);
  std::string narrow;
  for (const wchar_t* c = text; *c; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
  return narrow;
}

void SetFieldText(HWND dialog, int id, const std::string& text) {
  SetDlgItemTextW(dialog, id, WideFromCp1251(text).c_str());
}

void Refuse(HWND dialog, int field, const char* text) {
  OwnedMessageBox(dialog, WideFromCp1251(text).c_str(), MB_OK | MB_ICONWARNING);
  HWND edit = GetDlgItem(dialog, field);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
}

void OnInit(HWND dialog, const BudgetSettings& settings) {
  const BudgetField field = ShowBudget(settings.megabytes);
  SendDlgItemMessageW(dialog, IDC_BUDGET_AMOUNT, EM_LIMITTEXT, 16, 0);
  SendDlgItemMessageW(dialog, IDC_BILLING_DAY, EM_LIMITTEXT, 2, 0);
  SetFieldText(dialog, IDC_BUDGET_AMOUNT, field.text);
  CheckRadioButton(dialog, IDC_BUDGET_MB, IDC_BUDGET_GB,
                   field.unit == BudgetUnit::kGigabytes ? IDC_BUDGET_GB : IDC_BUDGET_MB);
  SetFieldText(dialog, IDC_BILLING_DAY, std::to_string(settings.billingDay));
  // Opened from the tray, the dialog would otherwise come up behind the
  // window the user works in.
  SetForegroundWindow(dialog);
}

void OnOk(HWND dialog, BudgetSettings& settings) {
  const BudgetUnit unit =
      IsDlgButtonChecked(dialog, IDC_BUDGET_GB) == BST_CHECKED ? BudgetUnit::kGigabytes : BudgetUnit::kMegabytes;
  std::uint32_t megabytes = 0;
  const BudgetInput budget = ParseBudgetInput(FieldText(dialog, IDC_BUDGET_AMOUNT), unit, megabytes);
  if (budget == BudgetInput::kInvalid) return Refuse(dialog, IDC_BUDGET_AMOUNT, texts::kBadBudget);
  unsigned day = 0;
  if (!ParseBillingDayInput(FieldText(dialog, IDC_BILLING_DAY), day))
    return Refuse(dialog, IDC_BILLING_DAY, texts::kBadBillingDay);
  settings.megabytes = budget == BudgetInput::kValue ? megabytes : 0;
  settings.billingDay = day;
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK BudgetDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      g_open = dialog;
      OnInit(dialog, *reinterpret_cast<BudgetSettings*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        OnOk(dialog, *reinterpret_cast<BudgetSettings*>(GetWindowLongPtrW(dialog, DWLP_USER)));
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

bool RunBudgetDialog(HWND owner, BudgetSettings& settings) {
  if (g_open) {
    SetForegroundWindow(g_open);
    return false;
  }
  // Edited in a copy, so Cancel leaves the settings untouched.
  BudgetSettings edited = settings;
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), L"" BUDGET_DIALOG_NAME, owner, BudgetDialogProc,
                                         reinterpret_cast<LPARAM>(&edited));
  g_open = nullptr;
  if (result != IDOK) return false;
  // Only what the dialog edits: a look may have warned while it was open.
  ApplyBudgetChoice(settings, edited.megabytes, edited.billingDay);
  return true;
}
