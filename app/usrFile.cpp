/*
 * Carries out file reads, writes, swaps, moves and deletes on UTF-8 paths through the wide Win32
 * calls, and hands them out as one set of functions. Each path passes through Wide on its way to
 * the system, while the program's folder goes the other way, from UTF-16 to UTF-8. The functions
 * share no state, and each file handle is closed before its function returns.
 */
#include "usrFile.h"

#include "platform/programPath.h"
#include "platform/win32.h"
#include "platform/winHandles.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  // A zero length makes MultiByteToWideChar fail, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), needed);
  return wide;
}

// The range files are small: anything past this is not one.
constexpr DWORD kLongestFile = 64 * 1024 * 1024;

ListingFiles::Read ReadFile(const std::string& path, std::string& bytes) {
  UniqueFileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    // Only an absent file is kMissing; an absent folder or a locked file is kFailed.
    return error == ERROR_FILE_NOT_FOUND ? ListingFiles::Read::kMissing : ListingFiles::Read::kFailed;
  }
  LARGE_INTEGER size{};
  // Checked before the size is narrowed to a DWORD; exactly 64 MiB still passes.
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kLongestFile) return ListingFiles::Read::kFailed;
  bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  // An empty file is kFound with no bytes; a short read is a failure. The `::` reaches the Win32
  // call, which this function's own name hides.
  if (!bytes.empty() &&
      (!::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()))
    return ListingFiles::Read::kFailed;
  return ListingFiles::Read::kFound;
}

// Empties a file already at `path`; a failure after opening can leave it incomplete.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
  UniqueFileHandle file(
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size())
    return false;
  if (!FlushFileBuffers(file.Get())) return false;
  file.Reset();
  return true;
}

// The system puts the new file in place and the old one aside as the
// backup in one call, or leaves the target as it was.
bool Replace(const std::string& target, const std::string& replacement, const std::string& backup) {
  return ReplaceFileW(Wide(target).c_str(), Wide(replacement).c_str(), Wide(backup).c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE;
}

// Fails when `to` exists, since no replace flag is given.
bool Move(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

void Remove(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

}  // namespace

// Filled by position: WriteNewFile and Move have the same signature, so swapping them would still
// compile.
ListingFiles SystemListingFiles() { return {ReadFile, WriteNewFile, Replace, Move, Remove}; }

std::optional<std::string> ProgramFolderUtf8() {
  const std::optional<std::wstring> path = ProgramPath();
  if (!path) return std::nullopt;
  const std::size_t slash = path->find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::nullopt;
  // The + 1 keeps the backslash: "C:\Apps\x.exe" has its last one at 7, so 8 characters give
  // "C:\Apps\".
  const std::wstring folder = path->substr(0, slash + 1);
  const int size = static_cast<int>(folder.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, folder.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, folder.data(), size, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}
