#include "platform/kits/Pinyin.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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

// The characters of the phrases ICU's Han-Latin rules read otherwise than character by character
// ({藏}文, {重}庆, {沈}阳, {秘}鲁).
constexpr std::u32string_view kPhraseCharacters = U"藏文重庆沈阳秘鲁";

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

// ICU's reading of Chinese characters, its blanks removed.
void icuReading(const icu::UnicodeString& han, std::string& out) {
  icu::UnicodeString s = han;
  if (auto* t = transliterator()) t->transliterate(s);
  s.findAndReplace(u" ", u"");
  s.toUTF8String(out);
}

// ICU reads a character by trying its rules one after another, tens of microseconds each, yet its
// Han-Latin rules give every character a reading of its own, save in the phrases above. So a
// character's reading is asked of ICU once and kept. A phrase is made of phrase characters only,
// so the characters around a row of them read as alone; the row goes to ICU whole, its reading
// kept too while it is short.
class Readings {
 public:
  static Readings& shared() {
    static Readings readings;
    return readings;
  }

  void append(const icu::UnicodeString& run, std::string& out) {
    if (!perCharacter_) return icuReading(run, out);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int32_t i = 0; i < run.length();) {
      UChar32 c = run.char32At(i);
      const Entry& e = entry(c);
      int32_t end = i + U16_LENGTH(c);
      if (e.phrase)
        while (end < run.length() && entry(run.char32At(end)).phrase)
          end += U16_LENGTH(run.char32At(end));
      if (end == i + U16_LENGTH(c))
        out += e.reading;
      else
        appendPhrase(run.tempSubStringBetween(i, end), out);
      i = end;
    }
  }

 private:
  struct Entry {
    std::string reading;
    bool phrase = false;
  };

  Readings() {
    UErrorCode status = U_ZERO_ERROR;
    nfkc_ = icu::Normalizer2::getNFKCInstance(status);
    perCharacter_ = U_SUCCESS(status) && nfkc_;
  }

  const Entry& entry(UChar32 c) {
    auto [it, added] = table_.try_emplace(c);
    if (added) {
      icuReading(icu::UnicodeString(c), it->second.reading);
      // A character ICU normalises first (a compatibility form) is bound when what it becomes is.
      icu::UnicodeString decomposed;
      if (!nfkc_->getDecomposition(c, decomposed)) decomposed = icu::UnicodeString(c);
      for (int32_t i = 0; i < decomposed.length(); i += U16_LENGTH(decomposed.char32At(i)))
        it->second.phrase |=
            kPhraseCharacters.find(static_cast<char32_t>(decomposed.char32At(i))) !=
            std::u32string_view::npos;
    }
    return it->second;
  }

  void appendPhrase(const icu::UnicodeString& row, std::string& out) {
    constexpr int32_t kKeptLength = 8;  // rows longer than a place name are not kept
    if (row.length() > kKeptLength) return icuReading(row, out);
    std::u16string key(row.getBuffer(), static_cast<size_t>(row.length()));
    auto [it, added] = phrases_.try_emplace(std::move(key));
    if (added) icuReading(row, it->second);
    out += it->second;
  }

  std::mutex mutex_;
  std::unordered_map<UChar32, Entry> table_;
  std::unordered_map<std::u16string, std::string> phrases_;
  const icu::Normalizer2* nfkc_ = nullptr;
  bool perCharacter_ = false;
};

// A run of Chinese characters: table names first, the rest by the readings of ICU.
template <bool kKept>
void appendHan(const icu::UnicodeString& run, std::string& out) {
  icu::UnicodeString pending;
  auto flush = [&] {
    if (pending.isEmpty()) return;
    if constexpr (kKept)
      Readings::shared().append(pending, out);
    else
      icuReading(pending, out);
    pending.remove();
  };
  int32_t i = 0;
  while (i < run.length()) {
    bool matched = false;
    for (auto& [name, reading] : kPlaceNames) {
      const int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(name));
      if (run.compare(i, length, name, 0, length) == 0) {
        flush();
        out += reading;
        i += length;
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

template <bool kKept>
std::string convertText(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string out;
  out.reserve(utf8.size() * 2);
  icu::UnicodeString run;
  bool runIsHan = false;
  auto finish = [&] {
    if (run.isEmpty()) return;
    if (runIsHan) {
      appendHan<kKept>(run, out);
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

}  // namespace

std::string Pinyin::convert(std::string_view utf8) { return convertText<true>(utf8); }

std::string Pinyin::convertThroughIcu(std::string_view utf8) { return convertText<false>(utf8); }

std::string Pinyin::initial(std::string_view utf8) {
  std::string p = convert(utf8);
  if (p.empty()) return {};
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(p);
  std::string out;
  icu::UnicodeString(u.char32At(0)).toUTF8String(out);
  return out;
}

}  // namespace rg::kits
