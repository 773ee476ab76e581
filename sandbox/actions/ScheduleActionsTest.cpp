// The schedules' searches: every criteria combination the schedule screens send, business days
// that keep the small hours with the day before, joint shows, price sections, one price a show
// from its schedules to its ticket types, and refusals.
#include <cmath>
#include <ctime>

#include "sandbox/SandboxTestFixture.h"
#include "sandbox/Store.h"

namespace {

using namespace sandbox_test;

std::string day(int offset) { return rg::sandbox::localDate(time(nullptr), offset); }

// A show of a show search as the schedules read it: what names it, and the standard price of each
// of its price sections.
struct ListedShow {
  Params keys;  // cinemaLinkId, hallId, filmId, showDate, showTime
  std::vector<std::pair<std::string, std::string>> sections;  // (id, standard)
};

std::string attrOf(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  std::string out = v ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return out;
}

std::vector<ListedShow> listedShows(const std::string& xml, const std::string& link) {
  std::vector<ListedShow> out;
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) return out;
  for (xmlNodePtr show = firstElement(xmlDocGetRootElement(doc), "show"); show; show = show->next) {
    if (show->type != XML_ELEMENT_NODE) continue;
    ListedShow s;
    s.keys = {{"cinemaLinkId", link},
              {"hallId", attrOf(show, "hallId")},
              {"showDate", attrOf(show, "date")},
              {"showTime", attrOf(show, "time")},
              {"filmId", attrOf(firstElement(show->children, "film"), "id")}};
    if (xmlNodePtr price = firstElement(show->children, "price"))
      for (xmlNodePtr section = price->children; section; section = section->next)
        if (section->type == XML_ELEMENT_NODE)
          s.sections.emplace_back(attrOf(section, "id"), attrOf(section, "standard"));
    out.push_back(s);
  }
  xmlFreeDoc(doc);
  return out;
}

int64_t cents(const std::string& yuan) { return std::llround(std::stod(yuan) * 100); }

TEST_F(SandboxTest, ShowSearchesAnswerEveryCriteriaTheSchedulesSend) {
  struct Case {
    std::string name, action, key, value;
    int count;  // "show" or "cinema" elements
  };
  const std::vector<Case> cases = {
      {"one film in a cinema, upcoming", "qrySearchShow", "C;L;FU;D;UT",
       "1001;广州;U001;" + day(0) + ";Y", 6},
      {"one film in a cinema", "qrySearchShow", "C;L;FU;D", "1001;广州;U005;" + day(1), 5},
      {"a film without shows that day", "qrySearchShow", "C;L;FU;D", "1001;广州;U005;" + day(0), 0},
      {"the small hours belong to the day before", "qrySearchShow", "C;L;FU;D",
       "1001;广州;U005;" + day(2), 0},
      {"every film in a cinema", "qrySearchShow", "C;L;D", "1001;广州;" + day(0), 9},
      {"every film tomorrow", "qrySearchShow", "C;L;D", "1001;广州;" + day(1), 12},
      {"a cinema of another city", "qrySearchShow", "C;L;D", "1001;北京;" + day(0), 0},
      {"cinemas showing a film", "qrySearchShowCinemas", "L;FU;D", "广州;U001;" + day(0), 2},
      {"one cinema showing it", "qrySearchShowCinemas", "L;FU;D", "广州;U005;" + day(1), 1},
      {"no cinema showing it", "qrySearchShowCinemas", "L;FU;D", "北京;U005;" + day(1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inner a = phone(c.action, withAccount({{"searchKey", c.key}, {"searchValue", c.value}}));
    ASSERT_EQ(a.result, "0") << a.message;
    EXPECT_EQ(countElements(a.doc, c.action == "qrySearchShow" ? "show" : "cinema"), c.count)
        << a.doc;
  }

  Inner cinemas =
      phone("qrySearchShowCinemas",
            withAccount({{"searchKey", "L;FU;D"}, {"searchValue", "广州;U001;" + day(0)}}));
  EXPECT_EQ(attr(cinemas.doc, "cinema", "cinemaLinkId"), "1001");
  EXPECT_EQ(attr(cinemas.doc, "cinema", "cinemaName"), "银幕港天河影城");

  // Tomorrow's shows of one film: the day parts' edges, then the show after midnight, dated the
  // day after and listed last.
  Inner parts =
      phone("qrySearchShow",
            withAccount({{"searchKey", "C;L;FU;D"}, {"searchValue", "1001;广州;U005;" + day(1)}}));
  for (const char* time : {"1259", "1300", "1759", "1800"})
    EXPECT_NE(parts.doc.find("time=\"" + std::string(time) + "\""), std::string::npos) << time;
  EXPECT_NE(parts.doc.find("date=\"" + day(2) + "\" time=\"0030\""), std::string::npos)
      << parts.doc;
  EXPECT_GT(parts.doc.find("time=\"0030\""), parts.doc.find("time=\"1800\""));

  // The joint show names its films; a hall with two seat areas has two price sections.
  Inner tomorrow =
      phone("qrySearchShow", withAccount({{"searchKey", "C;L;FU;D;UT"},
                                          {"searchValue", "1001;广州;U001;" + day(1) + ";Y"}}));
  const size_t joint = tomorrow.doc.find("<through flag=\"Y\">");
  ASSERT_NE(joint, std::string::npos) << tomorrow.doc;
  EXPECT_EQ(tomorrow.doc.find("<through flag=\"Y\">", joint + 1), std::string::npos);
  EXPECT_NE(tomorrow.doc.find("<film name=\"星际归途\" language=\"国语\"/><film name=\"长街旧事\""),
            std::string::npos)
      << tomorrow.doc;
  EXPECT_NE(tomorrow.doc.find("<section id=\"01\" standard=\"80\"/><section id=\"02\" "
                              "standard=\"80\"/>"),
            std::string::npos)
      << tomorrow.doc;
  EXPECT_NE(tomorrow.doc.find("showSeqNo=\"110\""), std::string::npos);

  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> refused = {
      {"qrySearchShow", {"C;L;FU", "1001;广州;U001"}},
      {"qrySearchShow", {"C;D", "1001;" + day(0).substr(0, 8) + "32"}},
      {"qrySearchShow", {"C;D;X", "1001;" + day(0) + ";1"}},
      {"qrySearchShow", {"C;D;UT", "1001;" + day(0) + ";maybe"}},
      {"qrySearchShow", {"C;D", "1001"}},
      {"qrySearchShowCinemas", {"L;D", "广州;" + day(0)}},
      {"qrySearchShowCinemas", {"L;FU;D", "广州;U001;tomorrow"}},
  };
  for (const auto& [action, pair] : refused) {
    Inner a = phone(action, withAccount({{"searchKey", pair.first}, {"searchValue", pair.second}}));
    EXPECT_NE(a.result, "0") << action << " " << pair.first << "=" << pair.second;
  }
}

// Every show of every cinema names one price wherever a customer meets it before the seat map: the
// film's schedule (its first price section), the show drawer and the cinema's schedule (the
// dearest section) and its ticket types (the standard ticket).
TEST_F(SandboxTest, EveryShowNamesOnePriceThatItsStandardTicketCosts) {
  std::vector<std::pair<std::string, std::string>> cinemas;  // (id, link id)
  {
    SQLite::Database db(dataFile_, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT id, link_id FROM cinemas ORDER BY link_id");
    while (q.executeStep())
      cinemas.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
  }
  size_t checked = 0;
  for (const auto& [id, link] : cinemas)
    for (int d = 0; d <= 5; ++d) {
      Inner shows =
          phone("qrySearchShow",
                withAccount({{"searchKey", "C;D"}, {"searchValue", link + ";" + day(d)}}));
      ASSERT_EQ(shows.result, "0") << link << " " << day(d);
      for (const ListedShow& show : listedShows(shows.doc, link)) {
        SCOPED_TRACE(link + " " + show.keys.at("showDate") + " " + show.keys.at("showTime"));
        ASSERT_FALSE(show.sections.empty());
        const int64_t listed = cents(show.sections.front().second);
        for (const auto& [section, standard] : show.sections)
          EXPECT_EQ(cents(standard), listed) << "section " << section;
        Params price = withAccount(show.keys);
        for (auto& [k, v] : Params{{"cinemaId", id},
                                   {"sectionId", show.sections.front().first},
                                   {"throughFlg", "N"},
                                   {"throughSeq", "1"},
                                   {"soldBySystem", "WAP"},
                                   {"cardNum", ""}})
          price[k] = v;
        Inner types = phone("qryPrice", price);
        ASSERT_EQ(types.result, "0") << types.message;
        ASSERT_EQ(attr(types.doc, "ticket", "name"), "普通票") << types.doc;
        EXPECT_EQ(cents(attr(types.doc, "ticket", "price")), listed) << types.doc;
        ++checked;
      }
    }
  EXPECT_GT(checked, 100u);
}

}  // namespace
