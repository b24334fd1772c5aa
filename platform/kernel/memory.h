// Virtual memory: a block of pages reserved and committed at once, and let
// go as a whole. What a program takes for a large working area (a
// decoder's model) rather than a heap of its own.
#pragma once

#include "platform/types.h"

#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_RELEASE 0x8000
#define PAGE_READWRITE 0x04

// Null with ERROR_NOT_ENOUGH_MEMORY when the pages cannot be had, or
// ERROR_INVALID_PARAMETER for a size of 0, an address asked for, or a kind
// other than reserved-and-committed read-write pages. The pages read as
// zeros.
LPVOID VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD protect);
// Only a whole block: its address from VirtualAlloc, a size of 0 and
// MEM_RELEASE. A null address is refused (FALSE), as is anything else.
BOOL VirtualFree(LPVOID address, DWORD size, DWORD freeType);
