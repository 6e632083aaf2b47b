// GetExtendedTcpTable and GetExtendedUdpTable come with Windows XP SP2 and
// QueryFullProcessImageNameW with Vista: all are bound at run time, and an
// older system names no owner (or names it through psapi).
#include <winsock2.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winHandles.h"
#include "usage/portOwners.h"
#include "usage/processImage.h"

namespace {

// The tables' rows as IP Helper documents them (iphlpapi.h cannot be had
// here: ras.h, which it brings, declares an Ipv6Address of its own). Each
// table is a DWORD count and then its rows; ports in network order in the
// low 16 bits.
constexpr int kTcpTableOwnerPidAll = 5;  // TCP_TABLE_OWNER_PID_ALL
constexpr int kUdpTableOwnerPid = 1;     // UDP_TABLE_OWNER_PID
constexpr std::size_t kRowsOffset = sizeof(DWORD);
struct TcpRowOwnerPid {  // MIB_TCPROW_OWNER_PID
  DWORD dwState, dwLocalAddr, dwLocalPort, dwRemoteAddr, dwRemotePort, dwOwningPid;
};
struct Tcp6RowOwnerPid {  // MIB_TCP6ROW_OWNER_PID
  UCHAR ucLocalAddr[16];
  DWORD dwLocalScopeId, dwLocalPort;
  UCHAR ucRemoteAddr[16];
  DWORD dwRemoteScopeId, dwRemotePort, dwState, dwOwningPid;
};
struct UdpRowOwnerPid {  // MIB_UDPROW_OWNER_PID
  DWORD dwLocalAddr, dwLocalPort, dwOwningPid;
};
struct Udp6RowOwnerPid {  // MIB_UDP6ROW_OWNER_PID
  UCHAR ucLocalAddr[16];
  DWORD dwLocalScopeId, dwLocalPort, dwOwningPid;
};
static_assert(sizeof(TcpRowOwnerPid) == 24 && sizeof(Tcp6RowOwnerPid) == 56 && sizeof(UdpRowOwnerPid) == 12 &&
              sizeof(Udp6RowOwnerPid) == 28);

using GetExtendedTcpTableFn = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG);
using GetExtendedUdpTableFn = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG);

constexpr DWORD kQueryLimitedInformation = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION, Vista on
// Tables grow between the size's query and the read: a few tries.
constexpr int kTableTries = 4;

// Only the system folder's library, never one of the same name beside the program.
HMODULE SystemLibrary(const char* name) {
  char folder[MAX_PATH];
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  const std::string path = std::string(folder, n) + "\\" + name;
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

struct Calls {
  GetExtendedTcpTableFn tcp = nullptr;
  GetExtendedUdpTableFn udp = nullptr;
};

// Loaded once; the libraries stay for the life of the process.
const Calls& Bound() {
  static const Calls calls = [] {
    Calls c;
    if (HMODULE ip = SystemLibrary("iphlpapi.dll")) {
      c.tcp =
          reinterpret_cast<GetExtendedTcpTableFn>(reinterpret_cast<void*>(GetProcAddress(ip, "GetExtendedTcpTable")));
      c.udp =
          reinterpret_cast<GetExtendedUdpTableFn>(reinterpret_cast<void*>(GetProcAddress(ip, "GetExtendedUdpTable")));
    }
    return c;
  }();
  return calls;
}

// One table into `buffer`, asked for its size first; false when it cannot be read.
template <class Read>
bool ReadTable(std::vector<unsigned char>& buffer, Read read) {
  DWORD size = 0;
  for (int i = 0; i < kTableTries; ++i) {
    const DWORD r = read(buffer.empty() ? nullptr : buffer.data(), &size);
    if (r == NO_ERROR) return size >= sizeof(DWORD);
    if (r != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.assign(size, 0);
  }
  return false;
}

// The rows of a table of `Row` after its count, as many as fit.
template <class Row, class Each>
void EachRow(const std::vector<unsigned char>& buffer, Each each) {
  DWORD count = 0;
  std::memcpy(&count, buffer.data(), sizeof count);
  const std::size_t room = (buffer.size() - kRowsOffset) / sizeof(Row);
  for (std::size_t i = 0; i < count && i < room; ++i) {
    Row row;
    std::memcpy(&row, buffer.data() + kRowsOffset + i * sizeof(Row), sizeof row);
    each(row);
  }
}

std::uint32_t PortOf(DWORD networkOrder) { return ntohs(static_cast<u_short>(networkOrder)); }

bool ReadOwners(std::vector<PortOwner>& out) {
  const Calls& c = Bound();
  if (!c.tcp || !c.udp) return false;
  std::vector<unsigned char> buffer;
  bool any = false;
  for (ULONG family : {ULONG{AF_INET}, ULONG{AF_INET6}}) {
    buffer.clear();
    if (ReadTable(buffer, [&](void* table, DWORD* size) {
          return c.tcp(table, size, FALSE, family, kTcpTableOwnerPidAll, 0);
        })) {
      any = true;
      if (family == AF_INET)
        EachRow<TcpRowOwnerPid>(buffer, [&](const TcpRowOwnerPid& r) {
          out.push_back({PortKey(kProtocolTcp, PortOf(r.dwLocalPort)), r.dwOwningPid});
        });
      else
        EachRow<Tcp6RowOwnerPid>(buffer, [&](const Tcp6RowOwnerPid& r) {
          out.push_back({PortKey(kProtocolTcp, PortOf(r.dwLocalPort)), r.dwOwningPid});
        });
    }
    buffer.clear();
    if (ReadTable(buffer,
                  [&](void* table, DWORD* size) { return c.udp(table, size, FALSE, family, kUdpTableOwnerPid, 0); })) {
      any = true;
      if (family == AF_INET)
        EachRow<UdpRowOwnerPid>(buffer, [&](const UdpRowOwnerPid& r) {
          out.push_back({PortKey(kProtocolUdp, PortOf(r.dwLocalPort)), r.dwOwningPid});
        });
      else
        EachRow<Udp6RowOwnerPid>(buffer, [&](const Udp6RowOwnerPid& r) {
          out.push_back({PortKey(kProtocolUdp, PortOf(r.dwLocalPort)), r.dwOwningPid});
        });
    }
  }
  return any;
}

std::string Utf8Of(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), needed, nullptr, nullptr);
  return out;
}

bool ProgramOf(std::uint32_t pid, std::string& name) {
  UniqueKernelHandle process(OpenProcess(kQueryLimitedInformation, FALSE, pid));
  // Before Vista the limited right does not exist.
  if (!process) process.Reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return false;
  std::wstring path;
  if (!FullImageName(process.Get(), path) && !PsapiImageName(process.Get(), path)) return false;
  name = Utf8Of(path.data(), static_cast<int>(path.size()));
  return !name.empty();
}

}  // namespace

OwnerSystem SystemOwners() { return {ReadOwners, ProgramOf}; }
