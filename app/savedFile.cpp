#include "savedFile.h"

#include <commdlg.h>

#include "platform/wideText.h"
#include "platform/winHandles.h"
#include "texts/texts.h"

namespace {

constexpr DWORD kPathCapacity = 32768;  // the longest path the system takes

// Pairs of a filter's name and its pattern, each ending in a zero, and a
// zero after the last pair.
std::wstring Filters(const SavedFileType& type) {
  std::wstring filters = WideFromCp1251(type.name);
  filters.append(1, L'\0').append(L"*.").append(type.extension).append(1, L'\0');
  filters.append(WideFromCp1251(texts::kAllFilesFilter)).append(1, L'\0').append(L"*.*").append(1, L'\0');
  return filters;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  // "C:\file.csv": the drive's root keeps its backslash.
  return path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::wstring AskSavePath(HWND owner, const std::wstring& suggestedName, const SavedFileType& type) {
  std::wstring path(kPathCapacity, L'\0');
  suggestedName.copy(path.data(), kPathCapacity - 1);
  const std::wstring filters = Filters(type);
  const std::wstring title = WideFromCp1251(type.title);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = kPathCapacity;
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = type.extension;
  // The program's folder stays the current one: the range files are read by bare name.
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return {};
  path.resize(wcslen(path.c_str()));
  return path;
}

bool WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  // A new file of its own beside the chosen one, then moved over it.
  std::wstring temporary(MAX_PATH + 1, L'\0');
  if (!GetTempFileNameW(FolderOf(path).c_str(), L"lvx", 0, temporary.data())) return false;
  temporary.resize(wcslen(temporary.c_str()));
  bool written = false;
  {
    UniqueFileHandle file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    written = file && WriteAll(file.Get(), bytes);
  }
  if (written && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  LastErrorGuard keep;
  DeleteFileW(temporary.c_str());
  return false;
}
