#pragma once
// The list format's names that the engine speaks as its own.

#include "filelist/file_record.h"

namespace orvalis::update {

using filelist::File;
using filelist::FileSet;
using filelist::LocalPath;
using filelist::Md5Digest;
using filelist::ShownPath;
using filelist::WorkList;

}  // namespace orvalis::update
