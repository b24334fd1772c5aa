// Everything the program calls of the emulated Windows CE platform.
#pragma once

#include "platform/controls/aygshell.h"
#include "platform/controls/commctrl.h"
#include "platform/controls/edit.h"
#include "platform/controls/menus.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/static.h"
#include "platform/core/winuser.h"
#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/pool.h"
#include "platform/registry/registry.h"
#include "platform/res/resources.h"
#include "platform/text/crt.h"
#include "platform/types.h"
