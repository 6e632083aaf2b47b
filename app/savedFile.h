// A file the user saves: the standard save dialog and the writing of the
// file. Windows only; user-interface thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

// What the dialog offers first: the type's name (code page 1251, as in the
// texts table), its extension without the dot, and the dialog's title.
struct SavedFileType {
  const char* name;  // "Файлы CSV (*.csv)"
  const wchar_t* extension;
  const char* title;
};

// The path the user chose in the save dialog, `type` offered first (then
// all files) and `suggestedName` filled in; empty when the user cancelled.
std::wstring AskSavePath(HWND owner, const std::wstring& suggestedName, const SavedFileType& type);

// Writes `bytes` as the file at `path`, replacing one that is there only
// once the whole new file is written: a failed write leaves the old file as
// it was. False on failure, with GetLastError telling why.
bool WriteWholeFile(const std::wstring& path, std::string_view bytes);
