#pragma once
// The MD5 digest that every list entry carries, taken piece by piece.

#include "platform/md5.h"

namespace orvalis::filelist {

using Md5 = platform::Md5;

}  // namespace orvalis::filelist
