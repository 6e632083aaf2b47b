// The Windows Filtering Platform as the filter's WFP form uses it: the
// functions of fwpuclnt.dll, bound by name at run time (the program still
// starts where it is absent), and the layer and condition keys that
// MinGW-w64's headers declare nothing for.
#pragma once

#include "filter/filterPlatform.h"
#include "filter/stdcall.h"
#include "filter/wfp/wfpTypes.h"
#include "platform/uniqueHandle.h"

namespace wfp {

// The platform's documented keys.
inline constexpr GUID kLayerInboundIpPacketV4 = {
    0xc86fd1bf, 0x21cd, 0x497e, {0xa0, 0xbb, 0x17, 0x42, 0x5c, 0x88, 0x5c, 0x58}};
inline constexpr GUID kLayerInboundIpPacketV6 = {
    0xf52032cb, 0x991c, 0x46e7, {0x97, 0x1d, 0x26, 0x01, 0x45, 0x9a, 0x91, 0xca}};
inline constexpr GUID kLayerOutboundIpPacketV4 = {
    0x1e5c9fae, 0x8a84, 0x4135, {0xa3, 0x31, 0x95, 0x0b, 0x54, 0x22, 0x9e, 0xcd}};
inline constexpr GUID kLayerOutboundIpPacketV6 = {
    0xa3b3ab6b, 0x3564, 0x488c, {0x91, 0x17, 0xf3, 0x4e, 0x82, 0x14, 0x27, 0x63}};
// Every packet the host sends or receives passes its family's transport
// layers too, and there the protocol and ports can be told apart.
inline constexpr GUID kLayerInboundTransportV4 = {
    0x5926dfc8, 0xe3cf, 0x4426, {0xa2, 0x83, 0xdc, 0x39, 0x3f, 0x5d, 0x0f, 0x9d}};
inline constexpr GUID kLayerOutboundTransportV4 = {
    0x09e61aea, 0xd214, 0x46e2, {0x9b, 0x21, 0xb2, 0x6b, 0x0b, 0x2f, 0x28, 0xc8}};
inline constexpr GUID kLayerInboundTransportV6 = {
    0x634a869f, 0xfc23, 0x4b90, {0xb0, 0xc1, 0xbf, 0x62, 0x0a, 0x36, 0xae, 0x6f}};
inline constexpr GUID kLayerOutboundTransportV6 = {
    0xe1735bde, 0x013f, 0x4655, {0xb3, 0x51, 0xa4, 0x9e, 0x15, 0x76, 0x2d, 0xf0}};
inline constexpr GUID kConditionIpRemoteAddress = {
    0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};
inline constexpr GUID kConditionIpLocalAddress = {
    0xd9ee00de, 0xc1ef, 0x4617, {0xbf, 0xe3, 0xff, 0xd8, 0xf5, 0xa0, 0x89, 0x57}};
inline constexpr GUID kConditionInterfaceIndex = {
    0x667fd755, 0xd695, 0x434a, {0x8a, 0xf5, 0xd3, 0x83, 0x5a, 0x12, 0x59, 0xbc}};
inline constexpr GUID kConditionIpLocalInterface = {
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
inline constexpr GUID kConditionIpProtocol = {
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
inline constexpr GUID kConditionIpLocalPort = {
    0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}};
inline constexpr GUID kConditionIpRemotePort = {
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
// FWPM_CONDITION_ICMP_TYPE: for ICMP the local port field holds the type
// (and the remote one the code).
inline constexpr const GUID& kConditionIcmpType = kConditionIpLocalPort;
// What the host forwards for other machines (shared connections, the NAT of
// virtual machines and containers) passes neither the packet nor the
// transport layers: only these, where the conditions name the packet's two
// ends and the interfaces it arrived on and leaves by.
inline constexpr GUID kLayerIpForwardV4 = {
    0xa82acc24, 0x4ee1, 0x4ee1, {0xb4, 0x65, 0xfd, 0x1d, 0x25, 0xcb, 0x10, 0xa4}};
inline constexpr GUID kLayerIpForwardV6 = {
    0x7b964818, 0x19c7, 0x493a, {0xb7, 0x1f, 0x83, 0x2c, 0x36, 0x84, 0xd2, 0x8c}};
inline constexpr GUID kConditionIpSourceAddress = {
    0xae96897e, 0x2e94, 0x4bc9, {0xb3, 0x13, 0xb2, 0x7e, 0xe8, 0x0e, 0x57, 0x4d}};
inline constexpr GUID kConditionIpDestinationAddress = {
    0x2d79133b, 0xb390, 0x45c6, {0x86, 0x99, 0xac, 0xac, 0xea, 0xaf, 0xed, 0x33}};
inline constexpr GUID kConditionSourceInterfaceIndex = {
    0x2311334d, 0xc92d, 0x45bf, {0x94, 0x96, 0xed, 0xf4, 0x47, 0x82, 0x0e, 0x2d}};
inline constexpr GUID kConditionDestinationInterfaceIndex = {
    0x35cf6522, 0x4139, 0x45ee, {0xa0, 0xd5, 0x67, 0xb8, 0x09, 0x49, 0xd8, 0x79}};
// FWPM_CONDITION_FLAGS, a FWP_UINT32 of FWP_CONDITION_FLAG_... bits.
inline constexpr GUID kConditionFlags = {0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
inline constexpr UINT32 kFlagIsRawEndpoint = 0x00000010;  // FWP_CONDITION_FLAG_IS_RAW_ENDPOINT

inline constexpr UINT8 kProtocolIcmp = 1;     // IPPROTO_ICMP
inline constexpr UINT8 kProtocolIgmp = 2;     // IPPROTO_IGMP
inline constexpr UINT8 kProtocolUdp = 17;     // IPPROTO_UDP
inline constexpr UINT8 kProtocolIcmpV6 = 58;  // IPPROTO_ICMPV6

// Every object a dynamic session adds goes when its engine handle closes or
// its process ends, even by a crash: nothing is left behind a dead program.
inline constexpr UINT32 kSessionFlagDynamic = 0x00000001;  // FWPM_SESSION_FLAG_DYNAMIC
inline constexpr UINT32 kAuthnWinNt = 10;                  // RPC_C_AUTHN_WINNT

// Lumvex's own sublayer.
inline constexpr GUID kLumvexSubLayer = {0x5e3a1c7d, 0x92b4, 0x4f60, {0x8d, 0x21, 0x6a, 0x4e, 0x0b, 0x7f, 0x31, 0xc9}};

// One field a declaration, however long.
// clang-format off
// NOLINTBEGIN(readability-identifier-naming): the functions bear the platform's names
struct WfpFunctions {
  DWORD(WINAPI* FwpmEngineOpen0)(const wchar_t* serverName, UINT32 authnService,
                                 SEC_WINNT_AUTH_IDENTITY_W* authIdentity, const FWPM_SESSION0* session,
                                 HANDLE* engineHandle);
  DWORD(WINAPI* FwpmEngineClose0)(HANDLE engineHandle);
  DWORD(WINAPI* FwpmTransactionBegin0)(HANDLE engineHandle, UINT32 flags);
  DWORD(WINAPI* FwpmTransactionCommit0)(HANDLE engineHandle);
  DWORD(WINAPI* FwpmTransactionAbort0)(HANDLE engineHandle);
  DWORD(WINAPI* FwpmSubLayerAdd0)(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer, PSECURITY_DESCRIPTOR sd);
  DWORD(WINAPI* FwpmFilterAdd0)(HANDLE engineHandle, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR sd,
                                UINT64* id);
  DWORD(WINAPI* FwpmFilterDeleteById0)(HANDLE engineHandle, UINT64 id);
  // Optional: a sublayer by its key, which the form asks for its own as a
  // cheap call that fails once the engine has lost the session.
  DWORD(WINAPI* FwpmSubLayerGetByKey0)(HANDLE engineHandle, const GUID* key, FWPM_SUBLAYER0** subLayer);
  // The firewall permit's: the application identifier of a program file.
  DWORD(WINAPI* FwpmGetAppIdFromFileName0)(const wchar_t* fileName, FWP_BYTE_BLOB** appId);
  void(WINAPI* FwpmFreeMemory0)(void** p);
};
// NOLINTEND(readability-identifier-naming)
// clang-format on

#if defined(_WIN32) && !defined(_WIN64)
static_assert(stdcall::StackBytes(decltype(WfpFunctions::FwpmGetAppIdFromFileName0){}) == 8);
static_assert(stdcall::StackBytes(decltype(WfpFunctions::FwpmFreeMemory0){}) == 4);
static_assert(stdcall::StackBytes(decltype(WfpFunctions::FwpmSubLayerGetByKey0){}) == 12);
#endif

// Binds what every user of the engine calls: opening and closing it, the
// transactions, and adding a sublayer and filters. False if one is missing.
inline bool BindEngine(HMODULE m, WfpFunctions& f) {
  return LUMVEX_BIND(m, f, FwpmEngineOpen0) && LUMVEX_BIND(m, f, FwpmEngineClose0) &&
         LUMVEX_BIND(m, f, FwpmTransactionBegin0) && LUMVEX_BIND(m, f, FwpmTransactionCommit0) &&
         LUMVEX_BIND(m, f, FwpmTransactionAbort0) && LUMVEX_BIND(m, f, FwpmSubLayerAdd0) &&
         LUMVEX_BIND(m, f, FwpmFilterAdd0);
}

// Bound once, before the route monitor starts; read-only afterwards.
extern WfpFunctions Functions;

// An engine handle, closed through the bound FwpmEngineClose0.
struct CloseEngine {
  using Handle = HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { Functions.FwpmEngineClose0(h); }
};
using UniqueEngine = UniqueHandle<CloseEngine>;

}  // namespace wfp
