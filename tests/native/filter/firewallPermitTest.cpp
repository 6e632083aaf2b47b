// The permit that lets inbound packets reach the receive-all sockets past the
// firewall, over a small fake of the Windows Filtering Platform of its own:
// what it adds, in which session, and that a failure at any step leaves
// nothing behind.
#include "filter/firewallPermit.h"

#include "filter/filterPlatform.h"
#include "filter/wfp/wfpApi.h"
#include "filter/wfp/wfpTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr GUID kRecvAcceptV4 = {0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
constexpr GUID kRecvAcceptV6 = {0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
constexpr GUID kAppIdField = {0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
constexpr UINT32 kClearActionRight = 0x8;
constexpr DWORD kAccessDenied = 5;
const wchar_t kProgram[] = L"C:\\Lumvex\\lumvex.exe";

bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Permit {
  GUID layer;
  GUID subLayer;
  UINT32 flags;
  bool permit;
  std::string appId;  // the application id condition's blob; empty if the filter had other conditions
  bool rawOnly;       // and a condition that its endpoint be raw
};

struct Engine {
  bool dynamic = false;
  bool inTransaction = false;
  std::vector<Permit> pending, committed;
  std::vector<FWPM_SUBLAYER0> pendingSubLayers, subLayers;
};

// Which call fails, and with what.
enum class Step { kNone, kOpen, kAppId, kBegin, kSubLayer, kFilterV4, kFilterV6, kCommit };

struct Fake {
  bool libraryThere = true;
  std::string missing;  // an export the library lacks
  Step failing = Step::kNone;
  DWORD failure = kAccessDenied;

  int loads = 0, unloads = 0, opens = 0, aborts = 0, blobsOut = 0, badCalls = 0;
  std::vector<GUID> heldElsewhere;   // sublayer keys another process's session holds
  std::map<HANDLE, Engine> engines;  // the open ones
  std::vector<Engine> closed;
  std::uintptr_t nextHandle = 0x10;
};
Fake g_fake;

// An unknown or already closed handle counts as a bad call, so closing a session twice fails the
// test. The pointer is good until the entry is erased.
Engine* Find(HANDLE h) {
  auto it = g_fake.engines.find(h);
  if (it != g_fake.engines.end()) return &it->second;
  ++g_fake.badCalls;
  return nullptr;
}

DWORD WINAPI Open(const wchar_t* server, UINT32, SEC_WINNT_AUTH_IDENTITY_W*, const FWPM_SESSION0* session,
                  HANDLE* engine) {
  if (server || !session || !session->displayData.name) ++g_fake.badCalls;
  if (g_fake.failing == Step::kOpen) return g_fake.failure;
  ++g_fake.opens;
  *engine = reinterpret_cast<HANDLE>(g_fake.nextHandle++);
  // The low bit of the session's flags asks for a dynamic session, whose objects the platform
  // removes when the session ends.
  g_fake.engines[*engine].dynamic = session && (session->flags & 1);
  return NO_ERROR;
}

DWORD WINAPI Close(HANDLE h) {
  Engine* e = Find(h);
  if (!e) return 6;
  // The copy must come before the erase, because e points into the map entry. It lets a test
  // inspect a session after it has gone.
  g_fake.closed.push_back(*e);
  g_fake.engines.erase(h);
  return NO_ERROR;
}

DWORD WINAPI Begin(HANDLE h, UINT32) {
  Engine* e = Find(h);
  if (!e) return 6;
  // No transaction has begun here, so an Abort after this failure would count as a bad call.
  if (g_fake.failing == Step::kBegin) return g_fake.failure;
  e->inTransaction = true;
  return NO_ERROR;
}

DWORD WINAPI Commit(HANDLE h) {
  Engine* e = Find(h);
  if (!e || !e->inTransaction) return ++g_fake.badCalls, 0x8032000C;
  // Cleared before the failure is considered: a failed commit also ends the transaction, and an
  // Abort after it is misuse. Hence the commit case expects 0 aborts.
  e->inTransaction = false;
  if (g_fake.failing == Step::kCommit) {
    e->pending.clear();
    e->pendingSubLayers.clear();
    return g_fake.failure;
  }
  // Appending keeps the order of the calls, which the first test relies on when it reads IPv4 at
  // index 0 and IPv6 at 1.
  e->committed.insert(e->committed.end(), e->pending.begin(), e->pending.end());
  e->subLayers.insert(e->subLayers.end(), e->pendingSubLayers.begin(), e->pendingSubLayers.end());
  e->pending.clear();
  e->pendingSubLayers.clear();
  return NO_ERROR;
}

DWORD WINAPI Abort(HANDLE h) {
  Engine* e = Find(h);
  if (!e || !e->inTransaction) return ++g_fake.badCalls, 0x8032000C;
  ++g_fake.aborts;
  e->inTransaction = false;
  e->pending.clear();
  e->pendingSubLayers.clear();
  return NO_ERROR;
}

DWORD WINAPI AddSubLayer(HANDLE h, const FWPM_SUBLAYER0* subLayer, PSECURITY_DESCRIPTOR) {
  Engine* e = Find(h);
  if (!e) return 6;
  if (!e->inTransaction || !subLayer->displayData.name) ++g_fake.badCalls;
  if (g_fake.failing == Step::kSubLayer) return g_fake.failure;
  for (const GUID& held : g_fake.heldElsewhere)
    if (Same(held, subLayer->subLayerKey)) return 0x80320009;  // FWP_E_ALREADY_EXISTS
  e->pendingSubLayers.push_back(*subLayer);
  return NO_ERROR;
}

DWORD WINAPI AddFilter(HANDLE h, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR, UINT64* id) {
  Engine* e = Find(h);
  if (!e) return 6;
  if (!e->inTransaction || !filter->displayData.name) ++g_fake.badCalls;
  const bool v4 = Same(filter->layerKey, kRecvAcceptV4);
  if ((v4 && g_fake.failing == Step::kFilterV4) || (!v4 && g_fake.failing == Step::kFilterV6)) return g_fake.failure;
  Permit p{filter->layerKey, filter->subLayerKey, filter->flags, filter->action.type == FWP_ACTION_PERMIT, "", false};
  std::string appId;
  int others = 0;
  for (UINT32 k = 0; k < filter->numFilterConditions; ++k) {
    const FWPM_FILTER_CONDITION0& c = filter->filterCondition[k];
    if (Same(c.fieldKey, kAppIdField) && c.matchType == FWP_MATCH_EQUAL &&
        c.conditionValue.type == FWP_BYTE_BLOB_TYPE && c.conditionValue.byteBlob && appId.empty())
      appId.assign(reinterpret_cast<const char*>(c.conditionValue.byteBlob->data), c.conditionValue.byteBlob->size);
    else if (Same(c.fieldKey, wfp::kConditionFlags) && c.matchType == FWP_MATCH_FLAGS_ALL_SET &&
             c.conditionValue.type == FWP_UINT32 && c.conditionValue.uint32 == wfp::kFlagIsRawEndpoint && !p.rawOnly)
      p.rawOnly = true;
    else ++others;
  }
  if (others == 0) p.appId = appId;
  e->pending.push_back(p);
  *id = e->pending.size();
  return NO_ERROR;
}

// The application id of a file, as the fake makes it: the name's bytes.
DWORD WINAPI AppIdOf(const wchar_t* file, FWP_BYTE_BLOB** appId) {
  if (g_fake.failing == Step::kAppId) return g_fake.failure;
  // The terminating null is included: kProgram has 20 characters, which makes 42 bytes where
  // wchar_t takes two and 84 where it takes four.
  const size_t bytes = (std::wcslen(file) + 1) * sizeof(wchar_t);
  auto* blob = new FWP_BYTE_BLOB{static_cast<UINT32>(bytes), new UINT8[bytes]};
  std::memcpy(blob->data, file, bytes);
  ++g_fake.blobsOut;
  *appId = blob;
  return NO_ERROR;
}

// Undoes both allocations of AppIdOf. The caller's pointer is set to null, so a repeated call does
// nothing and blobsOut is not lowered twice.
void WINAPI FreeMemory(void** p) {
  auto* blob = static_cast<FWP_BYTE_BLOB*>(*p);
  if (!blob) return;
  delete[] blob->data;
  delete blob;
  --g_fake.blobsOut;
  *p = nullptr;
}

// Must build the same bytes as AppIdOf, terminator included. The length is passed explicitly
// because the bytes contain zeros.
std::string AppIdBytes(const wchar_t* file) {
  return std::string(reinterpret_cast<const char*>(file), (std::wcslen(file) + 1) * sizeof(wchar_t));
}

// Only compared, never dereferenced, so any value but null would serve.
HMODULE const kLibrary = reinterpret_cast<HMODULE>(0x1234);

HMODULE Load(const char* name) {
  if (std::strcmp(name, "fwpuclnt.dll") != 0 || !g_fake.libraryThere) return nullptr;
  ++g_fake.loads;
  return kLibrary;
}
void Unload(HMODULE) { ++g_fake.unloads; }
void* FindExport(HMODULE module, const char* name) {
  if (module != kLibrary || g_fake.missing == name) return nullptr;
  // The casts drop the signatures, so the compiler cannot notice a fake whose parameters differ
  // from the type its caller casts back to.
  const std::map<std::string, void*> exports = {
      {"FwpmEngineOpen0", reinterpret_cast<void*>(Open)},
      {"FwpmEngineClose0", reinterpret_cast<void*>(Close)},
      {"FwpmTransactionBegin0", reinterpret_cast<void*>(Begin)},
      {"FwpmTransactionCommit0", reinterpret_cast<void*>(Commit)},
      {"FwpmTransactionAbort0", reinterpret_cast<void*>(Abort)},
      {"FwpmSubLayerAdd0", reinterpret_cast<void*>(AddSubLayer)},
      {"FwpmFilterAdd0", reinterpret_cast<void*>(AddFilter)},
      {"FwpmGetAppIdFromFileName0", reinterpret_cast<void*>(AppIdOf)},
      {"FwpmFreeMemory0", reinterpret_cast<void*>(FreeMemory)},
  };
  auto it = exports.find(name);
  return it == exports.end() ? nullptr : it->second;
}

class FirewallPermitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = Fake{};
    FilterPlatform fake = CurrentFilterPlatform();
    fake.libraries = {.load = Load, .find = FindExport, .unload = Unload};
    installed.emplace(fake);
  }
  void TearDown() override {
    ClosePermitSession();
    EXPECT_TRUE(g_fake.engines.empty()) << "a session was left open";
    EXPECT_EQ(g_fake.loads, g_fake.unloads) << "the library was kept";
    EXPECT_EQ(g_fake.blobsOut, 0) << "the application id was not given back";
    EXPECT_EQ(g_fake.badCalls, 0);
    installed.reset();
  }
  std::optional<ScopedSeam<FilterPlatform>> installed;
};

TEST_F(FirewallPermitTest, HardPermitsForTheProgramInATopSublayerOfADynamicSession) {
  ASSERT_EQ(PermitReceiveAllThroughFirewall(kProgram), NO_ERROR);
  ASSERT_EQ(g_fake.engines.size(), 1u);
  const Engine& e = g_fake.engines.begin()->second;
  EXPECT_TRUE(e.dynamic) << "a crash must take the permits with it";
  ASSERT_EQ(e.subLayers.size(), 1u);
  EXPECT_EQ(e.subLayers[0].weight, 0xFFFF) << "evaluated before every other sublayer";
  ASSERT_EQ(e.committed.size(), 2u);
  EXPECT_TRUE(Same(e.committed[0].layer, kRecvAcceptV4));
  EXPECT_TRUE(Same(e.committed[1].layer, kRecvAcceptV6));
  for (const Permit& p : e.committed) {
    EXPECT_TRUE(p.permit);
    EXPECT_TRUE(p.flags & kClearActionRight) << "a soft permit loses to the firewall's block in its sublayer";
    EXPECT_TRUE(Same(p.subLayer, e.subLayers[0].subLayerKey));
    EXPECT_EQ(p.appId, AppIdBytes(kProgram)) << "for this program alone";
    EXPECT_TRUE(p.rawOnly) << "its receive-all sockets alone, not every socket the user's rules may block";
  }

  EXPECT_EQ(PermitReceiveAllThroughFirewall(kProgram), NO_ERROR);
  EXPECT_EQ(g_fake.opens, 1) << "a second call adds nothing";
  ClosePermitSession();
  EXPECT_TRUE(g_fake.engines.empty());
  EXPECT_EQ(g_fake.loads, g_fake.unloads);
}

// lumvex.exe /check beside the running tray: the tray's session holds the
// sublayer, and the check's permits stand in a sublayer of their own.
TEST_F(FirewallPermitTest, ASecondRunBesideTheFirstHasASublayerOfItsOwn) {
  ASSERT_EQ(PermitReceiveAllThroughFirewall(kProgram), NO_ERROR);
  const GUID first = g_fake.engines.begin()->second.subLayers.at(0).subLayerKey;
  ClosePermitSession();
  g_fake.heldElsewhere = {first};
  ASSERT_EQ(PermitReceiveAllThroughFirewall(kProgram), NO_ERROR);
  ASSERT_EQ(g_fake.engines.size(), 1u);
  const Engine& e = g_fake.engines.begin()->second;
  EXPECT_EQ(g_fake.aborts, 1) << "the first try is given up whole";
  ASSERT_EQ(e.subLayers.size(), 1u);
  EXPECT_FALSE(Same(e.subLayers[0].subLayerKey, first));
  EXPECT_EQ(e.subLayers[0].weight, 0xFFFF);
  ASSERT_EQ(e.committed.size(), 2u);
  for (const Permit& p : e.committed) {
    EXPECT_TRUE(Same(p.subLayer, e.subLayers[0].subLayerKey));
    EXPECT_EQ(p.appId, AppIdBytes(kProgram));
  }
}

TEST_F(FirewallPermitTest, NothingToDoWithoutThePlatform) {
  struct Case {
    const char* name;
    bool libraryThere;
    const char* missing;
  } cases[] = {
      {"no fwpuclnt.dll (Windows XP)", false, ""},
      {"a library without the application id", true, "FwpmGetAppIdFromFileName0"},
      {"a library without FwpmFreeMemory0", true, "FwpmFreeMemory0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // g_fake is not reset between cases, so each sets both fields; a leftover missing export would
    // otherwise carry over.
    g_fake.libraryThere = c.libraryThere;
    g_fake.missing = c.missing;
    EXPECT_EQ(PermitReceiveAllThroughFirewall(kProgram), NO_ERROR);
    EXPECT_EQ(g_fake.opens, 0);
    EXPECT_EQ(g_fake.loads, g_fake.unloads);
  }
}

TEST_F(FirewallPermitTest, AFailureAtAnyStepLeavesNothingAndIsAnswered) {
  struct Case {
    Step step;
    const char* name;
    int aborts;  // a begun transaction is aborted, not left to the close
  } cases[] = {
      {Step::kOpen, "the session", 0},         {Step::kAppId, "the application id", 0},
      {Step::kBegin, "the transaction", 0},    {Step::kSubLayer, "the sublayer", 1},
      {Step::kFilterV4, "the IPv4 permit", 1}, {Step::kFilterV6, "the IPv6 permit", 1},
      {Step::kCommit, "the commit", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake.failing = c.step;
    // aborts and closed start afresh for each case, while loads and unloads run on, since only
    // their equality matters.
    g_fake.aborts = 0;
    g_fake.closed.clear();
    EXPECT_EQ(PermitReceiveAllThroughFirewall(kProgram), kAccessDenied);
    EXPECT_TRUE(g_fake.engines.empty()) << "the session was closed";
    EXPECT_EQ(g_fake.aborts, c.aborts);
    // When the open itself fails, closed is empty and this loop checks nothing; the other cases
    // each leave a closed session to inspect.
    for (const Engine& e : g_fake.closed) EXPECT_TRUE(e.committed.empty()) << "a permit was committed";
    EXPECT_EQ(g_fake.loads, g_fake.unloads);
    EXPECT_EQ(g_fake.blobsOut, 0);
  }
  // Once the platform takes it, the next call succeeds.
  g_fake.failing = Step::kNone;
  EXPECT_EQ(PermitReceiveAllThroughFirewall(kProgram), NO_ERROR);
  EXPECT_EQ(g_fake.engines.size(), 1u);
}

}  // namespace
