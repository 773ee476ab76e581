#pragma once
// Text, date and validation helpers shared by every subsystem.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"

namespace VTString {
// MD5 of the text's GB18030 bytes (up to the first zero byte), 32 upper-case hex digits.
std::string MD5Encryption(const std::string& text);
// A strong random decimal text from 10000000 to 99999999.
std::string getRandKey();

bool validateEmail(const std::string& text);
bool validateMobileNumber(const std::string& text);
bool validateIDCard(const std::string& text);
bool validateUserName(const std::string& text);
bool validateUserPasswd(const std::string& text);
bool validateMemberCardPassword(const std::string& text);
bool validateReplenishSum(const std::string& text);
bool validateStringEqualToValid(const std::string& text);  // not blank

// Text to date (nothing when the text does not fit the pattern).
std::optional<rg::dates::Date> formatDateString(const std::string& text);  // "yyyy-MM-dd"
std::optional<rg::dates::Date> formatDateTimeString(
    const std::string& text);  // "yyyy-MM-dd HH:mm:ss"
std::optional<rg::dates::Date> formatDateTimeStringWithPattern(const std::string& text,
                                                               const std::string& pattern);
// Show time "930" → "09:30"; more than four characters → "".
std::string formatTimeString(const std::string& text);
// What a card is shown by: the last three characters of a number of four or more.
std::string cardTail(const std::string& number);
}  // namespace VTString

namespace VTDate {
std::string formatDate(rg::dates::Date date);
std::string formatDateTime(rg::dates::Date date);
std::string formatDateTimeWithPattern(rg::dates::Date date, const std::string& pattern);
}  // namespace VTDate

namespace VTArray {
// The element, or nothing when the list is absent or the index is not below its count.
template <class T>
std::optional<T> objectAt(const std::vector<T>* list, size_t index) {
  if (!list || index >= list->size()) return std::nullopt;
  return (*list)[index];
}
}  // namespace VTArray
