// Addresses as the range files and lumvex-tool write them. Parsed here, not
// by the system's calls: Windows XP has no inet_pton, and inet_addr reads
// shorthand, octal and hexadecimal forms. The simulation reads and writes
// them with the same code.
#pragma once

#include "platform/ipv6Address.h"

#include <cstdint>
#include <string>

// Strict a.b.c.d, four decimal numbers 0 to 255 (at most three digits, no
// leading zero, nothing before, between or after); the result in network
// byte order.
bool ParseDotted(const char* text, std::uint32_t* address);

// An IPv6 address in any text form of RFC 4291: eight groups of one to four
// hexadecimal digits, one "::" for a run of zero groups, the last 32 bits
// also as a dotted IPv4 address. No zone id, nothing before or after.
bool ParseIpv6(const char* text, Ipv6Address* address);

// RFC 5952's form: lower case, no leading zeros, the longest run of two or
// more zero groups (the first of equal runs) as "::".
std::string Ipv6Text(const Ipv6Address& address);

// An IPv4-mapped address (::ffff:a.b.c.d, RFC 4291 2.5.5.2): true and
// a.b.c.d in network byte order. No packet carries one: it names IPv4 traffic.
bool MappedIpv4(const Ipv6Address& address, std::uint32_t* v4);

// Whether a prefix shorter than /96 holds the whole IPv4-mapped block
// ::ffff:0:0/96 (a prefix of /96 or longer inside it is a mapped prefix).
bool HoldsMappedBlock(const Ipv6Address& address, unsigned prefixLength);

// A prefix length written in decimal, 0 to `max`, no sign, no leading zero;
// the whole text.
bool ParsePrefixLength(const char* text, unsigned max, unsigned* length);
