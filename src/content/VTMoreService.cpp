/*
 * Implements the more section's service calls. The version query form-posts `feature` and `system`
 * to the configured upgrade URL and turns the JSON answer and its `result` code into one handler
 * call. The start-picture query reads the answer document and picks the link for this screen's
 * type. It downloads that picture into the image cache and, once the picture is on disk, records
 * its URL, cache path and period in `LaunchImageEntity`. The two event queries pass their request
 * and handler straight to the web service. Records go to the store given to `setStore`, or else to
 * the shared store.
 */
#include "src/content/VTMoreService.h"

#include "platform/foundation/Dates.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageLoader.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/service/VTWebServiceRequest.h"

namespace store = rg::store;

namespace {

// Entity name used by every fetch and insert here; it must match the name given by
// `launchImageEntityDescription`.
constexpr const char* kEntity = "LaunchImageEntity";
// Both period attributes must match this, for example "2026-12-31 23:59:59".
constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm:ss";

// Function-local static: empty until `setStore`, and `setStore(nullptr)` empties it again.
std::shared_ptr<store::ObjectStore>& storeOverride() {
  static std::shared_ptr<store::ObjectStore> s;
  return s;
}

// A non-null override wins; callers still check the result for null.
std::shared_ptr<store::ObjectStore> launchStore() {
  return storeOverride() ? storeOverride() : store::ObjectStore::shared();
}

// A date attribute of `pics`: now when absent, empty when it does not read.
store::StoreValue periodDate(const VTXMLElementPtr& pics, const char* name, rg::dates::Date now) {
  // A null `pics` element counts as an absent attribute, so the date becomes `now`.
  auto text = pics ? pics->attributeForName(name) : std::nullopt;
  if (!text) return store::StoreValue(now);
  if (auto d = rg::dates::parse(*text, kDateTimePattern)) return store::StoreValue(*d);
  // A present attribute that fails the pattern, such as "tomorrow", becomes an empty value and is
  // recorded as no date.
  return store::StoreValue();
}

// Records the picture once it is in the image cache: updates the record of that address or
// inserts one, then saves.
void recordPicture(const std::string& url, const store::StoreValue& begin,
                   const store::StoreValue& end) {
  auto s = launchStore();
  if (!s) {
    rg::log("WARN", "start picture: no local store");
    return;
  }
  auto& images = rg::net::ImageLoader::shared();
  rg::Error error;
  auto records = s->fetch({kEntity, {{"imageUrl", url}}, {}}, &error);
  // For an existing record only the path changes here; the dates that `handleStartPictures` set on
  // it are written by the same save below.
  if (!records.empty()) {
    records.back()->setValue("imagePath", images.diskPath(url));
  } else {
    // `begin` and `end` travel through the download closure, and `createAt` is the moment of
    // recording.
    s->insert(kEntity,
              {{"imageUrl", url},
               {"imagePath", images.diskPath(url)},
               {"beginDate", begin},
               {"endDate", end},
               {"createAt", rg::dates::now()}},
              &error);
  }
  // A single save covers both branches; a failed save is only logged.
  if (!s->save(&error)) rg::log("WARN", "start picture: store not saved: " + error.description);
}

void downloadPicture(const std::string& url, store::StoreValue begin, store::StoreValue end) {
  rg::net::ImageLoader::shared().load(
      url, nullptr, [url, begin, end](std::shared_ptr<rg::Bitmap> image, rg::OptError error) {
        if (error || !image) return;  // tried again at the next launch
        auto& images = rg::net::ImageLoader::shared();
        // Stores the bitmap only when the loader did not already put it on disk.
        if (!images.diskExists(url)) images.store(image, url, true);
        if (!images.diskExists(url)) return;  // a record only for a picture on disk
        recordPicture(url, begin, end);
      });
}

void handleStartPictures(const std::shared_ptr<VTXMLDocument>& document) {
  if (!document) return;
  std::string wanted = VTMoreService::startPictureType();
  std::optional<std::string> url;
  // A document without links gives an empty list, so nothing is downloaded.
  auto links = document->valueForKeyPath("pics.link[]").asList();
  for (const auto& link : links.value_or(VTXMLElementList{}))
    if (link->attributeForName("type") == wanted)
      url = link->stringValue();  // the last match counts
  // No matching link, or a link with empty text, ends here with no download and no record.
  if (!url || url->empty()) return;

  auto pics = document->valueForKeyPath("pics").element();
  auto now = rg::dates::now();  // both missing dates are the moment of the answer
  store::StoreValue begin = periodDate(pics, "beginDate", now),
                    end = periodDate(pics, "endDate", now);
  auto s = launchStore();
  // Without a store nothing is downloaded either.
  if (!s) return;
  auto records = s->fetch({kEntity, {{"imageUrl", *url}}, {}});
  if (!records.empty()) {
    // New dates reach the file with the next save; the picture only when missing.
    records.back()->setValue("beginDate", begin);
    records.back()->setValue("endDate", end);
    // `recordPicture` then finds this record by URL and updates its `imagePath`.
    if (!rg::net::ImageLoader::shared().diskExists(*url)) downloadPicture(*url, begin, end);
    return;
  }
  downloadPicture(*url, begin, end);
}

}  // namespace

// The attribute names must match the keys used by `recordPicture` and `handleStartPictures`.
store::EntityDescription VTMoreService::launchImageEntityDescription() {
  using store::AttributeType;
  return {kEntity,
          {{"imageUrl", AttributeType::Text},
           {"imagePath", AttributeType::Text},
           {"beginDate", AttributeType::Date},
           {"endDate", AttributeType::Date},
           {"createAt", AttributeType::Date}}};
}

std::string VTMoreService::startPictureType() {
  // A 568-point screen gives "mobile_ST_640x1136"; a 480-point screen gives "mobile_ST_640x960".
  return rg::Screen::main().bounds().size.height > 480 ? "mobile_ST_640x1136" : "mobile_ST_640x960";
}

void VTMoreService::setStore(std::shared_ptr<store::ObjectStore> s) {
  storeOverride() = std::move(s);
}

void VTMoreService::qryAPPVersionWithHandler(VersionHandler handler) {
  // Wraps the handler so a null handler is skipped on every path.
  auto done = [handler](VTHttpOperationPtr op, std::optional<rg::ValueDict> answer,
                        rg::OptError error) {
    if (handler) handler(std::move(op), std::move(answer), std::move(error));
  };
  std::string base = VTConfigHelper::stringForKey("APPUpgradeServiceURL");
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto operation = std::make_shared<VTHttpOperation>();
  if (base.empty()) {
    operation->error =
        rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorBadURL, "升级服务地址未配置");
    // The missing-URL error is delivered through `dispatchMain`, never before this call returns.
    rg::dispatchMain([done, operation] { done(operation, std::nullopt, operation->error); });
    return;
  }
  std::string feature = VTEnterpriseConfigHelper::sharedInstance().feature().value_or("");
  auto request = rg::net::formPost(base + "/download/update/qryphoneversion",
                                   {{"feature", feature}, {"system", "iPhone"}});
  request.maxAnswerBytes = kMaxVersionAnswerBytes;
  rg::net::HttpClient::shared().sendAsync(
      request,
      [done, operation](std::optional<rg::net::HttpResponse> response, rg::OptError error) {
        // The response and transport error are stored before any branch, so every handler call
        // sees them on `operation`.
        operation->response = response;
        operation->error = error;
        // A call with no response and no error still gets an error: a synthesized unknown one.
        if (error || !response) {
          done(operation, std::nullopt,
               error ? error
                     : rg::OptError(rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorUnknown,
                                              "unknown error")));
          return;
        }
        rg::Error jsonError;
        auto json = rg::net::parseJsonAnswer(response->body, &jsonError);
        if (!json) {
          done(operation, std::nullopt, jsonError);
          return;
        }
        // A JSON array, such as `["result"]`, fails here with code 3 in the JSON error domain.
        if (!json->isDict()) {
          done(operation, std::nullopt,
               rg::Error(rg::json::kJsonErrorDomain, 3, "The answer is not a JSON object."));
          return;
        }
        rg::ValueDict answer = json->asDict();
        int64_t result = rg::text::integerValue((*json)["result"].asString());
        rg::OptError resultError;
        // For `result` "2" with message "版本已停用", the error has code 2 and description
        // "提示信息：版本已停用". The answer is still passed along with the error.
        if (result != 0) {
          std::string message = (*json)["message"].asString();
          resultError = rg::Error(kRGWebServiceErrorDomain, result, "提示信息：" + message,
                                  "message:" + message);
        }
        done(operation, answer, resultError);
      });
}

void VTMoreService::qryStartPicWithHandler(Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction("qryStartPic", {}),
      [handler](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> document,
                rg::OptError error) {
        // Recording starts only when the call had no error; a null document is handled by
        // `handleStartPictures`.
        if (handler) handler(op, document, error);
        if (!error) handleStartPictures(document);
      });
}

void VTMoreService::qryCinemaAtivityWithSearchKey(const std::string& searchKey,
                                                  const std::string& searchValue, Handler handler) {
  // Passes the request through unchanged and hands over the handler as it is.
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(
          "qryCinemaAtivity", {{"searchKey", searchKey}, {"searchValue", searchValue}}),
      std::move(handler));
}

void VTMoreService::qryCinemaActivityDetailWithActivityId(const std::string& activityId,
                                                          Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction("qryCinemaActivityDetail",
                                                  {{"activityId", activityId}}),
      std::move(handler));
}
