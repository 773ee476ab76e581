// reelgate-seat-archive --out FILE [--data FILE]
// Writes the application's shipped seat-plan archive from the sandbox's own seed halls: one
// folder per cinema link id, one GB18030 file "<hall id>.txt" per hall holding the hall's
// seat-plan document. Without --data a fresh seed data set is made in a temporary file.
#include <minizip/zip.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sandbox/Store.h"
#include "sandbox/Xml.h"
#include "sandbox/actions/SeatPlans.h"

namespace {

bool toGB18030(const std::string& utf8, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  out.assign(utf8.size() * 4 + 16, '\0');
  int32_t n = ucnv_convert("GB18030", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                           utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

// The document of one hall as the archive ships it (every hall's file names its plan's date).
std::string hallDocument(rg::sandbox::Store& store, const std::string& link,
                         const std::string& hall) {
  return rg::sandbox::seatPlanDocument(store, link, hall, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, data;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (arg == "--data" && i + 1 < argc)
      data = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s --out FILE [--data FILE]\n", argv[0]);
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: %s --out FILE [--data FILE]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  fs::path scratch;
  if (data.empty()) {
    scratch = fs::temp_directory_path() / ("seat-archive-" + std::to_string(getpid()) + ".db");
    fs::remove(scratch);
    data = scratch.string();
  }
  std::string temp = out + ".partial";
  int halls = 0;
  try {
    rg::sandbox::Store store(data);  // seeds a new file
    std::vector<std::pair<std::string, std::string>> list;
    SQLite::Statement q(
        store.db(), "SELECT cinema_link_id, hall_id FROM halls ORDER BY cinema_link_id, hall_id");
    while (q.executeStep())
      list.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());

    fs::remove(temp);
    zipFile zf = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
    if (!zf) throw std::runtime_error("cannot create " + temp);
    bool ok = true;
    for (const auto& [link, hall] : list) {
      std::string bytes;
      if (!toGB18030(hallDocument(store, link, hall), bytes))
        throw std::runtime_error("GB18030 conversion failed");
      std::string name = link + "/" + hall + ".txt";
      zip_fileinfo info{};  // a fixed time stamp: the same seed gives the same archive
      info.tmz_date.tm_year = 2026;
      info.tmz_date.tm_mon = 11;  // December, counted from 0
      info.tmz_date.tm_mday = 1;
      ok = ok &&
           zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_BEST_COMPRESSION, 0) == ZIP_OK &&
           zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
           zipCloseFileInZip(zf) == ZIP_OK;
      ++halls;
    }
    ok = zipClose(zf, nullptr) == ZIP_OK && ok;
    if (!ok || halls == 0)
      throw std::runtime_error(halls == 0 ? "the seed has no halls" : "cannot write " + temp);
    fs::rename(temp, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seat archive: %s\n", e.what());
    fs::remove(temp);
    if (!scratch.empty()) fs::remove(scratch);
    return 1;
  }
  if (!scratch.empty())
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(scratch.string() + suffix);
  std::fprintf(stderr, "seat archive: %d halls written to %s\n", halls, out.c_str());
  return 0;
}
