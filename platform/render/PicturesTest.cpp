// The committed pictures are the generator's output: every picture it draws is in
// resources/pictures, at the same size, and none is blank.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// `inked` counts the pixels whose alpha byte is above zero. All three fields stay zero when the
// file cannot be read.
struct Png {
  int width = 0, height = 0, inked = 0;
};

Png readPng(const fs::path& path) {
  Png png;
  // Rows lie `stride` bytes apart, and each pixel takes 4 bytes, of which byte 3 is tested.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    png.width = cairo_image_surface_get_width(s);
    png.height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        if (data[y * stride + x * 4 + 3] > 0) ++png.inked;
  }
  // Called on failure too, since cairo answers an error surface rather than null.
  cairo_surface_destroy(s);
  return png;
}

// Width and height from a PNG's header alone (the committed pictures need no decoding).
Png pngSize(const fs::path& path) {
  Png png;
  std::ifstream in(path, std::ios::binary);
  // Checks bytes 1 to 3 of the signature and the first chunk's type at 12. Width and height are
  // the big-endian words at 16 and 20, so the bytes 00 00 02 80 give 640. A short or foreign file
  // keeps both at zero.
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) ||
      std::memcmp(head + 1, "PNG", 3) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return png;
  auto big = [&](int at) {
    return int(head[at]) << 24 | int(head[at + 1]) << 16 | int(head[at + 2]) << 8 | head[at + 3];
  };
  png.width = big(16);
  png.height = big(20);
  return png;
}

TEST(Pictures, EveryDrawnPictureIsCommittedAndVisible) {
  // Needs REELGATE_RESOURCES in the environment. The drawing command, named at build time by
  // RG_DRAW_PICTURES, writes into a fresh folder for this process.
  const char* resources = std::getenv("REELGATE_RESOURCES");
  ASSERT_NE(resources, nullptr);
  fs::path committed = fs::path(resources) / "pictures";
  fs::path fresh = fs::temp_directory_path() / ("rg_pictures_" + std::to_string(::getpid()));
  fs::create_directories(fresh);
  std::string command = std::string(RG_DRAW_PICTURES) + " " + fresh.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fresh)) {
    ++count;
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with("@2x.png")) << name;
    Png drawn = readPng(entry.path());
    Png kept = pngSize(committed / name);
    // More than a twentieth of the pixels must have any alpha. A 100x100 picture needs over 500
    // such pixels.
    EXPECT_GT(drawn.inked, drawn.width * drawn.height / 20) << name << " is almost empty";
    // A missing committed file reads as width 0, so it fails here, and so does one whose size
    // differs.
    EXPECT_EQ(kept.width, drawn.width) << name << " missing or stale in " << committed;
    EXPECT_EQ(kept.height, drawn.height) << name;
    EXPECT_EQ(drawn.width % 2, 0) << name;
  }
  // The menu, guide, base-screen, shared-view and account pictures.
  EXPECT_GE(count, 47);
  // These names must be committed whether or not this run of the generator drew them.
  for (const char* name :
       {"GuideUser001", "GuideUser005", "startButton", "MenuShowBackground", "MenuIconCenter",
        "BackButton", "loading", "ADCloseButton", "DefaultBanner", "reload_data",
        "Refresh_without_data", "RoundProgressBack", "HomeNarBackground128"})
    EXPECT_TRUE(fs::exists(committed / (std::string(name) + "@2x.png"))) << name;
  fs::remove_all(fresh);
}

}  // namespace
