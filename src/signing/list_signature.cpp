/*
 * Writes, reads and judges the signed text that vouches for a published list. SignList fills a
 * ListSignature, renders it with SignedPart and signs that text; CheckList has ParseListSignature
 * read the file back, then verifies the signature over the same rendering. The list itself is
 * covered through its SHA-256, which CheckList compares separately. SignedPart alone defines the
 * signed bytes, so changing its output makes existing signature files unreadable.
 */
#include "signing/list_signature.h"

#include <cstdio>

#include "signing/sha256.h"

namespace orvalis::signing {
namespace {

constexpr char kFormatLine[] = "orvalis-signature 1\n";

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts a leap day at the very end. 2027-01-15 becomes year
  // 2026, month 10: era 5, yearOfEra 26, dayOfYear 306 + 14 = 320, dayOfEra 9816, and 730485 +
  // 9816 - 719468 = 20833 days.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The civil date of a number of days since 1970-01-01: DaysFromCivil's inverse.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  // Division rounds toward zero, so negative days are shifted first to get the floor; an era is
  // 400 years or 146097 days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Day 320 gives 1602 / 153 = 10; that month starts at day 306, so the date is January 15.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

// "2027-01-15T10:00:00Z" from seconds since 1970, and back. Computed here rather than by the C
// library, whose calls for it differ between systems.
std::string IsoTime(int64_t seconds) {
  // Rounds down before 1970 too: -1 second gives day -1 and 86399 seconds, which is
  // 1969-12-31T23:59:59Z.
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t inDay = seconds - days * 86400;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  const auto padded = [](int64_t value, size_t width) {
    std::string digits = std::to_string(value);
    return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
  };
  return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2) + "T" +
         padded(inDay / 3600, 2) + ":" + padded(inDay / 60 % 60, 2) + ":" + padded(inDay % 60, 2) +
         "Z";
}

std::optional<int64_t> ParseIsoTime(const std::string& text) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char end = 0;
  // Day 31 passes in every month: 2027-02-31 turns into March 3. ParseListSignature still refuses
  // it, because SignedPart then writes a different date.
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour, &minute,
                  &second, &end) != 7 ||
      end != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string SignedPart(const ListSignature& signature) {
  std::string text = kFormatLine;
  text += "key " + signature.keyId + "\n";
  text += "publication " + std::to_string(signature.publication) + "\n";
  if (signature.expires) text += "expires " + IsoTime(*signature.expires) + "\n";
  text += "sha256 " + HexText(signature.listDigest) + "\n";
  return text;
}

// The id merely picks the key to verify with and proves nothing itself; `found` stays untouched
// without a match.
bool IsTrusted(const std::string& keyId, const std::vector<PublicKey>& trusted, PublicKey& found) {
  for (const PublicKey& key : trusted) {
    if (KeyId(key) == keyId) {
      found = key;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string UtcText(int64_t seconds) {
  std::string text = IsoTime(seconds);
  // The fixed offsets need a four-digit year; seconds are cut off, not rounded.
  return text.substr(0, 10) + " " + text.substr(11, 5) + " UTC";
}

std::string SignList(std::string_view list, const SigningKey& key, uint64_t publication,
                     std::optional<int64_t> expires) {
  ListSignature signature;
  signature.keyId = KeyId(key.Public());
  signature.publication = publication;
  signature.expires = expires;
  signature.listDigest = Sha256Of(list);
  const std::string signedPart = SignedPart(signature);
  return signedPart + "signature " + HexText(key.Sign(signedPart)) + "\n";
}

std::optional<ListSignature> ParseListSignature(std::string_view text) {
  if (text.substr(0, sizeof kFormatLine - 1) != kFormatLine) return std::nullopt;
  ListSignature signature;
  size_t at = sizeof kFormatLine - 1;
  bool hasKey = false, hasPublication = false, hasDigest = false;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, space);
    const std::string value(line.substr(space + 1));
    // A repeated name fails its has-flag test and ends in the last branch, which refuses the file.
    if (name == "key" && !hasKey && value.size() == 16) {
      signature.keyId = value;
      hasKey = true;
    } else if (name == "publication" && !hasPublication && !value.empty() && value.size() <= 19 &&
               value.find_first_not_of("0123456789") == std::string::npos) {
      // At most 19 digits always fit in 64 bits, so stoull cannot overflow. "012" is read as 12
      // and refused later by the comparison with SignedPart.
      signature.publication = std::stoull(value);
      hasPublication = true;
    } else if (name == "expires" && !signature.expires) {
      signature.expires = ParseIsoTime(value);
      if (!signature.expires) return std::nullopt;
    } else if (name == "sha256" && !hasDigest) {
      if (!ParseHex(value, signature.listDigest.data(), signature.listDigest.size())) {
        return std::nullopt;
      }
      hasDigest = true;
    } else if (name == "signature" && at == text.size() && hasKey && hasPublication && hasDigest) {
      if (!ParseHex(value, signature.signature.data(), signature.signature.size())) {
        return std::nullopt;
      }
      // Only the lines this program writes, in its order: the text it would sign must be the
      // text that was signed.
      if (SignedPart(signature) != text.substr(0, text.size() - line.size() - 1)) {
        return std::nullopt;
      }
      return signature;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

ListCheck CheckList(std::string_view list, const std::optional<std::string>& signatureFile,
                    const std::vector<PublicKey>& trusted, int64_t now, uint64_t highestSeen) {
  ListCheck check;
  if (!signatureFile) return check;
  const std::optional<ListSignature> signature = ParseListSignature(*signatureFile);
  if (!signature) {
    check.verdict = ListVerdict::kDamaged;
    return check;
  }
  // Stored before the verdict, so the caller also gets the fields of a refused list.
  check.signature = *signature;
  PublicKey key{};
  if (!IsTrusted(signature->keyId, trusted, key)) {
    check.verdict = ListVerdict::kUnknownKey;
  } else if (!Verify(key, SignedPart(*signature), signature->signature) ||
             Sha256Of(list) != signature->listDigest) {
    // Both tests are needed: the signature covers the sha256 line, and the digest ties that line
    // to these list bytes.
    check.verdict = ListVerdict::kMismatch;
  } else if (signature->expires && *signature->expires <= now) {
    // An end equal to `now` counts as passed.
    check.verdict = ListVerdict::kExpired;
  } else if (signature->publication < highestSeen) {
    // A publication equal to highestSeen is accepted, so the current list passes again at the next
    // check.
    check.verdict = ListVerdict::kOlder;
  } else {
    check.verdict = ListVerdict::kGood;
  }
  return check;
}

}  // namespace orvalis::signing
