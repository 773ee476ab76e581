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

namespace {

// The date the seed plans were last changed; seat selection compares it by day.
constexpr const char* kSeatUpdateTime = "2026-12-01";

bool toGB18030(const std::string& utf8, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    out.assign(utf8.size() * 4 + 16, '\0');
    int32_t n = ucnv_convert("GB18030", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                             static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<size_t>(n));
    return true;
}

const char* typeInd(const std::string& kind) {
    if (kind == "wheelchair") return "W";
    if (kind == "coupleLeft") return "L";
    if (kind == "coupleRight") return "R";
    return "N";
}

// The seat-plan document of one hall. Seat ids are "<rowId>:<columnId>", as the lock sends them.
std::string hallDocument(rg::sandbox::Store& store, const std::string& link, const std::string& hall) {
    using rg::sandbox::XmlOut;
    XmlOut x;
    x.open("seatPlanDocument").open("seatPlan", {{"seatUpdateTime", kSeatUpdateTime}, {"hallId", hall}}).open("effective");
    SQLite::Statement sections(store.db(),
                               "SELECT section_id, name FROM sections WHERE cinema_link_id=? AND hall_id=? ORDER BY section_id");
    sections.bind(1, link);
    sections.bind(2, hall);
    while (sections.executeStep()) {
        std::string section = sections.getColumn(0).getString();
        x.open("section", {{"id", section}, {"name", sections.getColumn(1).getString()}});
        SQLite::Statement seats(store.db(),
                                "SELECT seat_id, x, y, kind FROM seats WHERE cinema_link_id=? AND hall_id=? AND section_id=? "
                                "ORDER BY y, x");
        seats.bind(1, link);
        seats.bind(2, hall);
        seats.bind(3, section);
        while (seats.executeStep()) {
            std::string id = seats.getColumn(0).getString();
            auto colon = id.find(':');
            std::string kind = seats.getColumn(3).getString();
            x.empty("seat", {{"rowId", id.substr(0, colon)},
                             {"rowNum", seats.getColumn(2).getString()},
                             {"columnId", colon == std::string::npos ? id : id.substr(colon + 1)},
                             {"columnNum", seats.getColumn(1).getString()},
                             {"typeInd", typeInd(kind)},
                             {"damagedFlg", "N"},
                             {"loveInd", kind == "coupleLeft" ? "1" : "0"}});
        }
        x.close();
    }
    x.close().close().close();
    return x.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, data;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) out = argv[++i];
        else if (arg == "--data" && i + 1 < argc) data = argv[++i];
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
        SQLite::Statement q(store.db(), "SELECT cinema_link_id, hall_id FROM halls ORDER BY cinema_link_id, hall_id");
        while (q.executeStep()) list.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());

        fs::remove(temp);
        zipFile zf = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
        if (!zf) throw std::runtime_error("cannot create " + temp);
        bool ok = true;
        for (const auto& [link, hall] : list) {
            std::string bytes;
            if (!toGB18030(hallDocument(store, link, hall), bytes)) throw std::runtime_error("GB18030 conversion failed");
            std::string name = link + "/" + hall + ".txt";
            zip_fileinfo info{};  // a fixed time stamp: the same seed gives the same archive
            info.tmz_date.tm_year = 2026;
            info.tmz_date.tm_mon = 11;  // December, counted from 0
            info.tmz_date.tm_mday = 1;
            ok = ok && zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                             Z_BEST_COMPRESSION, 0) == ZIP_OK &&
                 zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
                 zipCloseFileInZip(zf) == ZIP_OK;
            ++halls;
        }
        ok = zipClose(zf, nullptr) == ZIP_OK && ok;
        if (!ok || halls == 0) throw std::runtime_error(halls == 0 ? "the seed has no halls" : "cannot write " + temp);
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
