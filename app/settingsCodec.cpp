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

std::string QuotedRunCommand(std::string_view programPath) {
  std::string command;
  command.reserve(programPath.size() + 2);
  command += '"';
  command += programPath;
  command += '"';
  return command;
}

std::string RunCommandProgram(std::string_view command) {
  if (command.empty() || command.front() != '"') return std::string(command);
  const std::size_t close = command.find('"', 1);
  if (close == std::string_view::npos) return {};
  return std::string(command.substr(1, close - 1));
}

std::optional<std::string> ReadWholeString(const TruncatingFill& fill, std::uint32_t maxSize,
                                           std::uint32_t firstSize) {
  for (std::uint32_t size = std::max(firstSize, 2u); size <= maxSize; size *= 2) {
    std::vector<char> buffer(size, '\0');
    std::uint32_t length = fill(buffer.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) return std::string(buffer.data(), length);
  }
  return std::nullopt;
}

std::optional<std::string> ReadSizedString(const SizingFill& fill, std::uint32_t maxSize,
                                           std::uint32_t firstSize) {
  std::uint32_t size = firstSize;
  // A second round covers a text that grew between the calls.
  for (int round = 0; round < 3 && size <= maxSize; ++round) {
    std::vector<char> buffer(size, '\0');
    std::uint32_t length = fill(buffer.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) return std::string(buffer.data(), length);
    size = std::max(length, size + 1);
  }
  return std::nullopt;
}

std::string DirectoryOfPath(std::string_view fullPath) {
  std::size_t slash = fullPath.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  return std::string(fullPath.substr(0, slash + 1));
}
