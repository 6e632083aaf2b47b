/*
 * The program's path is read with a growing buffer, made a full path, cut where the system says
 * the file name begins, and the folder becomes the current directory. A step that yields nothing
 * leaves the directory unchanged.
 */
#include "platform/programPath.h"

#include "platform/pathText.h"
#include "platform/win32.h"

std::optional<std::wstring> ProgramPath() {
  return ReadWholeString([](wchar_t* buffer, std::uint32_t size) {
    return static_cast<std::uint32_t>(GetModuleFileNameW(nullptr, buffer, size));
  });
}

void EnterProgramDirectory() {
  std::optional<std::wstring> module = ProgramPath();
  if (!module) return;
  std::size_t fileNameAt = 0;
  std::optional<std::wstring> full = ReadSizedString([&](wchar_t* buffer, std::uint32_t size) {
    wchar_t* filePart = nullptr;
    const DWORD length = GetFullPathNameW(module->c_str(), size, buffer, &filePart);
    // filePart points into this round's buffer, which is gone once the read returns, so only the
    // offset is kept.
    fileNameAt = filePart ? static_cast<std::size_t>(filePart - buffer) : 0;
    return static_cast<std::uint32_t>(length);
  });
  if (!full) return;
  std::wstring directory = DirectoryOfPath(*full, fileNameAt);
  // A folder too long for the system stays where it is: never a cut-off one.
  if (!directory.empty()) SetCurrentDirectoryW(directory.c_str());
}
