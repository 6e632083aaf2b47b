#include "logonTask.h"

namespace {

// Element content taken from outside (a path, a user name) cannot add markup.
std::wstring XmlEscaped(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::wstring LogonTaskXml(const std::wstring& user, const std::wstring& command) {
  const std::wstring userId = user.empty() ? std::wstring() : L"<UserId>" + XmlEscaped(user) + L"</UserId>";
  // Filtering and counting need administrator rights; the default time limit
  // would end a tray program after three days.
  return L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
         L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
         L"<Triggers><LogonTrigger><Enabled>true</Enabled>" +
         userId +
         L"</LogonTrigger></Triggers>"
         L"<Principals><Principal id=\"Author\">" +
         userId +
         L"<LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel></Principal></Principals>"
         L"<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"
         L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
         L"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"
         L"<ExecutionTimeLimit>PT0S</ExecutionTimeLimit><Enabled>true</Enabled></Settings>"
         L"<Actions Context=\"Author\"><Exec><Command>" +
         XmlEscaped(command) +
         L"</Command></Exec></Actions>"
         L"</Task>";
}
