#include "filter/freeListing.h"

#include <cctype>
#include <cstddef>

#include "platform/textCodec.h"
#include "traffic/paidKeys.h"

namespace {

constexpr char kUsr[] = "usr.xml";
constexpr char kNew[] = "usr.xml.new";
constexpr char kBackup[] = "usr.xml.bak";

// The file's text as one byte a character: UTF-16 units that are not ASCII
// become 0xFF, so only ASCII markup is found in either encoding.
struct Text {
  bool wide = false;
  std::size_t start = 0;  // after a byte-order mark
  std::string ascii;

  explicit Text(const std::string& bytes) {
    wide = TextLooksUnicode(bytes.data(), static_cast<int>(bytes.size()));
    if (!wide) {
      ascii = bytes;
      return;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
      start = 2;
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
      const unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
      ascii += unit < 0x80 ? static_cast<char>(unit) : '\xFF';
    }
  }
  std::size_t ByteAt(std::size_t index) const { return wide ? start + 2 * index : index; }
  std::string Encode(const std::string& text) const {
    if (!wide) return text;
    std::string out;
    for (char c : text) {
      out += c;
      out += '\0';
    }
    return out;
  }
};

bool SameLetters(const std::string& text, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i]; ++i)
    if (at + i >= text.size() || std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

std::size_t SkipSpace(const std::string& text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  return at;
}

}  // namespace

std::string FreeNetEntry(std::uint64_t network) {
  const std::string text = NetworkText(network);
  if (text.empty()) return {};
  if ((network & (0xFFull << 56)) == kNetworkV6) return "<NET addr=\"" + text + "\" free=\"1\"/>";
  return "<NET addr=\"" + text.substr(0, text.size() - 3) + "\" mask=\"255.255.255.0\" free=\"1\"/>";
}

std::string WithFreeEntry(const std::string& usr, const std::string& entry) {
  const Text text(usr);
  const std::string& a = text.ascii;
  // The last closing tag of the root: "</RANGES>", any case, space before ">".
  for (std::size_t at = a.rfind("</"); at != std::string::npos;
       at = at == 0 ? std::string::npos : a.rfind("</", at - 1)) {
    if (!SameLetters(a, at + 2, "RANGES")) continue;
    const std::size_t end = SkipSpace(a, at + 8);
    if (end >= a.size() || a[end] != '>') continue;
    const std::size_t cut = text.ByteAt(at);
    return usr.substr(0, cut) + text.Encode("  " + entry + "\r\n") + usr.substr(cut);
  }
  // An empty root written as one tag.
  for (std::size_t at = a.find('<'); at != std::string::npos; at = a.find('<', at + 1)) {
    if (!SameLetters(a, at + 1, "RANGES")) continue;
    std::size_t end = SkipSpace(a, at + 7);
    if (end + 1 >= a.size() || a[end] != '/' || a[end + 1] != '>') continue;
    const std::size_t from = text.ByteAt(at), to = text.ByteAt(end + 2);
    return usr.substr(0, from) + text.Encode("<RANGES>\r\n  " + entry + "\r\n</RANGES>") + usr.substr(to);
  }
  return {};
}

ListingResult ListNetworkAsFree(const std::string& folder, std::uint64_t network, const ListingFiles& files) {
  const std::string entry = FreeNetEntry(network);
  const std::string usr = folder + kUsr, fresh = folder + kNew, backup = folder + kBackup;
  std::string bytes;
  const ListingFiles::Read read = files.read(usr, bytes);
  if (read == ListingFiles::Read::kFailed) return ListingResult::kUnreadable;
  const bool existed = read == ListingFiles::Read::kFound;
  const std::string written = existed ? WithFreeEntry(bytes, entry) : "<RANGES>\r\n  " + entry + "\r\n</RANGES>\r\n";
  if (entry.empty() || written.empty()) return ListingResult::kNotARangeFile;
  if (!files.write(fresh, written)) {
    files.remove(fresh);
    return ListingResult::kWriteFailed;
  }
  if (existed ? files.replace(usr, fresh, backup) : files.move(fresh, usr)) return ListingResult::kListed;
  files.remove(fresh);
  return ListingResult::kWriteFailed;
}
