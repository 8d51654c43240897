#include "update/path_warning.h"

#include "filelist/path_text.h"
#include "platform/message_box.h"

namespace orvalis::update {

void ShowTooLongWarning(std::u16string_view value) {
  platform::ShowMessageBox(filelist::TooLongText(value), u"Warning",
                           platform::MessageIcon::Warning);
}

}  // namespace orvalis::update
