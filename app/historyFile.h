// The history's file: the standard save dialog and the writing of the file.
// Windows only; user-interface thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

// The path the user chose in the save dialog, "CSV" offered first and
// `suggestedName` filled in; empty when the user cancelled.
std::wstring AskHistoryFilePath(HWND owner, const std::wstring& suggestedName);

// Writes `bytes` as the file at `path`, replacing one that is there only
// once the whole new file is written: a failed write leaves the old file as
// it was. False on failure, with GetLastError telling why.
bool WriteWholeFile(const std::wstring& path, std::string_view bytes);
