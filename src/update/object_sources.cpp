/*
 * Turns a digest or a path into the address to fetch from, at whichever source the session has
 * reached. `session.source` is the only state: an index into the mirrors, where one past the last
 * means the update address. It is read at each call, so an address built before TakeNextSource
 * still names the source that was left.
 */
#include "update/object_sources.h"

#include "platform/text.h"
#include "signing/sha256.h"
#include "update/http_request.h"
#include "update/job_display.h"
#include "update/job_settings.h"
#include "update/transfer_parts.h"

namespace orvalis::update {
std::string ImmutableUrl(const std::u16string& base, const signing::Sha256Digest& digest,
                         const char* suffix) {
  const std::string hex = signing::HexText(digest);
  // Nothing is put between `base` and "o/", so the base must end in its own slash.
  return platform::Utf16ToUtf8(base) + "o/" + hex.substr(0, 2) + "/" + hex + suffix;
}

const std::u16string& ObjectSource(const JobSettings& settings, const HttpSession& session) {
  // With two mirrors, 0 and 1 pick them and 2 the update address; with none, 0 is already that
  // address.
  return session.source < settings.mirrors.size() ? settings.mirrors[session.source]
                                                  : settings.address;
}

bool TakeNextSource(const JobSettings& settings, HttpSession& session, JobDisplay& display) {
  if (session.source >= settings.mirrors.size()) return false;
  // Read before the index moves, since the status line names both sources; the caller must have
  // set `failureReason` by now.
  const std::u16string left = ObjectSource(settings, session);
  ++session.source;
  display.SetStatusText(left + u": " + session.failureReason + u"; trying " +
                        ObjectSource(settings, session));
  display.Apply();
  return true;
}

std::string ObjectUrl(const JobSettings& settings, const HttpSession& session, const File& entry,
                      const filelist::TooLongHandler& onTooLong) {
  const std::u16string& base = ObjectSource(settings, session);
  if (entry.object) return ImmutableUrl(base, *entry.object, ".bz2");
  return LargeFileUrl(base, entry.path, onTooLong);
}

std::string MapUrl(const JobSettings& settings, const HttpSession& session, const File& entry,
                   const filelist::TooLongHandler& onTooLong) {
  // A map digest alone is not enough: without an object digest the map is sought beside the path's
  // object.
  if (entry.object && entry.map) {
    return ImmutableUrl(ObjectSource(settings, session), *entry.map, ".map");
  }
  return ObjectUrl(settings, session, entry, onTooLong) + ".map";
}

std::string PackUrl(const JobSettings& settings, const HttpSession& session, const File& entry) {
  // value() throws when the entry names no pack; FetchFromPacks sorts such entries out first.
  return ImmutableUrl(ObjectSource(settings, session), entry.pack.value(), ".pack");
}

}  // namespace orvalis::update
