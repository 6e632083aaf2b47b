// Parses generated range files of 1,000, 10,000 and 200,000 NET entries with
// the Lumvex reader and with pugixml (built from source with the same flags,
// bench/xml/CMakeLists.txt), tinyxml2, expat and libxml2, and walks every NET
// entry's attributes; prints MB/s and peak heap use side by side, then the
// ratios of the reader to each peer.
// Two ways in, both printed:
//   file:   each parser loads the same file through its own file path
//           (expat, which has none, reads it in 64 KB pieces as its manual does);
//   memory: each gets the same text in memory through its entry that leaves
//           the caller's text alone, so each makes its one copy (or none).
// Every parser builds (or, for expat, walks) the whole document; timing
// includes releasing it, and peak heap is counted the same way for all. Each
// case runs five times, interleaved with the others; the table shows medians.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/xml/heapCounter.h"
#include "bench/xml/xmlPeers.h"
#include "xml/xmlParser.h"

namespace {

const std::string& RangeFile(int entries) {
  static std::map<int, std::string> files;
  std::string& text = files[entries];
  if (text.empty()) text = RangeText(entries);
  return text;
}

// The generated file on disk, written once per size.
const std::string& RangePath(int entries) {
  static std::map<int, std::string> paths;
  std::string& path = paths[entries];
  if (path.empty()) {
    path = "/tmp/lumvex-xml-bench-" + std::to_string(getpid()) + "-" + std::to_string(entries) + ".xml";
    WriteWholeFile(path, RangeFile(entries));
  }
  return path;
}

// One parse of the whole text or file; returns the NET entries seen (checked once).
using ParseFn = int (*)(const std::string& text);
using LoadFn = int (*)(const char* path);

int CountLumvex(const XmlElement& root, const XmlParseResult& r) {
  return r.code == XmlOk ? WalkLumvexTree(root).nets : -1;
}

int ParseLumvex(const std::string& text) {
  XmlParseResult r{};
  XmlElement root = XmlParseText(text.c_str(), "RANGES", &r);
  return CountLumvex(root, r);
}

int LoadLumvex(const char* path) {
  XmlParseResult r{};
  XmlElement root = XmlParseFile(path, "RANGES", &r);
  return CountLumvex(root, r);
}

int CountPugixml(const pugi::xml_document& doc) { return WalkPugixmlTree(doc).nets; }

int ParsePugixml(const std::string& text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return -1;
  return CountPugixml(doc);
}

int LoadPugixml(const char* path) {
  pugi::xml_document doc;
  if (!doc.load_file(path)) return -1;
  return CountPugixml(doc);
}

int CountTinyxml2(const tinyxml2::XMLDocument& doc) {
  int n = 0;
  unsigned sum = 0;
  for (auto* net = doc.FirstChildElement("RANGES")->FirstChildElement("NET"); net;
       net = net->NextSiblingElement("NET")) {
    ++n;
    for (auto* a = net->FirstAttribute(); a; a = a->Next())
      sum += static_cast<unsigned char>(a->Name()[0]) + static_cast<unsigned char>(a->Value()[0]);
  }
  benchmark::DoNotOptimize(sum);
  return n;
}

int ParseTinyxml2(const std::string& text) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return -1;
  return CountTinyxml2(doc);
}

int LoadTinyxml2(const char* path) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(path) != tinyxml2::XML_SUCCESS) return -1;
  return CountTinyxml2(doc);
}

struct ExpatSeen {
  int nets = 0;
  int attrs = 0;
  unsigned sum = 0;
};

XML_Parser NewExpat(ExpatSeen* seen) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, seen);
  XML_SetStartElementHandler(p, [](void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<ExpatSeen*>(data);
    if (std::strcmp(name, "NET") == 0) ++s->nets;
    for (; *attrs; attrs += 2) {
      ++s->attrs;
      s->sum += static_cast<unsigned char>(attrs[0][0]) + static_cast<unsigned char>(attrs[1][0]);
    }
  });
  return p;
}

int ParseExpat(const std::string& text) {
  ExpatSeen seen;
  XML_Parser p = NewExpat(&seen);
  const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok ? seen.nets : -1;
}

int LoadExpat(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  ExpatSeen seen;
  XML_Parser p = NewExpat(&seen);
  bool ok = true;
  for (bool last = false; ok && !last;) {
    void* buffer = XML_GetBuffer(p, 65536);
    const size_t got = buffer ? std::fread(buffer, 1, 65536, f) : 0;
    last = got < 65536;
    ok = buffer && XML_ParseBuffer(p, static_cast<int>(got), last) == XML_STATUS_OK;
  }
  XML_ParserFree(p);
  std::fclose(f);
  return ok ? seen.nets : -1;
}

int CountLibxml2(xmlDocPtr doc) {
  int n = 0;
  unsigned sum = 0;
  for (xmlNodePtr c = xmlDocGetRootElement(doc)->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "NET") != 0) continue;
    ++n;
    for (xmlAttrPtr a = c->properties; a; a = a->next)
      sum += a->name[0] + (a->children && a->children->content ? a->children->content[0] : 0u);
  }
  benchmark::DoNotOptimize(sum);
  xmlFreeDoc(doc);
  return n;
}

int ParseLibxml2(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "ranges.xml", nullptr, XML_PARSE_NONET);
  return doc ? CountLibxml2(doc) : -1;
}

int LoadLibxml2(const char* path) {
  xmlDocPtr doc = xmlReadFile(path, nullptr, XML_PARSE_NONET);
  return doc ? CountLibxml2(doc) : -1;
}

struct Peer {
  const char* name;
  ParseFn parse;
  LoadFn load;
};
const Peer kPeers[] = {
    {"lumvex", ParseLumvex, LoadLumvex},       {"pugixml", ParsePugixml, LoadPugixml},
    {"tinyxml2", ParseTinyxml2, LoadTinyxml2}, {"expat", ParseExpat, LoadExpat},
    {"libxml2", ParseLibxml2, LoadLibxml2},
};
const int kSizes[] = {1000, 10000, 200000};
const char* const kModes[] = {"file", "memory"};

int ParseOnce(const Peer& peer, const char* mode, int entries) {
  return std::strcmp(mode, "file") == 0 ? peer.load(RangePath(entries).c_str()) : peer.parse(RangeFile(entries));
}

void Run(benchmark::State& state, const Peer& peer, const char* mode, int entries) {
  const std::string& text = RangeFile(entries);
  if (ParseOnce(peer, mode, entries) != entries) {
    state.SkipWithError("wrong NET count");
    return;
  }
  HeapCountStart();
  ParseOnce(peer, mode, entries);
  const double peakMb = static_cast<double>(HeapCountStop()) / 1e6;
  for (auto _ : state) benchmark::DoNotOptimize(ParseOnce(peer, mode, entries));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(text.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peakMb;
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}

// Keeps each run's figures for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double mbps = 0;
    double peakMb = 0;
  };
  std::map<std::string, Figures> figures;  // "peer/mode/entries"

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The median of the repetitions, as the machine may be busy.
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      Figures& f = figures[run.run_name.function_name];
      f.mbps = run.counters.at("MB/s").value;
      f.peakMb = run.counters.at("peak_MB").value;
    }
  }

  void PrintTable() const {
    for (const char* mode : kModes) {
      std::printf("\n%s (%s)\n", mode,
                  std::strcmp(mode, "file") == 0 ? "each parser's own file loading" : "the same text in memory");
      std::printf("%-9s %8s | %10s %9s | %12s %12s\n", "parser", "entries", "MB/s", "peak MB", "speed ratio",
                  "memory ratio");
      for (int entries : kSizes) {
        const std::string suffix = std::string("/") + mode + "/" + std::to_string(entries);
        const auto self = figures.find("lumvex" + suffix);
        for (const Peer& peer : kPeers) {
          const auto it = figures.find(peer.name + suffix);
          if (it == figures.end()) continue;
          std::printf("%-9s %8d | %10.1f %9.2f", peer.name, entries, it->second.mbps, it->second.peakMb);
          if (self != figures.end() && std::strcmp(peer.name, "lumvex") != 0)
            std::printf(" | %11.2fx %11.2fx", self->second.mbps / it->second.mbps,
                        it->second.peakMb / self->second.peakMb);
          std::printf("\n");
        }
      }
    }
    std::printf(
        "speed ratio: lumvex MB/s over the peer's; memory ratio: the peer's peak over lumvex's "
        "(above 1: lumvex ahead)\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  for (int entries : kSizes)
    for (const char* mode : kModes)
      for (const Peer& peer : kPeers)
        benchmark::RegisterBenchmark((std::string(peer.name) + "/" + mode + "/" + std::to_string(entries)).c_str(),
                                     [&peer, mode, entries](benchmark::State& s) { Run(s, peer, mode, entries); })
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
  // Repetitions of all cases interleave, so a change in the machine's load
  // falls on every parser alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  for (int entries : kSizes) std::remove(RangePath(entries).c_str());
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
