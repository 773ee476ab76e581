/*
 * Seeds the sandbox catalogue and supplies the poster files it names. seedCatalogue creates the
 * catalogue's tables, then fills cities, cinemas and their details, and films with their details
 * and ordered picture rows from the constant tables below, and ends by seeding schedules.
 * cataloguePictures walks the same film table and maps each poster file name to a function that
 * draws a small framed PNG when called. The names written into film_pictures and the names served
 * follow the same "poster_<uid>_<size>.png" pattern. Films of kind "none" or "missing" get no
 * drawn files.
 */
#include "sandbox/actions/CatalogueData.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "sandbox/Png.h"
#include "sandbox/Store.h"

namespace rg::sandbox {

namespace {

// A poster of the sandbox's own: a coloured card with a lighter frame and a band across it.
std::string posterPng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  // Written in place, a filter byte then three bytes a pixel (appending byte by byte was slow in
  // the sanitizer build).
  const size_t stride = 1 + 3 * static_cast<size_t>(width);
  // Each row is one filter byte then 3*width bytes, so width 30 gives a stride of 91; the string
  // starts all zero, so every row's filter byte stays 0, the PNG "None" filter.
  std::string raw(stride * static_cast<size_t>(height), '\0');
  for (int y = 0; y < height; ++y) {
    // row points past the filter byte, so row[3*x] is pixel x's red byte.
    char* row = raw.data() + stride * static_cast<size_t>(y) + 1;
    for (int x = 0; x < width; ++x) {
      // The frame is the outer two pixels on each side.
      const bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      // Integer division sets the band: for height 40 it covers rows 27 to 32, since 40*2/3 is 26
      // and 40*5/6 is 33.
      const bool band = y > height * 2 / 3 && y < height * 5 / 6;
      // Frame pixels are lifted by 90 and band pixels by 50, and the frame wins where both apply;
      // std::min caps each channel, so r 200 in the frame gives 255, not 290.
      const int lift = frame ? 90 : band ? 50 : 0;
      row[3 * x] = char(std::min(255, r + lift));
      row[3 * x + 1] = char(std::min(255, g + lift));
      row[3 * x + 2] = char(std::min(255, b + lift));
    }
  }
  return encodePng(width, height, raw, true);
}

// Binds each value as text to parameters 1, 2, … in list order and runs the statement once;
// numbers go in as strings too, and a const char* turned into a std::string here must not be null.
void exec(SQLite::Database& db, const char* sql, std::initializer_list<std::string> values) {
  SQLite::Statement s(db, sql);
  int i = 1;
  for (const auto& v : values) s.bind(i++, v);
  s.exec();
}

// Poster sizes by picture type; files are drawn small (a tenth) to keep the seed light.
const char* const kPosterTypes[] = {"mobile_FP_240x320", "mobile_FP_320x480",  "mobile_FP_480x640",
                                    "mobile_FP_640x920", "mobile_FP_640x1096", "mobile_FP_800x480"};

// One film; each text field feeds the films or film_info tables, and an empty string is stored as
// it stands, as with F007's duration.
struct FilmInfo {
  const char *id, *uid, *name, *duration, *dims, *imax, *lang, *director, *players, *genre, *status,
      *intro;
  int dateOffset;        // release date relative to the seed day
  const char* pictures;  // "all", "small" (240x320 only), "none", "missing", "wide" (800x480 only)
};

// The first three are the films of the seed's shows.
const FilmInfo kFilms[] = {
    {"F001", "U001", "星际归途", "128", "2D,3D", "1", "国语", "陈导", "李明,王芳", "科幻/冒险", "N",
     "一支探险队穿越星门寻找归家的路。", -10, "all"},
    {"F002", "U002", "长街旧事", "104", "2D", "0", "国语", "周导", "赵强,孙丽", "剧情", "N",
     "老城长街上三代人的悲欢。", -20, "all"},
    {"F003", "U003", "海底迷城", "96", "2D", "1", "英语", "Lee", "A. Stone", "冒险/悬疑", "N",
     "深海考察队发现失落的城市。", -5, "all"},
    {"F004", "U004", "山那边的夏天", "112", "2D", "", "国语", "林导", "", "剧情/家庭", "N",
     "一个没有主演表的小成本电影，讲述山村孩子的暑假。", -30, "small"},
    {"F005", "U005", "疾速追踪", "118", "3D", "0", "英语", "K. Ray", "J. Park,M. Low", "动作", "N",
     "退役特工为寻回失踪的搭档重出江湖。", -3, "all"},
    {"F006", "U006", "熊猫大冒险", "90", "3D", "1", "国语", "吴导", "（配音）小鹿,大熊",
     "动画/喜剧", "N", "竹林里的熊猫踏上寻找传说之竹的旅程。", -7, "wide"},
    {"F007", "U007", "雨夜", "", "2D", "", "粤语", "梁导", "张伟,何敏", "悬疑/犯罪", "N", "", -14,
     "none"},
    {"F008", "U008", "最后的列车", "109", "2D", "", "国语", "许导", "高远,方晴", "爱情", "N",
     "末班列车上的一次重逢。", -2, "missing"},
    {"F009", "U009", "银河快递", "99", "2D,3D", "", "国语", "马导", "欧阳,宋佳", "科幻/喜剧", "N",
     "快递员意外接到一单寄往银河系边缘的包裹。", -1, "all"},
    {"F010", "U010", "古城谜案", "115", "2D", "", "国语", "钱导", "韩松,白露", "悬疑", "N",
     "古城中接连发生的离奇案件。", -12, "all"},
    {"F011", "U011", "冰原", "121", "2D", "1", "英语", "A. Berg", "L. Stone", "纪录", "N",
     "极地科考队一年的记录。", -9, "all"},
    {"F012", "U012", "追风少年", "97", "2D", "", "国语", "黄导", "刘洋,陈曦", "青春/运动", "N",
     "一群少年和一辆旧自行车的夏天。", -4, "all"},
    {"F013", "U013", "龙城传说", "130", "3D", "1", "国语", "张导", "王磊,林夕", "奇幻", "F",
     "上古龙城的守护者苏醒。", 12, "all"},
    {"F014", "U014", "夜航船", "106", "2D", "", "国语", "孟导", "杜若,秦川", "剧情", "F",
     "江上夜航船里的人生百态。", 20, "all"},
    {"F015", "U015", "机器之心", "113", "2D,3D", "0", "英语", "R. Kim", "S. Lee", "科幻", "F",
     "一台家用机器人学会了说谎。", 30, "small"},
};

// Thirty-three cities, given sort values 100 to 132 in this order by seedCatalogue.
const char* const kCities[] = {
    "重庆", "长沙",   "厦门", "吕梁", "成都", "南京", "武汉", "天津", "苏州", "青岛",     "大连",
    "宁波", "无锡",   "福州", "济南", "郑州", "合肥", "昆明", "南宁", "贵阳", "哈尔滨",   "长春",
    "沈阳", "石家庄", "太原", "兰州", "海口", "三亚", "珠海", "佛山", "东莞", "乌鲁木齐", "拉萨"};

// A null name marks an entry that contributes only its link, traffic and introduction;
// seedCatalogue reads its other fields only when the name is set.
struct CinemaInfo {
  const char *id, *link, *name, *city, *address, *phone, *lat, *lng, *traffic, *intro;
};

// Traffic and introduction of the seed's first cinemas, then cinemas of the catalogue's own.
const CinemaInfo kCinemas[] = {
    {"101", "1001", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "地铁3号线石牌桥站D出口步行200米；公交天河路站。",
     "银幕港天河影城拥有8个数字影厅，其中包括一个IMAX厅和一个情侣厅，全部座椅均为进口按摩座椅，为观"
     "众带来舒适的观影体验。"},
    {"102", "1002", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "", "新影城"},
    {"201", "2001", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "地铁1号线王府井站A出口。", "王府井店"},
    {"103", "1003", "银幕港番禺影城", "广州", "", "020-38880003", "22.9375", "113.3840", "", ""},
    {"104", "1004", "银幕港白云影城", "广州", "白云大道北 1688 号", "+86 20 3888-0004 转 8",
     "23.1900", "113.2700",
     "地铁2号线白云公园站B出口，沿白云大道北步行约五百米后右转进入商场，乘扶梯至四楼即到影城。",
     "白云区首家激光影城。"},
    {"402", "4002", "Lumora Cinema", "深圳", "深圳市深南大道 6011 号", "0755-83330002", "22.5400",
     "114.0300", "地铁1号线车公庙站。", "Lumora 旗舰影城，拥有全景声影厅。"},
    {"403", "4003", "Lumora South Line Cinema", "深圳", "南山大道 2001 号", "0755-83330003",
     "22.5300", "113.9300", "地铁2号线后海站。", ""},
    {"501", "5001", "银幕港长沙五一影城", "长沙", "五一大道 368 号", "0731-84440001", "28.1960",
     "112.9770", "地铁1号线五一广场站。", "长沙唯一的银幕港影城。"},
    {"601", "6001", "银幕港解放碑影城", "重庆", "民权路 28 号", "023-63330001", "29.5570",
     "106.5770", "轨道交通2号线临江门站。", "山城第一家银幕港。"},
    {"602", "6002", "银幕港观音桥影城", "重庆", "观音桥步行街 9 号", "023-63330002", "29.5750",
     "106.5320", "", ""},
    {"701", "7001", "银幕港中山路影城", "厦门", "中山路 100 号", "0592-2220001", "24.4560",
     "118.0790", "", ""},
};

}  // namespace

// Each table is created only if absent, so a second call keeps existing rows; seedCatalogue calls
// this first because its inserts need these tables.
void createCatalogueSchema(SQLite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS film_info(film_id TEXT PRIMARY KEY, status TEXT, players TEXT, "
      "genre TEXT, "
      "date_in TEXT, dims TEXT, imax TEXT);"
      "CREATE TABLE IF NOT EXISTS film_pictures(film_id TEXT, ord INTEGER, type TEXT, file TEXT);"
      "CREATE TABLE IF NOT EXISTS cinema_info(link_id TEXT PRIMARY KEY, traffic TEXT, introduction "
      "TEXT);"
      "CREATE TABLE IF NOT EXISTS city_without_films(name TEXT PRIMARY KEY);"
      "CREATE TABLE IF NOT EXISTS show_through(cinema_link_id TEXT, seq_no TEXT, ord INTEGER, "
      "film_id TEXT);");
}

void seedCatalogue(SQLite::Database& db, int64_t today) {
  createCatalogueSchema(db);
  // sort starts at 100 and grows by one per city in kCities order.
  int sort = 100;
  for (const char* city : kCities)
    exec(db, "INSERT OR IGNORE INTO cities(name, pinyin, sort) VALUES(?,?,?)",
         {city, "", std::to_string(sort++)});
  // 拉萨 has neither cinemas nor films: the empty answers.
  exec(db, "INSERT OR IGNORE INTO city_without_films VALUES(?)", {"拉萨"});

  for (const auto& c : kCinemas) {
    // Only named entries become cinema rows, each with reservation lead 30, fixed SMS types and
    // payment method; INSERT OR IGNORE keeps a conflicting row already stored.
    if (c.name)
      exec(db,
           "INSERT OR IGNORE INTO cinemas(id, link_id, name, city, address, phone, latitude, "
           "longitude, "
           "res_before_show_time, sms_types, payment_method) "
           "VALUES(?,?,?,?,?,?,?,?,30,'fixTicket,fixPos','ALI')",
           {c.id, c.link, c.name, c.city, c.address, c.phone, c.lat, c.lng});
    // Every entry, named or not, writes its details keyed by link id, and OR REPLACE overwrites an
    // earlier row for that link.
    exec(db, "INSERT OR REPLACE INTO cinema_info VALUES(?,?,?)", {c.link, c.traffic, c.intro});
  }

  for (const auto& f : kFilms) {
    // The nine values follow the films table's column order, since the statement names no columns.
    exec(db, "INSERT OR IGNORE INTO films VALUES(?,?,?,?,?,?,?,?,?)",
         {f.id, f.uid, f.name, f.duration, f.dims, f.lang, f.director, f.players, f.intro});
    // dateOffset places date_in relative to today: negative for films already out, positive for
    // the coming ones with status F.
    exec(db, "INSERT OR REPLACE INTO film_info VALUES(?,?,?,?,?,?,?)",
         {f.id, f.status, f.players, f.genre, localDate(today, f.dateOffset), f.dims, f.imax});
    const std::string kind = f.pictures;
    // ord restarts at 0 for each film and the lambda advances it, so writeFilm's ORDER BY ord
    // lists pictures in the order they are added here.
    int ord = 0;
    auto picture = [&](const char* type, const std::string& file) {
      exec(db, "INSERT INTO film_pictures VALUES(?,?,?,?)",
           {f.id, std::to_string(ord++), type, file});
    };
    // Any other kind, such as "none", adds no picture rows.
    if (kind == "all") {
      // type + 10 skips the "mobile_FP_" prefix, so F001's first picture is
      // poster_U001_240x320.png.
      for (const char* type : kPosterTypes)
        picture(type, std::string("poster_") + f.uid + "_" + (type + 10) + ".png");
    } else if (kind == "small") {
      picture("mobile_FP_240x320", std::string("poster_") + f.uid + "_240x320.png");
    } else if (kind == "wide") {
      picture("mobile_FP_800x480", std::string("poster_") + f.uid + "_800x480.png");
    } else if (kind == "missing") {
      // Its file is not served: the screens keep their placeholder.
      picture("mobile_FP_240x320", std::string("poster_") + f.uid + "_gone.png");
      // No file of this name is ever drawn, because cataloguePictures skips this kind.
      picture("mobile_FP_640x1096", std::string("poster_") + f.uid + "_gone.png");
    }
  }
  // Schedules come last, once the film and cinema rows are in.
  seedSchedules(db, today);
}

std::map<std::string, std::function<std::string()>> cataloguePictures() {
  std::map<std::string, std::function<std::string()>> files;
  // n counts only films that get drawn posters, so the first such film is coloured (60, 40, 80),
  // the second (113, 137, 111), the third (166, 74, 142).
  int n = 0;
  for (const auto& f : kFilms) {
    const std::string kind = f.pictures;
    if (kind == "none" || kind == "missing") continue;
    const uint8_t r = static_cast<uint8_t>(60 + (n * 53) % 180),
                  g = static_cast<uint8_t>(40 + (n * 97) % 160),
                  b = static_cast<uint8_t>(80 + (n * 31) % 150);
    ++n;
    // Every drawn film gets all six sizes, even a "small" or "wide" one whose picture rows name
    // only one of them.
    for (const char* type : kPosterTypes) {
      const std::string size = type + 10;  // "240x320"
      // Splits at the 'x': "640x1096" gives w 640 and h 1096.
      const int w = std::stoi(size.substr(0, size.find('x'))),
                h = std::stoi(size.substr(size.find('x') + 1));
      // The lambda copies w, h and the colour, and draws only when called, at an eighth of each
      // side: 640x1096 becomes 80x137.
      files[std::string("poster_") + f.uid + "_" + size + ".png"] = [=] {
        return posterPng(w / 8, h / 8, r, g, b);
      };
    }
  }
  return files;
}

}  // namespace rg::sandbox
