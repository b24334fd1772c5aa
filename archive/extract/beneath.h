// Whether a path resolves beneath a folder the way the kernel resolves it,
// following every link it meets, on the file system's own name rules (a
// folder that folds case finds "b" through a link named "B")
// (archive/extract/beneath.cpp).
#pragma once

// Results of ResolveBeneath.
enum {
  BENEATH_INSIDE,   // it resolves to a place beneath the folder (the folder itself included)
  BENEATH_MISSING,  // it stays beneath the folder up to a name that is not there
  BENEATH_OUTSIDE   // it leads out of the folder, or cannot be resolved (too many links, a file as a folder)
};

// ResolveBeneath: where pszPath, relative to the folder fdRoot, leads:
// by openat2 with RESOLVE_BENEATH where the kernel has it, else by a walk
// a component at a time, without following a link but by reading it. For
// tests, nOpenat2Errno, when not 0, is what openat2 answers without being
// called, as on a kernel without it; 0 calls it.
int ResolveBeneath(int fdRoot, const char* pszPath, int nOpenat2Errno);
