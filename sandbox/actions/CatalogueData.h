#pragma once
// The catalogue's seed: cities across many first letters, cinemas in cities with one, many or no
// cinema (one without an address), films showing and coming with posters of every picture type
// (one without pictures, one whose picture is missing), and the details the cinema and film
// screens show. Run once, inside the store's seeding transaction.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace rg::sandbox {

void createCatalogueSchema(SQLite::Database& db);
void seedCatalogue(SQLite::Database& db, int64_t today);
// The poster files the static route serves: name → what draws its PNG bytes.
std::map<std::string, std::function<std::string()>> cataloguePictures();

class PhoneService;
// The cinema search (addresses as `addr`), cinema details, film searches, film details and a
// film's show dates.
void addCatalogueDetailActions(PhoneService& service);
// The schedules' seed shows (relative to `today`) and their show and show-cinema searches.
void seedSchedules(SQLite::Database& db, int64_t today);
void addScheduleActions(PhoneService& service);

}  // namespace rg::sandbox
