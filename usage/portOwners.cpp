/*
 * Turns bytes per port into bytes per program, using a table of port owners and a cache of process
 * names. Name refreshes both when they are old enough, then ProgramOfPort searches the table for
 * each port and asks for a process's name at most once between refreshes.
 */
#include "usage/portOwners.h"

#include <algorithm>

std::vector<PortOwners::Named> PortOwners::Name(const std::vector<PortBytes>& ports, std::uint64_t nowMs,
                                                const OwnerSystem& system) {
  std::vector<Named> named;
  if (ports.empty()) return named;
  if (!everRead || nowMs - readAt >= kOwnerRefreshMs) Read(nowMs, system);
  std::map<std::string, std::uint64_t> sums;
  // Port 0 and ports without a known owner are summed together under the empty name.
  for (const PortBytes& p : ports) sums[p.port == 0 ? none : ProgramOfPort(p.port, system)] += p.bytes;
  for (auto& [program, bytes] : sums) named.push_back({program, bytes});
  return named;
}

void PortOwners::Read(std::uint64_t nowMs, const OwnerSystem& system) {
  // Noted before the attempt, so a failed read also waits kOwnerRefreshMs before the next one.
  everRead = true;
  readAt = nowMs;
  ++reads;
  owners.clear();
  // The system can give a finished process's pid to another program, so names last no longer than
  // the table.
  names.clear();
  if (!system.readOwners || !system.readOwners(owners)) {
    owners.clear();
    return;
  }
  std::sort(owners.begin(), owners.end(),
            [](const PortOwner& a, const PortOwner& b) { return a.port != b.port ? a.port < b.port : a.pid < b.pid; });
}

const std::string& PortOwners::ProgramOfPort(std::uint32_t port, const OwnerSystem& system) {
  // Finds the first entry of the port, which relies on the sort in Read.
  const auto it = std::lower_bound(owners.begin(), owners.end(), port,
                                   [](const PortOwner& o, std::uint32_t p) { return o.port < p; });
  // A port several endpoints share (a listener and its connections, one
  // socket per address) belongs to the first owner by pid; pid 0 is the
  // system's idle process, never a program.
  if (it == owners.end() || it->port != port || it->pid == 0) return none;
  const auto cached = names.find(it->pid);
  if (cached != names.end()) return cached->second;
  std::string name;
  if (!system.programOf || !system.programOf(it->pid, name)) name.clear();
  // A failed lookup is cached as an empty name too.
  return names.emplace(it->pid, FileNameOf(name)).first->second;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
