#pragma once
// The film facade: film, show and show-cinema searches, a film's detail (kept one day in the
// answer cache), a film's show-date configuration, the film actions of comments, marks and
// favourites, and the choice of a poster address among a film's picture links. Stateless; every
// handler runs once, on the main thread.
#include <optional>
#include <string>

#include "src/service/VTWebService.h"

class VTFilmService {
 public:
  using Handler = VTWebService::CompletionHandler;

  // Search pairs: criteria names ("S", "C", "L", "FU", "D", "UT") and their values, each joined by
  // ";".
  static void qrySearchUniqueFilmWithSearchKey(const std::string& searchKey,
                                               const std::string& searchValue, Handler handler);
  static void qrySearchShowWithSearchKey(const std::string& searchKey,
                                         const std::string& searchValue, Handler handler);
  static void qrySearchShowCinemasWithSearchKey(const std::string& searchKey,
                                                const std::string& searchValue, Handler handler);
  // With `cache` a stored detail of the last day answers at once, before this returns; every
  // answer without error is stored (a refresh renews the entry).
  static void qryUniqueFilmDetailWithCache(bool cache, const std::string& filmUId, Handler handler);
  static void qryUniqueFilmDetailWithFilmUId(const std::string& filmUId, Handler handler);
  static void qryUniqueFilmConfigWithFilmUId(const std::string& filmUId, Handler handler);

  // The caller's account replaces the service account in these.
  static void addCommentWithUserId(const std::string& userId, const std::string& userPass,
                                   const std::string& keyType, const std::string& keyValue,
                                   const std::string& phoneUserName, const std::string& content,
                                   Handler handler);
  static void addMarkWithUserId(const std::string& userId, const std::string& userPass,
                                const std::string& keyType, const std::string& keyValue,
                                const std::string& mark, const std::string& phoneUserName,
                                Handler handler);
  static void addFavFilmWithUserId(const std::string& userId, const std::string& userPass,
                                   const std::string& keyType, const std::string& keyValue,
                                   const std::string& favFlag, const std::string& phoneUserName,
                                   Handler handler);
  static void getCommentWithUserId(const std::string& userId, const std::string& userPass,
                                   const std::string& keyType, const std::string& keyValue,
                                   const std::string& phoneUserName, Handler handler);
  static void getAverageMarkWithUserId(const std::string& userId, const std::string& userPass,
                                       const std::string& keyType, const std::string& keyValue,
                                       Handler handler);
  static void getUserFavFlagWithUserId(const std::string& userId, const std::string& userPass,
                                       const std::string& keyType, const std::string& keyValue,
                                       const std::string& phoneUserName, Handler handler);
  static void getUserMarkFlagWithUserId(const std::string& userId, const std::string& userPass,
                                        const std::string& keyType, const std::string& keyValue,
                                        const std::string& phoneUserName, Handler handler);
  static void deleteCommentWithUserId(const std::string& userId, const std::string& userPass,
                                      const std::string& commentId, Handler handler);
  static void deleteMarkWithUserId(const std::string& userId, const std::string& userPass,
                                   const std::string& keyType, const std::string& keyValue,
                                   const std::string& phoneUserName, Handler handler);
  static void deleteFavWithUserId(const std::string& userId, const std::string& userPass,
                                  const std::string& keyType, const std::string& keyValue,
                                  const std::string& phoneUserName, Handler handler);

  // The address of the preferred picture type for a poster type (0, 5, 6, anything else): the
  // preference order outranks the links' order; without a known type the last link's address;
  // nothing without links.
  static std::optional<std::string> imageSelectorByLinks(const VTXMLElementList& links,
                                                         int typeImage);
  // The film element's "pictureLinks.link[]".
  static VTXMLElementList pictureLinksOfFilm(const VTXMLElementPtr& film);
};
