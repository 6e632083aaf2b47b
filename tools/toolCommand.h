// lumvex-tool subcommands register themselves here; each lives in its own file.
#pragma once

struct ToolCommand {
  const char* name;                   // first argument that selects it
  const char* usage;                  // argument synopsis after the name, for the usage text
  int (*run)(int argc, char** argv);  // argv[0] is the subcommand name
};

// A file-scope `static RegisterToolCommand reg{{"name", "ARGS", Run}};` adds one.
struct RegisterToolCommand {
  explicit RegisterToolCommand(const ToolCommand& command);
};

// Prints the usage text to standard error and returns the exit code for a
// wrong command line (2).
int ToolUsage();
