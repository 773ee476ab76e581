#pragma once
// The cinema facade: the cinemas of a city, the cities the operator serves (kept one day in the
// answer cache), one cinema's details and one cinema's rules of sale. Stateless; every handler
// runs once, on the main thread.
#include <string>

#include "src/service/VTWebService.h"

class VTCinemaService {
 public:
  using Handler = VTWebService::CompletionHandler;

  // "searchKey"/"searchValue": criteria names and their values, each joined by ";".
  static void qrySearchSimpleCinemaWithSearchKey(const std::string& searchKey,
                                                 const std::string& searchValue, Handler handler);
  // With `cache` a stored list of the last day answers at once, before this returns, and nothing
  // is sent; every answer without error is stored again, whatever the flag.
  static void qryLocationWithCache(bool cache, Handler handler);
  static void qryCinemaDetailWithCinemaId(const std::string& cinemaId, const std::string& linkId,
                                          Handler handler);
  static void qryCinemaConfigWithCinemaId(const std::string& cinemaId, const std::string& linkId,
                                          Handler handler);
};
