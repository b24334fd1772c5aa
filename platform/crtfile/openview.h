// How the read layer finds the view an archive's path or descriptor
// stands for (archivefile.h's functions, and minizip's through zipio.h).
#pragma once

#include <memory>
#include <string>

#include "platform/crtfile/archiveview.h"

namespace ce::crtfile {

// The view of the archive at path (a file, a split set joined, or the cut
// archive under recovery); null
// when it cannot be read, with *missing the file name of a part not found
// (or empty).
std::shared_ptr<ArchiveView> OpenArchiveView(const std::string& path, std::string* missing);
// The view behind a descriptor ce_OpenArchiveFile gave, or null for a plain
// descriptor.
std::shared_ptr<ArchiveView> ViewOfDescriptor(int fd);
// Keeps the part the last failed open on this thread did not find (empty:
// none), for ce_MissingArchivePart.
void NoteMissingPart(const std::string& missing);

}  // namespace ce::crtfile
