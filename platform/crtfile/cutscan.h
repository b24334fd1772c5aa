// A cut archive (a download cut short: no central directory, or part of
// one) read from its local headers: every entry whose data, and data
// descriptor where it has one, lies whole in the file. The view shows the
// file as it is, then a central directory of those entries written in
// memory, so that minizip and every reader of records walk it as any
// archive. Whether an entry's data is sound (its CRC) is for whoever
// decodes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/crtfile/archiveview.h"
#include "platform/crtfile/dirwrite.h"

namespace ce::crtfile {

struct FoundEntry {
  CentralValues values;  // name and extra point into the two below
  std::vector<unsigned char> name;
  std::vector<unsigned char> extra;
};

// The entries whose local header and data are whole, in the file's order,
// from the first local header on; the scan ends at the first entry that is
// not whole or the first bytes that are not a local header.
std::vector<FoundEntry> ScanLocalHeaders(const ArchiveView& file);

// The file (whole, size bytes) and after it a directory of the entries
// that `keep` keeps (every one when it is empty).
std::shared_ptr<ArchiveView> ViewWithDirectory(OwnedFd fd, std::uint64_t size,
                                               const std::vector<FoundEntry>& entries,
                                               const std::vector<bool>& keep);

}  // namespace ce::crtfile
