// The schedules' searches: every criteria combination the schedule screens send, business days
// that keep the small hours with the day before, joint shows, price sections, and refusals.
#include <ctime>

#include "sandbox/SandboxTestFixture.h"
#include "sandbox/Store.h"

namespace {

using namespace sandbox_test;

std::string day(int offset) { return rg::sandbox::localDate(time(nullptr), offset); }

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
                              "standard=\"90\"/>"),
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

}  // namespace
