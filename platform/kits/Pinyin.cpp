#include "platform/kits/Pinyin.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <array>
#include <memory>
#include <utility>

#include "platform/foundation/Log.h"

namespace rg::kits {
namespace {

// Han-Latin, tone marks dropped, ü as v, lower case.
constexpr const char16_t* kRules =
    u"::Han-Latin; ::NFD; [\\u0300\\u0301\\u0304\\u030C] > ; ::NFC; ü > v; ::Lower;";

// Place names whose ICU reading is plainly wrong; matched before ICU sees the text.
constexpr std::array<std::pair<const char16_t*, const char*>, 6> kPlaceNames{{
    {u"长沙", "changsha"},
    {u"长春", "changchun"},
    {u"厦门", "xiamen"},
    {u"成都", "chengdu"},
    {u"单县", "shanxian"},
    {u"绿地", "lvdi"},
}};

icu::Transliterator* transliterator() {
  // ICU transliterators are not safe to share between threads: one per thread.
  thread_local std::unique_ptr<icu::Transliterator> t = [] {
    UParseError pe{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createFromRules(
        "rg-pinyin", icu::UnicodeString(kRules), UTRANS_FORWARD, pe, status));
    if (U_FAILURE(status)) {
      rg::log("WARN", std::string("pinyin rules refused by ICU: ") + u_errorName(status));
      made.reset();
    }
    return made;
  }();
  return t.get();
}

bool isHan(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_HAN;
}

// A run of Chinese characters: table names first, the rest through ICU with its blanks removed.
void appendHan(const icu::UnicodeString& run, std::string& out) {
  icu::UnicodeString pending;
  auto flush = [&] {
    if (pending.isEmpty()) return;
    icu::UnicodeString s = pending;
    if (auto* t = transliterator()) t->transliterate(s);
    s.findAndReplace(u" ", u"");
    s.toUTF8String(out);
    pending.remove();
  };
  int32_t i = 0;
  while (i < run.length()) {
    bool matched = false;
    for (auto& [name, reading] : kPlaceNames) {
      icu::UnicodeString n(name);
      if (run.compare(i, n.length(), n) == 0) {
        flush();
        out += reading;
        i += n.length();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    UChar32 c = run.char32At(i);
    pending.append(c);
    i += U16_LENGTH(c);
  }
  flush();
}

}  // namespace

std::string Pinyin::convert(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string out;
  out.reserve(utf8.size() * 2);
  icu::UnicodeString run;
  bool runIsHan = false;
  auto finish = [&] {
    if (run.isEmpty()) return;
    if (runIsHan) {
      appendHan(run, out);
    } else {
      run.toLower(icu::Locale::getRoot());
      run.toUTF8String(out);
    }
    run.remove();
  };
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    bool han = isHan(c);
    if (han != runIsHan) finish();
    runIsHan = han;
    run.append(c);
    i += U16_LENGTH(c);
  }
  finish();
  return out;
}

std::string Pinyin::initial(std::string_view utf8) {
  std::string p = convert(utf8);
  if (p.empty()) return {};
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(p);
  std::string out;
  icu::UnicodeString(u.char32At(0)).toUTF8String(out);
  return out;
}

}  // namespace rg::kits
