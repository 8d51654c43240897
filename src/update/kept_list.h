#pragma once
// The last accepted list and its signature stay in the client folder with the validators their
// answers carried (ETag, Last-Modified). The next start asks for each only if it changed: an
// answer "304 Not Modified" uses the kept copy, which is then checked again as if it had just
// arrived (its signature, its publication number, its expiry).

#include <optional>
#include <string>
#include <string_view>

namespace orvalis::update {

struct FileOutput;

// What an answer said that a conditional request can ask about.
struct AnswerValidators {
  std::string etag;          // the ETag header's value, or empty
  std::string lastModified;  // the Last-Modified header's value, or empty
  bool Any() const { return !etag.empty() || !lastModified.empty(); }
};

inline constexpr char kKeptListName[] = "files.xml.kept";
inline constexpr char kKeptSignatureName[] = "files.xml.sig.kept";

// The validators of the answer kept as `name` in the client folder `folder`, if one that this
// version wrote is there.
std::optional<AnswerValidators> KeptValidators(const std::u16string& folder, const char* name);
// Its body, if it is there.
std::optional<std::string> KeptBody(const std::u16string& folder, const char* name);

// Keeps an answer, its validators and its body, as `name` in the client folder, replacing what was
// kept; an answer without a validator removes it (nothing could ask whether it changed). Throws
// std::runtime_error naming the file when it cannot be written, or when its folder leads outside
// the installation.
void KeepAnswer(const std::u16string& folder, const char* name, const AnswerValidators& validators,
                std::string_view body, FileOutput& output);

}  // namespace orvalis::update
