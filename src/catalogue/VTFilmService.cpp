/*
 * Wraps each film web-service action as one asynchronous phone request whose answer goes to the
 * caller's handler, and picks a poster link by preferred size. Every query goes through send()
 * with its action name and named parameters. The three search actions share the
 * searchKey/searchValue pair. Only the film detail uses the shared service cache: it is read
 * before the request when asked, and written after a good answer.
 */
#include "src/catalogue/VTFilmService.h"

#include <vector>

#include "src/service/VTServiceCache.h"

namespace {

// Builds the phone request for the action and passes it with the handler to the async call. The
// handler receives the operation, document and error exactly as the service returns them.
void send(const std::string& action, const VTParameters& parameters,
          VTFilmService::Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}

// The three search actions send this same two-parameter shape.
VTParameters searchPair(const std::string& key, const std::string& value) {
  return {{"searchKey", key}, {"searchValue", value}};
}

// Ordered size suffixes to try for each image type. Types 0, 5 and 6 each have their own order,
// and any other type gets the four-size fallback.
const std::vector<const char*>& preferences(int typeImage) {
  static const std::vector<const char*> type0 = {"800x480", "640x1096", "640x920",
                                                 "480x640", "320x480",  "240x320"};
  static const std::vector<const char*> type5 = {"640x920", "640x1096", "480x640",
                                                 "320x480", "240x320",  "800x480"};
  static const std::vector<const char*> type6 = {"640x1096", "640x920", "320x480",
                                                 "240x320",  "480x640", "800x480"};
  // The fallback omits 640x920 and 640x1096, so links of only those sizes fall through to the
  // last-link rule.
  static const std::vector<const char*> other = {"240x320", "320x480", "480x640", "800x480"};
  switch (typeImage) {
    case 0:
      return type0;
    case 5:
      return type5;
    case 6:
      return type6;
    default:
      return other;
  }
}

}  // namespace

void VTFilmService::qrySearchUniqueFilmWithSearchKey(const std::string& searchKey,
                                                     const std::string& searchValue,
                                                     Handler handler) {
  send("qrySearchUniqueFilm", searchPair(searchKey, searchValue), std::move(handler));
}

void VTFilmService::qrySearchShowWithSearchKey(const std::string& searchKey,
                                               const std::string& searchValue, Handler handler) {
  send("qrySearchShow", searchPair(searchKey, searchValue), std::move(handler));
}

void VTFilmService::qrySearchShowCinemasWithSearchKey(const std::string& searchKey,
                                                      const std::string& searchValue,
                                                      Handler handler) {
  send("qrySearchShowCinemas", searchPair(searchKey, searchValue), std::move(handler));
}

// With cache true, a cached entry that parses is handed over at once with a null operation and no
// error, and no request goes out. A missing or unparseable entry falls through to the network.
void VTFilmService::qryUniqueFilmDetailWithCache(bool cache, const std::string& filmUId,
                                                 Handler handler) {
  const VTParameters parameters = {{"filmUId", filmUId}};
  // The key is built from the action and parameters and dereferenced without a check, so
  // keyWithAction must return a value here.
  const std::string key =
      *VTServiceCache::keyWithAction(std::string("qryUniqueFilmDetail"), parameters);
  if (cache) {
    if (auto bytes = VTServiceCache::sharedCache().serviceCacheDataForKey(key)) {
      if (auto document = VTXMLDocument::documentWithData(*bytes)) {
        if (handler) handler(nullptr, document, std::nullopt);
        return;
      }
    }
  }
  // The handler is called before storing. Only an answer with no error and a real document is
  // stored, whatever the cache flag, so every network fetch refreshes the entry later cache reads
  // use.
  send("qryUniqueFilmDetail", parameters,
       [handler, key](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> document,
                      rg::OptError error) {
         if (handler) handler(op, document, error);
         if (!error && document && document->hasDocument())
           VTServiceCache::sharedCache().storeServiceCache(document->XMLData(), key);
       });
}

// Always asks the network, but its answer still refreshes the cache.
void VTFilmService::qryUniqueFilmDetailWithFilmUId(const std::string& filmUId, Handler handler) {
  qryUniqueFilmDetailWithCache(false, filmUId, std::move(handler));
}

// This action is never cached.
void VTFilmService::qryUniqueFilmConfigWithFilmUId(const std::string& filmUId, Handler handler) {
  send("qryUniqueFilmConfig", {{"filmUId", filmUId}}, std::move(handler));
}

void VTFilmService::addCommentWithUserId(const std::string& userId, const std::string& userPass,
                                         const std::string& keyType, const std::string& keyValue,
                                         const std::string& phoneUserName,
                                         const std::string& content, Handler handler) {
  // The user actions carry userId and userPass, with keyType and keyValue naming the item acted
  // on.
  send("addComment",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"phoneUserName", phoneUserName},
        {"content", content}},
       std::move(handler));
}

void VTFilmService::addMarkWithUserId(const std::string& userId, const std::string& userPass,
                                      const std::string& keyType, const std::string& keyValue,
                                      const std::string& mark, const std::string& phoneUserName,
                                      Handler handler) {
  send("addMark",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"mark", mark},
        {"phoneUserName", phoneUserName}},
       std::move(handler));
}

void VTFilmService::addFavFilmWithUserId(const std::string& userId, const std::string& userPass,
                                         const std::string& keyType, const std::string& keyValue,
                                         const std::string& favFlag,
                                         const std::string& phoneUserName, Handler handler) {
  send("addFav",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"favFlag", favFlag},
        {"phoneUserName", phoneUserName}},
       std::move(handler));
}

void VTFilmService::getCommentWithUserId(const std::string& userId, const std::string& userPass,
                                         const std::string& keyType, const std::string& keyValue,
                                         const std::string& phoneUserName, Handler handler) {
  send("getComment",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"phoneUserName", phoneUserName}},
       std::move(handler));
}

void VTFilmService::getAverageMarkWithUserId(const std::string& userId, const std::string& userPass,
                                             const std::string& keyType,
                                             const std::string& keyValue, Handler handler) {
  send("getAverageMark",
       {{"userId", userId}, {"userPass", userPass}, {"keyType", keyType}, {"keyValue", keyValue}},
       std::move(handler));
}

void VTFilmService::getUserFavFlagWithUserId(const std::string& userId, const std::string& userPass,
                                             const std::string& keyType,
                                             const std::string& keyValue,
                                             const std::string& phoneUserName, Handler handler) {
  send("getUserFavFlag",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"phoneUserName", phoneUserName}},
       std::move(handler));
}

void VTFilmService::getUserMarkFlagWithUserId(const std::string& userId,
                                              const std::string& userPass,
                                              const std::string& keyType,
                                              const std::string& keyValue,
                                              const std::string& phoneUserName, Handler handler) {
  send("getUserMarkFlag",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"phoneUserName", phoneUserName}},
       std::move(handler));
}

void VTFilmService::deleteCommentWithUserId(const std::string& userId, const std::string& userPass,
                                            const std::string& commentId, Handler handler) {
  // A comment is deleted by commentId rather than by keyType/keyValue.
  send("deleteComment", {{"userId", userId}, {"userPass", userPass}, {"commentId", commentId}},
       std::move(handler));
}

void VTFilmService::deleteMarkWithUserId(const std::string& userId, const std::string& userPass,
                                         const std::string& keyType, const std::string& keyValue,
                                         const std::string& phoneUserName, Handler handler) {
  send("deleteMark",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"phoneUserName", phoneUserName}},
       std::move(handler));
}

void VTFilmService::deleteFavWithUserId(const std::string& userId, const std::string& userPass,
                                        const std::string& keyType, const std::string& keyValue,
                                        const std::string& phoneUserName, Handler handler) {
  send("deleteFav",
       {{"userId", userId},
        {"userPass", userPass},
        {"keyType", keyType},
        {"keyValue", keyValue},
        {"phoneUserName", phoneUserName}},
       std::move(handler));
}

// For each preferred size in order, scans all links for type mobile_FP_<size>, so preference order
// wins over link order. For type 5 with links of 320x480 and 640x1096, the 640x1096 text is
// returned, because that size comes second in the list and 320x480 fourth. Null links are skipped.
std::optional<std::string> VTFilmService::imageSelectorByLinks(const VTXMLElementList& links,
                                                               int typeImage) {
  if (links.empty()) return std::nullopt;
  for (const char* size : preferences(typeImage)) {
    const std::string wanted = std::string("mobile_FP_") + size;
    for (const auto& link : links)
      if (link && link->attributeForName("type") == wanted) return link->stringValue();
  }
  // With no size match, the last link's text is used. A null last link yields nothing, just as an
  // empty list does.
  return links.back() ? std::optional<std::string>(links.back()->stringValue()) : std::nullopt;
}

// Reads the link list at pictureLinks.link[]. A null film, or a path that is not a list, yields an
// empty list, which imageSelectorByLinks turns into nothing.
VTXMLElementList VTFilmService::pictureLinksOfFilm(const VTXMLElementPtr& film) {
  return film ? film->valueForKeyPath("pictureLinks.link[]").asList().value_or(VTXMLElementList{})
              : VTXMLElementList{};
}
