#include "settingsCodec.h"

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
