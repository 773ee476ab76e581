// A key path that lists items of a parsed answer ("level1.level2.level3.item[]") against its
// floor, a plain walk of the same fixed child path on libxml2's tree parsed from the same bytes
// (the first element of each name, then every "item" child into a vector), for 10 to 10,000 items,
// in paired rounds. Each side ends with its answer released.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "src/Utility/VTXMLDocument.h"

namespace {

// Filler siblings at every level, so that each step has something to pass over.
std::string answer(int items) {
  std::string filler;
  for (int i = 0; i < 40; ++i)
    filler += "<note id=\"" + std::to_string(i) + "\">" + std::string(200, 'x') + "</note>";
  std::string xml =
      "<answer result=\"0\">" + filler + "<level1>" + filler + "<level2>" + filler + "<level3>";
  for (int i = 0; i < items; ++i)
    xml += "<item id=\"" + std::to_string(i) + "\" name=\"影片" + std::to_string(i) +
           "\"><price>35.00</price><hall>" + std::string(100, 'h') + "</hall></item>";
  return xml + "</level3></level2></level1>" + filler + "</answer>";
}

struct Sides {
  std::shared_ptr<VTXMLDocument> ours;
  xmlDocPtr floor = nullptr;
  int items = 0;
  bool ok = true;

  explicit Sides(int n) : items(n) {
    const std::string bytes = answer(n);
    ours = VTXMLDocument::documentWithXMLString(bytes);
    floor = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    ok = ours && floor;
  }
  ~Sides() { xmlFreeDoc(floor); }
  Sides(const Sides&) = delete;
  Sides& operator=(const Sides&) = delete;

  void query() {
    auto v = ours->valueForKeyPath("level1.level2.level3.item[]");
    const auto* list = v.list();
    ok = ok && list && static_cast<int>(list->size()) == items;
    benchmark::DoNotOptimize(list);
  }
  // The first element child of `parent` named `name`.
  static xmlNodePtr child(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name)) return n;
    return nullptr;
  }
  void walk() {
    xmlNodePtr level3 =
        child(child(child(xmlDocGetRootElement(floor), "level1"), "level2"), "level3");
    std::vector<xmlNodePtr> list;
    for (xmlNodePtr n = level3 ? level3->children : nullptr; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "item")) list.push_back(n);
    ok = ok && static_cast<int>(list.size()) == items;
    benchmark::DoNotOptimize(list.data());
  }
};

}  // namespace

int main() {
  xmlInitParser();
  const char* roundsText = std::getenv("KEYPATH_BENCH_ROUNDS");
  const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 41;
  for (int items : {10, 100, 1000, 10000}) {
    Sides sides(items);
    // Enough queries a run that one run takes a millisecond or so.
    const int batch = std::max(1, 30000 / (items + 20));
    auto run = [&](void (Sides::*side)()) {
      return [&sides, side, batch] {
        for (int i = 0; i < batch; ++i) (sides.*side)();
      };
    };
    for (int i = 0; i < 3; ++i) sides.query(), sides.walk();  // warm-up
    auto figures = rg::bench::runPaired(rounds, run(&Sides::query), run(&Sides::walk));
    if (!sides.ok) {
      std::fprintf(stderr, "keypath bench: a query answered the wrong items\n");
      return 1;
    }
    // Microseconds a query.
    figures.ours *= 1000.0 / batch;
    figures.floor *= 1000.0 / batch;
    const std::string what = "key path on a parsed tree, " + std::to_string(items) + " items";
    rg::bench::printPaired(what.c_str(), "libxml2's tree walked child by child", figures, 1.5,
                           "us");
  }
  return 0;
}
