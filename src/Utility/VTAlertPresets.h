#pragma once
// The five ready-made alerts; each is shown at once and returned. Button 0 is the cancel
// position; a button whose closure is absent just closes the alert.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/Alert.h"

class VTAlertView {
 public:
  using Handler = std::function<void()>;
  // "返回", and "重试" only with a retry closure.
  static std::shared_ptr<rg::Alert> showVTAlertViewWithTitle(const std::string& title,
                                                             const std::string& message,
                                                             Handler backButtonHandler,
                                                             Handler retryButtonHandler);
  // "取消", and "确认" only with a confirm closure.
  static std::shared_ptr<rg::Alert> showVTAlertViewWithTitleCancelSure(const std::string& title,
                                                                       const std::string& message,
                                                                       Handler cancelButtonHandler,
                                                                       Handler sureButtonHandler);
  // Title "错误", the error's description, then as the first preset.
  static std::shared_ptr<rg::Alert> showVTAlertViewWithError(const rg::Error& error,
                                                             Handler backButtonHandler,
                                                             Handler retryButtonHandler);
  // One button with the given title.
  static std::shared_ptr<rg::Alert> showVTAlertViewWithTitleButton(const std::string& title,
                                                                   const std::string& message,
                                                                   const std::string& buttonTitle,
                                                                   Handler buttonHandler);
  // The back button, and the custom button only with a custom closure.
  static std::shared_ptr<rg::Alert> showVTAlertViewWithTitleBackCustom(
      const std::string& title, const std::string& message, const std::string& backButtonTitle,
      Handler backButtonHandler, const std::string& customButtonTitle, Handler customButtonHandler);
};
