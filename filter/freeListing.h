// Lists one source network as free in "usr.xml": one NET entry with `free`
// appended before the file's closing </RANGES>, in the file's own encoding
// (ANSI or UTF-16), or a new file of that one entry where there is none. The
// new file is written beside ("usr.xml.new") and put in place only once
// whole, the previous one kept as "usr.xml.bak"; a failure at any step
// leaves usr.xml as it was. Portable: the file operations are a table of
// functions (paths UTF-8). User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

struct ListingFiles {
  enum class Read { kFound, kMissing, kFailed };
  Read (*read)(const std::string& path, std::string& bytes) = nullptr;
  // A new file of these bytes, written through; false when it could not be.
  bool (*write)(const std::string& path, const std::string& bytes) = nullptr;
  // `replacement` in place of the existing `target`, which becomes `backup`
  // (one there before is replaced); false leaves `target` as it was.
  bool (*replace)(const std::string& target, const std::string& replacement, const std::string& backup) = nullptr;
  // `from` to `to`, where there is no `to`; false leaves both as they were.
  bool (*move)(const std::string& from, const std::string& to) = nullptr;
  void (*remove)(const std::string& path) = nullptr;
};

enum class ListingResult {
  kListed,
  kUnreadable,     // usr.xml is there but could not be read
  kNotARangeFile,  // it has no </RANGES> (nor <RANGES/>) to put the entry before
  kWriteFailed,    // the new file could not be written or put in place
};

// The entry for a network of traffic/paidKeys.h: IPv4
// `<NET addr="192.0.2.0" mask="255.255.255.0" free="1"/>`, IPv6
// `<NET addr="2001:db8:5::/48" free="1"/>`; empty for a key that is no network.
std::string FreeNetEntry(std::uint64_t network);
// `usr` with `entry` added, or empty when it has nowhere to go.
std::string WithFreeEntry(const std::string& usr, const std::string& entry);

// In `folder` (ending in a separator).
ListingResult ListNetworkAsFree(const std::string& folder, std::uint64_t network, const ListingFiles& files);
