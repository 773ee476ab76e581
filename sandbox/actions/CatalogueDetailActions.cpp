// Phone actions of the catalogue's screens: the cinema search, cinema details, film searches,
// film details and a film's show dates.
#include "sandbox/PhoneService.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"
#include "sandbox/actions/ActionSupport.h"
#include "sandbox/actions/CatalogueData.h"

namespace rg::sandbox {

namespace {

using namespace support;

// Needs the "L" pair and lists that city's cinemas by link id; a city with none answers an empty
// cinemas element, and the address goes out as the `addr` attribute.
PhoneAnswer qrySearchSimpleCinema(PhoneContext& ctx, const Params& p) {
  auto pairs = searchPairs(p);
  if (!pairs.count("L")) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  // Each action takes the store's mutex before its first query and holds it until it returns.
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT id, link_id, name, city, address, phone FROM cinemas WHERE city=? ORDER BY link_id",
      pairs["L"]);
  XmlOut x;
  x.open("cinemas");
  while (q.executeStep())
    x.empty("cinema", {{"id", q.getColumn(0).getString()},
                       {"linkId", q.getColumn(1).getString()},
                       {"name", q.getColumn(2).getString()},
                       {"city", q.getColumn(3).getString()},
                       {"addr", q.getColumn(4).getString()},
                       {"phone", q.getColumn(5).getString()}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryCinemaDetail(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  // A cinema is found only when both its id and its link id match; the LEFT JOIN keeps a cinema
  // that has no cinema_info row.
  auto q = ctx.store.query(
      "SELECT c.name, c.address, c.phone, i.traffic, i.introduction FROM cinemas c "
      "LEFT JOIN cinema_info i ON i.link_id=c.link_id WHERE c.id=? AND c.link_id=?",
      get(p, "cinemaId"), get(p, "cinemaLinkId"));
  if (!q.executeStep()) return PhoneAnswer::fail(30001, "影院不存在");
  XmlOut x;
  x.open("cinema");
  x.leaf("name", q.getColumn(0).getString());
  x.leaf("address", q.getColumn(1).getString());
  x.leaf("tel", q.getColumn(2).getString());
  x.leaf("traffic", q.getColumn(3).getString());
  x.leaf("introduction", q.getColumn(4).getString());
  x.close();
  return PhoneAnswer::ok(x.str());
}

// A film element as the lists read it (`id` the unique film id, `name`, `player`, the picture
// links), and with `detail` the detail's child elements too.
void writeFilm(Store& store, XmlOut& x, SQLite::Statement& q, const std::string& baseUrl,
               bool detail) {
  // q must already stand on a row selected with kFilmColumns; the internal id finds the pictures,
  // while the element's `id` attribute carries the uid.
  const std::string id = q.getColumn(0).getString();
  x.open("filmU", {{"id", q.getColumn(1).getString()},
                   {"name", q.getColumn(2).getString()},
                   {"player", q.getColumn(3).getString()},
                   {"status", q.getColumn(4).getString()}});
  x.open("pictureLinks");
  // A second statement runs while q is still open on the same store, under the lock the caller
  // holds.
  auto pictures =
      store.query("SELECT type, file FROM film_pictures WHERE film_id=? ORDER BY ord", id);
  while (pictures.executeStep())
    x.leaf("link", baseUrl + "/static/" + pictures.getColumn(1).getString(),
           {{"type", pictures.getColumn(0).getString()}});
  x.close();
  if (detail) {
    x.leaf("director", q.getColumn(5).getString());
    x.leaf("player", q.getColumn(3).getString());
    x.leaf("type", q.getColumn(6).getString());
    x.leaf("language", q.getColumn(7).getString());
    x.leaf("duration", q.getColumn(8).getString());
    x.leaf("dateIn", q.getColumn(9).getString());
    x.leaf("introduction", q.getColumn(10).getString());
    x.open("dimensionalContained");
    // dims "2D,3D" gives two dimensional leaves; empty pieces are dropped, so an empty dims leaves
    // the element empty.
    for (const auto& d : split(q.getColumn(11).getString(), ','))
      if (!d.empty()) x.leaf("dimensional", d);
    x.close();
    x.open("imaxContained");
    // imax is stored as "1", "0" or ""; the empty case writes no imax leaf.
    for (const auto& i : split(q.getColumn(12).getString(), ','))
      if (!i.empty()) x.leaf("imax", i);
    x.close();
  }
  x.close();
}

// writeFilm reads these columns by position, and the trailing space lets a WHERE clause be
// appended; the inner JOIN leaves out any film without a film_info row.
const char* kFilmColumns =
    "SELECT f.id, f.uid, f.name, i.players, i.status, f.director, i.genre, f.language, f.duration, "
    "i.date_in, "
    "f.intro, i.dims, i.imax FROM films f JOIN film_info i ON i.film_id=f.id ";

// Film search: "S" status (N showing, F coming), "L" city, "C" a cinema's link id.
PhoneAnswer qrySearchUniqueFilm(PhoneContext& ctx, const Params& p) {
  auto pairs = searchPairs(p);
  if (pairs.empty()) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  Lock lock(ctx.store.mutex());
  if (pairs.count("L")) {
    // A city listed in city_without_films answers code 0 with an empty list at once; any other
    // city does not narrow the query below.
    auto none = ctx.store.query("SELECT 1 FROM city_without_films WHERE name=?", pairs["L"]);
    if (none.executeStep()) return {0, "暂无影片", "<filmUs/>"};
  }
  // Appended to a named text: g++ 12 warns, wrongly, when a temporary one is appended to.
  std::string sql = kFilmColumns;
  // An empty ?1 or ?2 switches its filter off, so "S" alone filters by status and "C" alone keeps
  // films with a show at that cinema link; S=F gives F013 to F015 only.
  sql +=
      "WHERE (?1='' OR i.status=?1) AND (?2='' OR EXISTS "
      "(SELECT 1 FROM shows s WHERE s.film_id=f.id AND s.cinema_link_id=?2)) ORDER BY f.id";
  auto q = ctx.store.query(sql, pairs.count("S") ? pairs["S"] : std::string(),
                           pairs.count("C") ? pairs["C"] : std::string());
  XmlOut x;
  x.open("filmUs");
  bool any = false;
  // The increment runs only after a film is written, so any becomes true exactly when at least one
  // row came back.
  for (; q.executeStep(); any = true) writeFilm(ctx.store, x, q, ctx.baseUrl, false);
  x.close();
  PhoneAnswer answer = PhoneAnswer::ok(x.str());
  // An empty list says why, in words a customer can read: the screens show this message.
  if (!any) answer.message = pairs.count("C") ? "该影院暂无上映影片" : "暂无影片";
  return answer;
}

PhoneAnswer qryUniqueFilmDetail(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  std::string sql = kFilmColumns;
  sql += "WHERE f.uid=?";
  // Looks the film up by uid, not by internal id, and writes it with its detail children.
  auto q = ctx.store.query(sql, get(p, "filmUId"));
  if (!q.executeStep()) return PhoneAnswer::fail(30002, "影片不存在");
  XmlOut x;
  writeFilm(ctx.store, x, q, ctx.baseUrl, true);
  return PhoneAnswer::ok(x.str());
}

// The dates on which the film has shows, as the "showDate" configuration.
PhoneAnswer qryUniqueFilmConfig(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  // The uid is first turned into the internal id, which the shows table uses.
  auto film = ctx.store.query("SELECT id FROM films WHERE uid=?", get(p, "filmUId"));
  if (!film.executeStep()) return PhoneAnswer::fail(30002, "影片不存在");
  // DISTINCT gives each show date once, in ascending order; a film with no shows gets an empty
  // showDate config.
  auto q =
      ctx.store.query("SELECT DISTINCT show_date FROM shows WHERE film_id=? ORDER BY show_date",
                      film.getColumn(0).getString());
  XmlOut x;
  x.open("configs").open("config", {{"type", "showDate"}});
  while (q.executeStep()) x.leaf("value", q.getColumn(0).getString());
  // The two closes end config, then configs.
  x.close().close();
  return PhoneAnswer::ok(x.str());
}

}  // namespace

void addCatalogueDetailActions(PhoneService& s) {
  // Each action is registered under its phone name with the parameters it requires.
  s.add("qrySearchSimpleCinema",
        {.required = {"searchKey", "searchValue"}, .run = qrySearchSimpleCinema});
  s.add("qryCinemaDetail", {.required = {"cinemaId", "cinemaLinkId"}, .run = qryCinemaDetail});
  s.add("qrySearchUniqueFilm",
        {.required = {"searchKey", "searchValue"}, .run = qrySearchUniqueFilm});
  s.add("qryUniqueFilmDetail", {.required = {"filmUId"}, .run = qryUniqueFilmDetail});
  s.add("qryUniqueFilmConfig", {.required = {"filmUId"}, .run = qryUniqueFilmConfig});
}

}  // namespace rg::sandbox
