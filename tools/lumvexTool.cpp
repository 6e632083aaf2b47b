// lumvex-tool: the portable core from the command line.
#include "toolCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A function-local static is built on first use. Registrations run during static initialization,
// whose order across source files is unspecified, so a plain global vector might not exist yet
// when the first one arrives.
std::vector<ToolCommand>& Commands() {
  static std::vector<ToolCommand> commands;
  return commands;
}

}  // namespace

RegisterToolCommand::RegisterToolCommand(const ToolCommand& command) { Commands().push_back(command); }

int ToolUsage() {
  // Sorts a copy, leaving the registered list in its own order.
  auto commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const ToolCommand& a, const ToolCommand& b) { return std::strcmp(a.name, b.name) < 0; });
  std::fprintf(stderr, "usage:\n");
  for (const ToolCommand& c : commands) std::fprintf(stderr, "  lumvex-tool %s %s\n", c.name, c.usage);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return ToolUsage();
  // For "amount 5" the command gets argc 2, with its own name as argv[0].
  for (const ToolCommand& c : Commands())
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  return ToolUsage();
}
