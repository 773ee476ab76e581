#pragma once
// The more section's service facade: the application-version query (form POST to the upgrade
// service, JSON answer), start pictures (recorded as `LaunchImageEntity` with the picture in the
// image cache), and the operator's events. Every handler runs once, on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/ObjectStore.h"
#include "src/service/VTWebService.h"

class VTMoreService {
 public:
  // (HTTP operation, answer document or nothing, error or nothing).
  using Handler = VTWebService::CompletionHandler;
  // (HTTP operation, JSON answer object or nothing, error or nothing). The operation carries the
  // HTTP answer (or the transport error); it has no phone request.
  using VersionHandler =
      std::function<void(VTHttpOperationPtr, std::optional<rg::ValueDict>, rg::OptError)>;

  static void qryAPPVersionWithHandler(VersionHandler handler);
  // The most a version answer can be: a few hundred bytes, its release notes included.
  static constexpr int64_t kMaxVersionAnswerBytes = int64_t{64} << 10;
  // The handler gets the call's three values first; the picture is recorded afterwards.
  static void qryStartPicWithHandler(Handler handler);
  static void qryCinemaAtivityWithSearchKey(const std::string& searchKey,
                                            const std::string& searchValue, Handler handler);
  static void qryCinemaActivityDetailWithActivityId(const std::string& activityId, Handler handler);

  // `LaunchImageEntity` (imageUrl, imagePath, beginDate, endDate, createAt) for the store model.
  static rg::store::EntityDescription launchImageEntityDescription();
  // "mobile_ST_640x1136" on screens taller than 480 points, else "mobile_ST_640x960".
  static std::string startPictureType();
  // The store the records go to: the shared store unless set (tests).
  static void setStore(std::shared_ptr<rg::store::ObjectStore> store);
};
