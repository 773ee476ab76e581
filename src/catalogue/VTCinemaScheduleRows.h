#pragma once
// The show rows of one cinema's schedule. Two cells: the film-by-film row (start, end, language,
// format, hall, price) and the all-films row (the same with the film's poster and name). A row
// marks whether its show opens the morning, afternoon or night (an icon over a line) or follows
// in it (the line only), and is shut, greyed and untouchable once its show is past the purchase
// cut-off. The tags below are the contract between the cells and what fills them.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dates.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTXMLDocument.h"

struct VTCinemaScheduleRows {
  static constexpr const char* kFilmCell = "schedule_cell";
  static constexpr const char* kAllCell = "all_film_cell";
  static constexpr int kNotInPart = -1000;  // a show outside the part of the day asked about

  static std::shared_ptr<rg::TableViewCell> makeFilmCell(const std::string& id);
  static std::shared_ptr<rg::TableViewCell> makeAllCell(const std::string& id);
  static double rowHeight(bool filmByFilm) { return filmByFilm ? 70 : 108; }

  // What a row shows beyond its show.
  struct Context {
    bool filmByFilm = true;
    const std::map<std::string, std::string>* posters = nullptr;  // film id -> poster address
    rg::dates::Date date{};                                       // the date on show
    std::shared_ptr<VTXMLDocument> cinemaConfig;                  // for the purchase cut-off
  };
  // Fills `cell` (made by the factory of its kind) with `show`, one of `list` (the rows on show,
  // which decide the part-of-day marks).
  static void configure(const std::shared_ptr<rg::TableViewCell>& cell, const VTXMLElementPtr& show,
                        const VTXMLElementList& list, const Context& context);

  // The position of the last show of `timeShows` with the show's "seqNo", or kNotInPart.
  static int indexOfTimeArrayWithShow(const VTXMLElementPtr& show,
                                      const std::optional<VTXMLElementList>& timeShows);
  // Sets the part-of-day marks from the show's position in each part (kNotInPart: not in it).
  static void configCellIcon(const std::shared_ptr<rg::View>& content,
                             const std::shared_ptr<rg::ImageView>& timeImageView,
                             const std::shared_ptr<rg::ImageView>& timeLineImageView,
                             int morningScheduleIndex, int afternoonScheduleIndex,
                             int nightScheduleIndex);
};
