/*
 * Builds a callback that words the warning with filelist::TooLongText and shows it through the
 * display it captured by reference.
 */
#include "update/path_warning.h"

#include "update/job_display.h"

namespace orvalis::update {

filelist::TooLongHandler TooLongWarning(const JobDisplay& display) {
  return [&display](std::u16string_view value) {
    display.ShowBox(filelist::TooLongText(value), u"Warning", platform::MessageIcon::Warning);
  };
}

}  // namespace orvalis::update
