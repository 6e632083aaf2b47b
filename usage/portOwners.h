// Which program received each paid datagram: the local port (the destination
// port of a received TCP or UDP datagram) to the process that owns it, from
// the system's tables of endpoints with their owners, and the process to its
// program's file name. The tables are read again at most every few seconds,
// and only while paid bytes come with ports to name, so nothing runs while
// no paid traffic flows. Portable: the system's side is a table of functions.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "traffic/paidKeys.h"

struct PortOwner {
  std::uint32_t port;  // PortKey
  std::uint32_t pid;
  bool operator==(const PortOwner&) const = default;
};

struct OwnerSystem {
  // The TCP and UDP endpoints of both families with their owners; false when
  // the system has no such tables (Windows XP before SP2) or they could not
  // be read. Without it every port's owner is unknown.
  bool (*readOwners)(std::vector<PortOwner>& out) = nullptr;
  // The file name of the process's program, UTF-8 ("firefox.exe"); false
  // when it cannot be told.
  bool (*programOf)(std::uint32_t pid, std::string& name) = nullptr;
};

// The tables are not read again sooner than this after the last read.
inline constexpr std::uint64_t kOwnerRefreshMs = 3000;

class PortOwners {
 public:
  struct Named {
    std::string program;  // empty: not found
    std::uint64_t bytes;
    bool operator==(const Named&) const = default;
  };
  // The program of each port's bytes (bytes of one program summed). `nowMs`
  // is a millisecond clock that only goes on.
  std::vector<Named> Name(const std::vector<PortBytes>& ports, std::uint64_t nowMs, const OwnerSystem& system);
  // How often the tables were read, for the tests.
  unsigned Reads() const { return reads; }

 private:
  void Read(std::uint64_t nowMs, const OwnerSystem& system);
  const std::string& ProgramOfPort(std::uint32_t port, const OwnerSystem& system);

  std::vector<PortOwner> owners;               // by port, then pid
  std::map<std::uint32_t, std::string> names;  // pid → program, since the last read
  bool everRead = false;
  std::uint64_t readAt = 0;
  unsigned reads = 0;
  std::string none;
};

// The file name of a path: after the last '\' or '/'.
std::string FileNameOf(const std::string& path);

// The system's tables and names (Windows: usage/portOwnersWin32.cpp), each
// function bound at run time; missing ones stay null.
OwnerSystem SystemOwners();
