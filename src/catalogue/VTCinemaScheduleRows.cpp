/*
 * Builds and fills the two kinds of show rows for one cinema's schedule table. makeFilmCell and
 * makeAllCell lay out tagged labels and image views once for each reusable cell. configure later
 * finds those views again by tag, writes the show's text into them and sizes the content view to
 * the row height. It then asks configCellIcon to set the part-of-day icon and line. The part a
 * show falls in comes from indexOfTimeArrayWithShow, applied to each of the three lists that the
 * shared VTFilmSchedule builds from the shown list.
 */
#include "src/catalogue/VTCinemaScheduleRows.h"

#include "platform/ui/Label.h"
#include "src/Utility/VTMoney.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTFilmSchedule.h"
#include "src/catalogue/VTShowHandOff.h"

using namespace rg;
using vtschedule::attr;

namespace {

// Creates a label with the given tag, frame and look and adds it to `to`; the tag is the only
// handle configure uses to find the label again.
std::shared_ptr<Label> addLabel(const std::shared_ptr<View>& to, int tag, Rect frame,
                                const Font& font, Color color,
                                TextAlignment align = TextAlignment::Left) {
  auto l = std::make_shared<Label>(frame);
  l->setTag(tag);
  l->setFont(font);
  l->setTextColor(color);
  l->setTextAlignment(align);
  to->addSubview(l);
  return l;
}

// Adds the three image views that both row kinds share: 247 is the part-of-day icon, 248 is the
// vertical line at x 9 and 245 is the hall icon at hallY. The line starts with zero height and the
// icon at the morning size; configCellIcon resets both for every show, and each factory moves the
// hall icon afterwards.
void addMarks(const std::shared_ptr<View>& content, double hallY) {
  auto icon = std::make_shared<ImageView>(Rect{3, 3, 13, 7});
  icon->setTag(247);
  content->addSubview(icon);
  auto line = std::make_shared<ImageView>(Rect{9, 0, 1, 0});
  line->setTag(248);
  line->setContentMode(ContentMode::ScaleToFill);
  content->addSubview(line);
  auto hall = std::make_shared<ImageView>(Rect{0, hallY, 14, 14});
  hall->setTag(245);
  content->addSubview(hall);
}

}  // namespace

// The film-by-film row: start time (240) above end time (246), language (241) and format (242)
// along the top, hall name (244) after the hall icon, and the price (243) right-aligned in gold.
std::shared_ptr<TableViewCell> VTCinemaScheduleRows::makeFilmCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  auto c = cell->contentView();
  const Color grey = Color::rgb(180, 180, 188);
  addLabel(c, 240, Rect{22, 10, 64, 26}, Font::boldSystemFont(20), Color::white());
  addLabel(c, 246, Rect{22, 40, 64, 18}, Font::systemFont(12), grey);
  addLabel(c, 241, Rect{96, 12, 60, 18}, Font::systemFont(13), grey);
  addLabel(c, 242, Rect{156, 12, 80, 18}, Font::systemFont(13), grey);
  addLabel(c, 244, Rect{114, 40, 130, 18}, Font::systemFont(12), grey);
  addLabel(c, 243, Rect{236, 22, 74, 24}, Font::boldSystemFont(16), Color::rgb(255, 196, 64),
           TextAlignment::Right);
  addMarks(c, 42);
  // Replaces the x 0 that addMarks gave the hall icon, so it sits just left of the hall label at x
  // 114.
  c->viewWithTag(245)->setFrame(Rect{96, 42, 14, 14});
  return cell;
}

// The all-films row: a clipped aspect-fill poster (201), film name (202), start (203), end (204),
// language (205), format (207), hall (208) and the right-aligned price (206).
std::shared_ptr<TableViewCell> VTCinemaScheduleRows::makeAllCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  auto c = cell->contentView();
  const Color grey = Color::rgb(180, 180, 188);
  auto poster = std::make_shared<ImageView>(Rect{22, 8, 68, 92});
  poster->setTag(201);
  poster->setContentMode(ContentMode::ScaleAspectFill);
  poster->setClipsToBounds(true);
  c->addSubview(poster);
  addLabel(c, 202, Rect{100, 8, 210, 22}, Font::boldSystemFont(15), Color::white());
  addLabel(c, 203, Rect{100, 34, 64, 26}, Font::boldSystemFont(20), Color::white());
  addLabel(c, 204, Rect{100, 62, 64, 18}, Font::systemFont(12), grey);
  addLabel(c, 205, Rect{170, 38, 50, 18}, Font::systemFont(12), grey);
  addLabel(c, 207, Rect{222, 38, 60, 18}, Font::systemFont(12), grey);
  addLabel(c, 208, Rect{188, 62, 120, 18}, Font::systemFont(12), grey);
  addLabel(c, 206, Rect{230, 80, 80, 22}, Font::boldSystemFont(16), Color::rgb(255, 196, 64),
           TextAlignment::Right);
  addMarks(c, 64);
  // Puts the hall icon at x 170, left of the hall label (208) at x 188.
  c->viewWithTag(245)->setFrame(Rect{170, 64, 14, 14});
  return cell;
}

// Every entry is compared with the show's "^seqNo" and the last match is kept. For example, a
// seqNo that matches entries 0 and 3 gives 3. A missing list or no match gives kNotInPart.
int VTCinemaScheduleRows::indexOfTimeArrayWithShow(
    const VTXMLElementPtr& show, const std::optional<VTXMLElementList>& timeShows) {
  if (!timeShows) return kNotInPart;
  const std::string seqNo = attr(show, "^seqNo");
  int found = kNotInPart;
  for (size_t i = 0; i < timeShows->size(); ++i)
    if (attr((*timeShows)[i], "^seqNo") == seqNo) found = static_cast<int>(i);
  return found;
}

void VTCinemaScheduleRows::configCellIcon(const std::shared_ptr<View>& content,
                                          const std::shared_ptr<ImageView>& timeImageView,
                                          const std::shared_ptr<ImageView>& timeLineImageView,
                                          int morningScheduleIndex, int afternoonScheduleIndex,
                                          int nightScheduleIndex) {
  // One part of the day: the show's position in that part's list, the icon size, and the icon and
  // line image names.
  struct Part {
    int index;
    Size size;
    const char *icon, *line;
  };
  const Part parts[] = {
      {morningScheduleIndex, {13, 7}, "FilmScheduleMorning", "FilmScheduleYellowLine"},
      {afternoonScheduleIndex, {13, 13}, "FilmScheduleAfternoon", "FilmScheduleYellowLine"},
      {nightScheduleIndex, {10, 9}, "FilmScheduleNight", "FilmScheduleBlueLine"},
  };
  // Both marks start hidden, so a show in no part gets neither. After that, each part that
  // contains the show overwrites what an earlier part set, so the last matching part in morning,
  // afternoon, night order decides.
  timeImageView->setHidden(true);
  timeLineImageView->setHidden(true);
  // The content height is read here, so configure must size the content view before calling this.
  const double height = content->bounds().size.height;
  for (const auto& part : parts) {
    if (part.index == kNotInPart) continue;
    timeLineImageView->setHidden(false);
    timeLineImageView->setImage(Image::named(part.line));
    if (part.index == 0) {
      timeImageView->setHidden(false);
      timeImageView->setFrame(Rect{3, 3, part.size.width, part.size.height});
      timeImageView->setImage(Image::named(part.icon));
      const double top = 3 + part.size.height + 3;
      timeLineImageView->setFrame(Rect{9, top, 1, std::max(0.0, height - top)});
    } else {
      // A later show in the part gets the line alone at full height, for example 9,0,1,70 in a
      // film-by-film row.
      timeImageView->setHidden(true);
      timeLineImageView->setFrame(Rect{9, 0, 1, height});
    }
  }
}

void VTCinemaScheduleRows::configure(const std::shared_ptr<TableViewCell>& cell,
                                     const VTXMLElementPtr& show, const VTXMLElementList& list,
                                     const Context& context) {
  auto content = cell->contentView();
  // Each lookup is a tag plus a cast, and every use below is guarded, so a view missing from this
  // cell kind is skipped instead of written.
  auto label = [&](int tag) { return std::dynamic_pointer_cast<Label>(content->viewWithTag(tag)); };
  const std::string start = vtschedule::startTimeText(show);
  // The end time carries a leading dash, so "12:38" is shown as "-12:38".
  const std::string end = "-" + vtschedule::endTimeText(show);
  const std::string price =
      VTMoney::fromCents(vtschedule::highestStandardCents(show)).displayText();
  const std::string dims = attr(show, "film.^dimensional");
  if (context.filmByFilm) {
    if (auto l = label(240)) l->setText(start);
    if (auto l = label(241)) l->setText(attr(show, "film.^language"));
    // With "film.^imax" equal to "1", the format gets " IMAX" added, so "3D" becomes "3D IMAX";
    // any other value leaves the format as it is.
    if (auto l = label(242)) l->setText(attr(show, "film.^imax") == "1" ? dims + " IMAX" : dims);
    if (auto l = label(243)) l->setText(price);
    if (auto l = label(244)) l->setText(attr(show, "^hallName"));
    if (auto l = label(246)) l->setText(end);
  } else {
    if (auto poster = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(201))) {
      std::optional<std::string> url;
      // With no posters map, or no entry under the show's "film.^filmUId", url stays empty;
      // loadImage is then given only the default image name.
      if (context.posters) {
        auto it = context.posters->find(attr(show, "film.^filmUId"));
        if (it != context.posters->end()) url = it->second;
      }
      vtcatalogue::loadImage(poster, url, "DefaultImageSmall");
    }
    if (auto l = label(202)) l->setText(attr(show, "film.^name"));
    if (auto l = label(203)) l->setText(start);
    if (auto l = label(204)) l->setText(end);
    if (auto l = label(205)) l->setText(attr(show, "film.^language"));
    if (auto l = label(206)) l->setText(price);
    if (auto l = label(207)) l->setText(dims);
    if (auto l = label(208)) l->setText(attr(show, "^hallName"));
  }
  cell->setBackgroundColor(Color::clear());
  // The content view is sized to the row height before configCellIcon reads it. The three part
  // lists are rebuilt for every row from the whole list and the context date, and each one feeds
  // one of the morning, afternoon or night indexes.
  content->setFrame(Rect{0, 0, cell->bounds().size.width, rowHeight(context.filmByFilm)});
  auto& splitter = VTFilmSchedule::sharedFilmSchedule();
  configCellIcon(
      content, std::dynamic_pointer_cast<ImageView>(content->viewWithTag(247)),
      std::dynamic_pointer_cast<ImageView>(content->viewWithTag(248)),
      indexOfTimeArrayWithShow(show, splitter.numberOfFilmScheduleByTime(1, list, context.date)),
      indexOfTimeArrayWithShow(show, splitter.numberOfFilmScheduleByTime(2, list, context.date)),
      indexOfTimeArrayWithShow(show, splitter.numberOfFilmScheduleByTime(3, list, context.date)));
  // A show past the cut-off disables touches on the cell, disables every direct label so it draws
  // greyed, and swaps in the grey hall icon. Open shows get all three set back, so reused cells do
  // not keep a shut look.
  const bool shut = vtschedule::isPastPurchaseCutOff(show, context.cinemaConfig);
  cell->setUserInteractionEnabled(!shut);
  for (const auto& sub : content->subviews())
    if (auto l = std::dynamic_pointer_cast<Label>(sub)) l->setEnabled(!shut);
  if (auto hall = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(245)))
    hall->setImage(Image::named(shut ? "CinemaScheduleHallIcon_gray" : "CinemaScheduleHallIcon"));
}
