// COMMON: the terminal shared services, everything a terminal includes.
#pragma once

#include "terminal/children.h"
#include "terminal/colors.h"
#include "terminal/common_flags.h"
#include "terminal/echo_ring.h"
#include "terminal/files.h"
#include "terminal/profile.h"
#include "terminal/screen.h"
#include "terminal/scrollbuf.h"
#include "terminal/status_clock.h"
#include "terminal/xmtbuf.h"
