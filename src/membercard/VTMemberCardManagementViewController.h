/*
 * Declares the card centre. The four inputs live in private fields that the constructor exposes by
 * key, and const getters let other code read them along with the views and buttons. The module
 * names sit behind a shared pointer, so the table adapter reads the same list the controller
 * rebuilds. Both code tabs lead to the private switchCode, which moves the marker and swaps which
 * code is visible.
 */
#pragma once
// The centre of one bound card whose password was just proven: the issuing cinema and card
// number, the number as QR code or Code 128 (two tabs with a sliding marker), the menu of the
// card's functions gated by the cinema's permissions, and unbinding. It refreshes the card
// information when another screen reports a change of it.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTMemberCardManagementViewController : public VTBaseViewController {
 public:
  VTMemberCardManagementViewController();
  ~VTMemberCardManagementViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  void configureMemberCardModuleListTableView();
  void transitionToViewControllerWithModuleName(const std::string& name);
  void configureView();
  void onQrEncodeClick(const std::shared_ptr<rg::Button>& sender);
  void onBarCodeClick(const std::shared_ptr<rg::Button>& sender);
  void unbindMemberCard();
  void reloadMemberCardInfo();

  const VTXMLElementPtr& selectedCardRelationDic() const { return selectedCardRelationDic_; }
  const VTXMLElementPtr& memberCardDetail() const { return memberCardDetail_; }
  const std::string& cardPass() const { return cardPass_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  // Empty until configureMemberCardModuleListTableView has run.
  const std::vector<std::string>& moduleNames() const { return *modules_; }

  const std::shared_ptr<rg::Label>& cinemaNameLabel() const { return cinemaNameLabel_; }
  const std::shared_ptr<rg::Label>& cardNumLabel() const { return cardNumLabel_; }
  const std::shared_ptr<rg::ImageView>& qrEncodeImageView() const { return qrEncodeImageView_; }
  const std::shared_ptr<rg::ImageView>& barCodeImageView() const { return barCodeImageView_; }
  const std::shared_ptr<rg::View>& barCodePanel() const { return barCodePanel_; }
  const std::shared_ptr<rg::Button>& qrEncodeButton() const { return qrEncodeButton_; }
  const std::shared_ptr<rg::Button>& barCodeButton() const { return barCodeButton_; }
  const std::shared_ptr<rg::View>& codeSelectedImageView() const { return codeSelectedImageView_; }
  const std::shared_ptr<rg::TableView>& memberCardModuleListTableView() const {
    return memberCardModuleListTableView_;
  }
  const std::shared_ptr<rg::View>& menuPanel() const { return menuPanel_; }
  const std::shared_ptr<rg::Button>& unbindButton() const { return unbindButton_; }

 private:
  // Marks the tapped tab as chosen and shows the QR code when qr is true, the bar code otherwise.
  void switchCode(const std::shared_ptr<rg::Button>& tapped, bool qr);

  // Null until set by key; viewDidLoad reads them for the labels.
  VTXMLElementPtr selectedCardRelationDic_, memberCardDetail_;
  std::string cardPass_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  // Allocated at construction, so moduleNames never dereferences null; the table adapter holds
  // this same vector.
  std::shared_ptr<std::vector<std::string>> modules_ = std::make_shared<std::vector<std::string>>();

  // The only scrolling view, since the module table itself does not scroll.
  std::shared_ptr<rg::ScrollView> scroll_;
  std::shared_ptr<rg::View> codeContainer_, infoContainer_, menuPanel_, tableContainer_,
      barCodePanel_, codeSelectedImageView_;
  std::shared_ptr<rg::Label> cinemaNameLabel_, cardNumLabel_;
  std::shared_ptr<rg::ImageView> qrEncodeImageView_, barCodeImageView_;
  std::shared_ptr<rg::Button> qrEncodeButton_, barCodeButton_, unbindButton_;
  std::shared_ptr<rg::TableView> memberCardModuleListTableView_;
};
