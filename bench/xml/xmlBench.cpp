// Parses generated range files of 1,000 and 200,000 NET entries with the
// Lumvex reader and with pugixml, tinyxml2, expat and libxml2; prints MB/s
// and peak heap use side by side, then the ratios of the reader to each peer.
// Every parser gets the text in memory and builds (or, for expat, walks)
// the whole document; timing includes releasing it. Each case runs five
// times, interleaved with the others, and the table shows the medians.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "heapCounter.h"
#include "xml/xmlParser.h"

namespace {

const std::string& RangeFile(int entries) {
  static std::map<int, std::string> files;
  std::string& text = files[entries];
  if (text.empty()) {
    text = "<?xml version=\"1.0\"?>\r\n<RANGES>\r\n";
    char line[128];
    for (int i = 0; i < entries; ++i) {
      std::snprintf(line, sizeof line, "  <NET addr=\"%d.%d.%d.0\" mask=\"255.255.%d.0\"%s/>\r\n", 10 + i % 200,
                    (i / 200) % 256, (i / 51200) % 256, i % 2 ? 255 : 254, i % 3 ? " free=\"1\"" : "");
      text += line;
    }
    text += "</RANGES>\r\n";
  }
  return text;
}

// One parse of the whole text; returns the NET entries seen (checked once).
using ParseFn = int (*)(const std::string& text);

int ParseLumvex(const std::string& text) {
  XmlParseResult r{};
  XmlElement root = XmlParseText(text.c_str(), "RANGES", &r);
  return r.code == XmlOk ? root.CountChildren("NET") : -1;
}

int ParsePugixml(const std::string& text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return -1;
  int n = 0;
  for (pugi::xml_node net : doc.child("RANGES").children("NET")) n += !net.empty();
  return n;
}

int ParseTinyxml2(const std::string& text) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return -1;
  int n = 0;
  for (auto* net = doc.FirstChildElement("RANGES")->FirstChildElement("NET"); net; net = net->NextSiblingElement("NET")) ++n;
  return n;
}

int ParseExpat(const std::string& text) {
  struct Seen {
    int nets = 0;
    int attrs = 0;
  } seen;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &seen);
  XML_SetStartElementHandler(p, [](void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<Seen*>(data);
    if (std::strcmp(name, "NET") == 0) ++s->nets;
    for (; *attrs; attrs += 2) ++s->attrs;
  });
  const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok ? seen.nets : -1;
}

int ParseLibxml2(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "ranges.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return -1;
  int n = 0;
  for (xmlNodePtr c = xmlDocGetRootElement(doc)->children; c; c = c->next)
    n += c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST "NET") == 0;
  xmlFreeDoc(doc);
  return n;
}

struct Peer {
  const char* name;
  ParseFn parse;
};
const Peer kPeers[] = {
    {"lumvex", ParseLumvex}, {"pugixml", ParsePugixml}, {"tinyxml2", ParseTinyxml2},
    {"expat", ParseExpat},   {"libxml2", ParseLibxml2},
};
const int kSizes[] = {1000, 200000};

void Run(benchmark::State& state, const Peer& peer, int entries) {
  const std::string& text = RangeFile(entries);
  if (peer.parse(text) != entries) {
    state.SkipWithError("wrong NET count");
    return;
  }
  HeapCountStart();
  peer.parse(text);
  const double peakMb = static_cast<double>(HeapCountStop()) / 1e6;
  for (auto _ : state) benchmark::DoNotOptimize(peer.parse(text));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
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
  std::map<std::string, Figures> figures;  // "peer/entries"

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
    std::printf("\n%-9s %8s | %10s %9s | %12s %12s\n", "parser", "entries", "MB/s", "peak MB", "speed ratio",
                "memory ratio");
    for (int entries : kSizes) {
      const auto self = figures.find(std::string("lumvex/") + std::to_string(entries));
      for (const Peer& peer : kPeers) {
        const auto it = figures.find(std::string(peer.name) + "/" + std::to_string(entries));
        if (it == figures.end()) continue;
        std::printf("%-9s %8d | %10.1f %9.2f", peer.name, entries, it->second.mbps, it->second.peakMb);
        if (self != figures.end() && std::strcmp(peer.name, "lumvex") != 0)
          std::printf(" | %11.2fx %11.2fx", self->second.mbps / it->second.mbps,
                      it->second.peakMb / self->second.peakMb);
        std::printf("\n");
      }
    }
    std::printf("speed ratio: lumvex MB/s over the peer's; memory ratio: the peer's peak over lumvex's "
                "(above 1: lumvex ahead)\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  for (int entries : kSizes)
    for (const Peer& peer : kPeers)
      benchmark::RegisterBenchmark((std::string(peer.name) + "/" + std::to_string(entries)).c_str(),
                                   [&peer, entries](benchmark::State& s) { Run(s, peer, entries); })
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
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
