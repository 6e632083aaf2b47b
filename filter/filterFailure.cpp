#include "filter/filterFailure.h"

#include "texts/texts.h"

namespace {

// Without printf, which the program does not otherwise pull in.
std::string CodeText(DWORD code) {
  const char* digits = "0123456789ABCDEF";
  bool hex = code >= 0x80000000u;  // an HRESULT reads better in hex
  DWORD base = hex ? 16 : 10;
  std::string text;
  do {
    text.insert(text.begin(), digits[code % base]);
    code /= base;
  } while (code != 0);
  return hex ? "0x" + text : text;
}

const char* Reason(DWORD code) {
  switch (code) {
    case 5:  // ERROR_ACCESS_DENIED: not elevated
      return texts::kReasonAccessDenied;
    case 1062:  // ERROR_SERVICE_NOT_ACTIVE
    case 1753:  // EPT_S_NOT_REGISTERED: the filtering engine does not answer
      return texts::kReasonServiceStopped;
    case 8:     // ERROR_NOT_ENOUGH_MEMORY
    case 14:    // ERROR_OUTOFMEMORY
    case 1450:  // ERROR_NO_SYSTEM_RESOURCES
    case 1816:  // ERROR_NOT_ENOUGH_QUOTA
      return texts::kReasonLimit;
    case 50:   // ERROR_NOT_SUPPORTED
    case 120:  // ERROR_CALL_NOT_IMPLEMENTED
      return texts::kReasonNoForm;
    default: return nullptr;
  }
}

}  // namespace

namespace {

std::string FailureText(const char* head, DWORD code, const char* tail) {
  std::string text = head;
  if (const char* reason = Reason(code)) {
    text += reason;
  } else {
    text += texts::kReasonCodeBefore;
    text += CodeText(code);
    text += texts::kReasonCodeAfter;
  }
  text += tail;
  return text;
}

}  // namespace

std::string FilterFailureText(DWORD code) { return FailureText(texts::kFilterNotMade, code, texts::kNotStarted); }

std::string RangesNotReplacedText(DWORD code) {
  return FailureText(texts::kRangesNotReplaced, code, texts::kOldRangesKept);
}
