// The program file's path and folder. Windows only.
#pragma once

#include <optional>
#include <string>

// The program file's full path, whatever its length; nothing on failure.
std::optional<std::wstring> ProgramPath();

// Makes the program's own folder the current directory, where the range
// files are read by bare name. A folder that cannot be read whole stays as it is.
void EnterProgramDirectory();
