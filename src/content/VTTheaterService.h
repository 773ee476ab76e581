#pragma once
// The operator-content facade: the operator's introduction, news (a page and one item),
// e-magazines and the box-office ranking. Stateless; each call ends in exactly one handler call on
// the main thread. Nothing is signed or cached.
#include <string>

#include "src/service/VTWebService.h"

class VTTheaterService {
 public:
  using Handler = VTWebService::CompletionHandler;

  static void qryTheaterDetailWithHandler(Handler handler);
  static void qryTheaterNewsWithSearchKey(const std::string& searchKey,
                                          const std::string& searchValue, Handler handler);
  static void qryTheaterNewsByIDWithNewsId(const std::string& newsId, Handler handler);
  static void qryTheaterMagazineWithSearchKey(const std::string& searchKey,
                                              const std::string& searchValue, Handler handler);
  static void qryTheaterFilmsRankWithSearchKey(const std::string& searchKey,
                                               const std::string& searchValue, Handler handler);
};
