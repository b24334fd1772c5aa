// Whether a symbolic-link entry may be made as a link: its target must be
// relative and must stay inside the destination once resolved, following
// the other links it meets (those of the same extraction, and any already
// in the destination) the way the file system will.
#pragma once

#include <stddef.h>

#include "platform/types.h"

#define LINK_TARGET_MAX 4096  // bytes of a link's target, terminator included (Linux's PATH_MAX)
#define LINK_HOPS_MAX 40      // links followed while resolving one target, as Linux does

// Results of CheckLinkTarget.
enum { LINK_INSIDE, LINK_OUTSIDE };

// The target of the link at a path relative to the destination, copied
// into pszTarget (cbTarget bytes): TRUE when that path names a link.
typedef BOOL (*LINKLOOKUP)(void* pContext, const char* pszPath, char* pszTarget, size_t cbTarget);

// CheckLinkTarget: LINK_INSIDE when the link at pszLink (a safe relative
// path, as SafeEntryPath gives) pointing at pszTarget resolves, through
// every link pfnLookup knows, to a place inside the destination (the
// destination itself included). An absolute or empty target, a '\' in a
// target (Linux reads it as a letter where the names of this program read
// a separator), a ".." above the destination, more than LINK_HOPS_MAX links
// or a path too long to follow are all LINK_OUTSIDE.
int CheckLinkTarget(const char* pszLink, const char* pszTarget, LINKLOOKUP pfnLookup, void* pContext);
