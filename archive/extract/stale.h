// Temporaries that an extraction ended from outside left behind, and the
// lock that keeps a running extraction's own from being taken for them
// (archive/extract/stale.cpp).
#pragma once

#include <dirent.h>

#include "platform/types.h"

// HoldFolder: the folder fdFolder, about to take temporaries, is held
// under a shared lock for as long as its open file description lives
// (its descriptor and every dup of it). With fSweep, when no other
// description holds it (no extraction anywhere writes into it), the
// temporaries of ended processes in it are removed first.
void HoldFolder(int fdFolder, BOOL fSweep);
// ListFolder: the entries of the folder fdFolder, read through a
// descriptor of its own (fdFolder stays open and where it was); null when
// it cannot be read. Closed with closedir.
DIR* ListFolder(int fdFolder);
