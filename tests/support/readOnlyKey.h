// For tests: a registry key whose values cannot be written, as a denied
// access list makes it (Wine enforces it).
#pragma once

#include "platform/win32.h"

// Gives `key` (opened with WRITE_DAC) an access list that lets everyone only
// read it, or (readOnly false) none at all, which allows everything again.
inline bool SetKeyReadOnly(HKEY key, bool readOnly) {
  SECURITY_DESCRIPTOR sd;
  if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)) return false;
  alignas(8) BYTE aclBuffer[256];
  auto* acl = reinterpret_cast<PACL>(aclBuffer);
  if (readOnly) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return false;
    const bool built = InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
                       AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
    FreeSid(everyone);
    if (!built) return false;
  }
  if (!SetSecurityDescriptorDacl(&sd, TRUE, readOnly ? acl : nullptr, FALSE)) return false;
  return RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
}
