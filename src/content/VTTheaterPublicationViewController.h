#pragma once
// The e-magazine tab of the operator home: magazines ten at a time, two per row; each one's
// button downloads its PDF into the caches folder "TheaterPDF" (pause and resume, with a
// percentage and a bar) and, once the file is there, opens it in the PDF viewer over the home.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kits/PdfViewController.h"
#include "platform/net/Download.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTTheaterPublicationViewController : public VTBaseViewController,
                                           public rg::TableViewDataSource,
                                           public rg::TableViewDelegate,
                                           public rg::kits::PdfViewerDelegate {
 public:
  static constexpr double kRowHeight = 210;
  // The most bytes a magazine may have; a larger one fails as a download before it is read on.
  // An issue of a hundred full-page pictures at the phone's resolution is some 50 MB; 256 MB
  // leaves room for issues made for print. The seed's largest is some 3 MB.
  static constexpr int64_t kMaxMagazineBytes = int64_t{256} << 20;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void loadTheaterMagazineWithHandler(std::function<void()> handler);
  void loadMoreDataWithHandler(std::function<void()> handler);
  void addInfoParamWithSingleArray(const VTXMLElementList& items);
  // `title` has no effect; the button, bar and label are the magazine's slot's.
  void downLoadPdfFileStart(const std::string& title,
                            const std::shared_ptr<rg::Button>& clickButton, const std::string& url,
                            const std::shared_ptr<rg::View>& progressView,
                            const std::shared_ptr<rg::Label>& percentLabel);
  void downLoadPdfFilePauseWithPdfUrl(const std::string& url,
                                      const std::shared_ptr<rg::Button>& clickButton);
  void showPDFViewWithPath(const std::string& path);
  // "TheaterPDF" in the caches folder, made with its parents when missing.
  static std::string getTheaterPDFPath();
  static bool checkFileExist(const std::string& path);
  // The file name of a magazine's address: its last path component when that is a safe name,
  // else the MD5 of the address with ".pdf".
  static std::string fileNameForUrl(const std::string& url);
  void dismissReaderViewController(rg::kits::PdfViewController& viewer) override;

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const VTXMLElementList& infoArray() const { return infoArray_; }
  int loadMoreDataStatus() const { return loadMoreDataStatus_; }
  const std::vector<std::string>& downLoadSuccessList() const { return downLoadSuccessList_; }
  const std::map<std::string, std::shared_ptr<rg::net::Download>>& requestDic() const {
    return requestDic_;
  }
  const std::shared_ptr<rg::TableView>& table() const { return table_; }

 private:
  long totalCount() const;
  void onMagazineButton(const std::shared_ptr<rg::Button>& button, size_t index,
                        const std::shared_ptr<rg::View>& bar,
                        const std::shared_ptr<rg::Label>& percent);
  // A slot's button, percentage and bar as its magazine's file stands (on the device,
  // downloading, paused, not fetched), whichever row the slot's cell last showed.
  void applyDownloadLook(rg::View& slot, const std::string& fileName);
  // The visible slots of every magazine of that file name, looked again.
  void refreshSlotsOfFile(const std::string& fileName);
  VTXMLElementList infoArray_;
  std::shared_ptr<VTXMLDocument> loadAllResultDic_;
  int loadMoreDataStatus_ = 0;
  std::vector<std::string> downLoadSuccessList_;
  std::map<std::string, std::shared_ptr<rg::net::Download>> requestDic_;
  // Paused downloads by file name: starting again resumes the same one, so that two transfers
  // never write one partial file.
  std::map<std::string, std::shared_ptr<rg::net::Download>> paused_;
  std::shared_ptr<rg::TableView> table_;
};
