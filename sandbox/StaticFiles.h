#pragma once
// The pictures and magazines the sandbox serves under /static/, drawn here so that no outside
// file is needed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace rg::sandbox {

struct StaticFile {
  std::string type;  // the Content-Type it is served with
  std::string bytes;
};

// A plain picture of one colour with a lighter band across its middle third.
std::string makePng(int width, int height, uint8_t r, uint8_t g, uint8_t b);

// An event's banner as the event lists show it (640 x 88 pixels): its title and summary in white
// on a band of the event's colour, clear of the close button at the right.
std::string makeBanner(const std::string& title, const std::string& summary, uint8_t r, uint8_t g,
                       uint8_t b);
// The file name an event's banner is served under, and the event a name names (none for others).
std::string bannerName(int64_t eventId);
std::optional<int64_t> bannerEvent(const std::string& name);

// The seed's magazines, issues 1 to kMagazineCount: the title their list and their pages show,
// and the file each is served as under /static/.
inline constexpr int kMagazineCount = 15;
std::string magazineTitle(int issue);
std::string magazineFile(int issue);

// A magazine's one-page PDF: its cover with the title and the issue's contents, in Chinese;
// `padding` bytes of comment lines make it large.
std::string makePdf(const std::string& title, size_t padding = 0);

// Every seed file but the voucher pictures (those follow the store's vouchers): start pictures,
// event, news and catalogue pictures, and the magazines. Made once per process; never changes.
const std::map<std::string, StaticFile>& staticFiles();
// One of those files (none when there is no such file), made when it is first asked for. Safe
// from any thread.
const StaticFile* staticFile(const std::string& name);

}  // namespace rg::sandbox
