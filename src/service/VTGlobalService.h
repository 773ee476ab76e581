#pragma once
// The confirmation text message after a purchase, card opening or top-up.
#include "src/service/VTWebService.h"

class VTGlobalService {
 public:
  // The phone action "messageSender" with exactly these parameters (plus the service account).
  static void sendMessageWithParameters(const VTParameters& parameters,
                                        VTWebService::CompletionHandler handler);
};
