// The autorun task in the Task Scheduler's XML form. Portable, so the text is
// checked natively; app/autorun.cpp registers it.
#pragma once

#include <string>

// At the logon of `user` (DOMAIN\name; any user's logon when empty), with the
// highest rights, no time limit and no regard to batteries; the action runs
// `command`, the quoted program path.
std::wstring LogonTaskXml(const std::wstring& user, const std::wstring& command);
