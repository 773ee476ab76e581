#pragma once
// Helpers the phone actions of several areas share: parameters, amounts, lists and common checks.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/PhoneService.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"

namespace rg::sandbox::support {

using Lock = StoreLock;

// The parameter's text, empty when absent.
std::string get(const Params& p, const std::string& key);
// The card a pay-done operation names, or the one an earlier operation of the same payment opened.
std::string cardOf(const Params& p);
// Cents as "12.50".
std::string money(int64_t cents);
// "12", "12.5", "12.50" → cents; false for anything else.
bool parseYuan(const std::string& text, int64_t& cents);
bool validMobile(const std::string& s);
// The number without a leading "+86", so that both ways of writing a mobile number name one
// number; any other text unchanged.
std::string bareMobile(const std::string& s);
// A mobile number with or without its "+86", as the application sends what was typed.
bool validMobileWithPrefix(const std::string& s);
std::vector<std::string> split(const std::string& s, char sep);
// searchKey "L;O" with searchValue "广州;N" → {L: 广州, O: N}; mismatched counts give an empty map.
std::map<std::string, std::string> searchPairs(const Params& p);

extern const char* const kCinemaColumns;
void writeCinema(XmlOut& x, SQLite::Statement& q);
// Every row of a query over kCinemaColumns, as a cinema list.
PhoneAnswer cinemaList(SQLite::Statement& q);
bool accountExists(Store& store, const std::string& name);
std::string localDateTime(int64_t epoch);
// Checks a card of a cinema and its password: nothing when both hold, else the refusal to answer.
std::optional<PhoneAnswer> checkCard(Store& store, const std::string& cardNo,
                                     const std::string& cinemaLinkId, const std::string& cardPass);
bool cinemaExists(Store& store, const std::string& id, const std::string& linkId);
// Lists a ticket checkout paid by card among the card's orders (in the caller's transaction).
void recordCardOrder(Store& store, const Params& p, int64_t amountCents, int64_t beforeCents);
// Writes a change of a card's balance already made into the card's records, with the balance it
// left (in the caller's transaction): each record keeps the balance of its own moment.
void recordCardChange(Store& store, const std::string& cardNo, const std::string& kind,
                      int64_t amountCents, const std::string& at, const std::string& note);
// A count card keeps its uses in `balance_cents`, kUseUnits to a use: its checkouts, top-ups and
// opening count in uses, as its card information reads them.
inline constexpr int64_t kUseUnits = 100;
bool isCountCard(Store& store, const std::string& cardNo);
// The name of the card centre that issues the cards of a cinema in `city`.
std::string cardCentreName(const std::string& city);

}  // namespace rg::sandbox::support
