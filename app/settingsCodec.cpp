#include "settingsCodec.h"

#include <algorithm>
#include <vector>

void DecodeSettings(const StoredSettings& stored, AppState& state) {
  state.autoRun = stored.autoRun != 0;
  state.internetEnabled = stored.inetEnable != 0;
  state.internetAddr = stored.internetAddr;
}

StoredSettings EncodeSettings(const AppState& state) {
  StoredSettings stored;
  stored.autoRun = state.autoRun ? 1 : 0;
  // A timed opening is stored as closed: the next start knows nothing of its
  // limit and would otherwise open the Internet for good.
  stored.inetEnable = state.internetEnabled && !state.timed ? 1 : 0;
  stored.internetAddr = state.internetAddr;
  return stored;
}

std::wstring QuotedRunCommand(std::wstring_view programPath) {
  std::wstring command;
  command.reserve(programPath.size() + 2);
  command += L'"';
  command += programPath;
  command += L'"';
  return command;
}

std::wstring RunCommandProgram(std::wstring_view command) {
  if (command.empty() || command.front() != L'"') return std::wstring(command);
  const std::size_t close = command.find(L'"', 1);
  if (close == std::wstring_view::npos) return {};
  return std::wstring(command.substr(1, close - 1));
}

std::optional<std::wstring> ReadWholeString(const TruncatingFill& fill, std::uint32_t maxSize,
                                            std::uint32_t firstSize) {
  for (std::uint32_t size = std::max(firstSize, 2u); size <= maxSize; size *= 2) {
    std::vector<wchar_t> buffer(size, L'\0');
    std::uint32_t length = fill(buffer.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) return std::wstring(buffer.data(), length);
  }
  return std::nullopt;
}

std::optional<std::wstring> ReadSizedString(const SizingFill& fill, std::uint32_t maxSize,
                                            std::uint32_t firstSize) {
  std::uint32_t size = firstSize;
  // A second round covers a text that grew between the calls.
  for (int round = 0; round < 3 && size <= maxSize; ++round) {
    std::vector<wchar_t> buffer(size, L'\0');
    std::uint32_t length = fill(buffer.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) return std::wstring(buffer.data(), length);
    size = std::max(length, size + 1);
  }
  return std::nullopt;
}

std::wstring DirectoryOfPath(std::wstring_view fullPath, std::size_t fileNameAt) {
  if (fileNameAt == 0 || fileNameAt > fullPath.size()) return {};
  return std::wstring(fullPath.substr(0, fileNameAt));
}
