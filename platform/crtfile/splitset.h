// Split archives shown as one file. 7-Zip's volumes (NAME.001, NAME.002,
// ...) are one archive cut in pieces: opening any of them joins them all.
// Info-ZIP's split sets (NAME.z01, NAME.z02, ..., NAME.zip) say which disk
// each record is on and count offsets from that disk's start; minizip
// takes one disk only, so the view shows the parts one after the other
// and, after the data, their central directory written again with every
// offset counted from the start of the whole and every record on disk 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/crtfile/archiveview.h"

namespace ce::crtfile {

struct SplitSet {
  bool isSet = false;              // the path names a part of a split archive
  std::vector<std::string> parts;  // every part, in order
  std::string missing;             // the file name of the first part not found, or empty
};

// Which set the path belongs to, from its name and, for a .zip, its end
// record. Not a set: isSet false (read it as a plain file).
SplitSet FindSplitSet(const std::string& path);

// The view of a whole set, or null with *missing set when a part is not
// there (or the joined parts end without an end record: the part after
// the last is named) and left empty when the set cannot be read.
std::shared_ptr<ArchiveView> OpenSplitView(const SplitSet& set, std::string* missing);

}  // namespace ce::crtfile
