// The door kit for door authors: everything a door uses, in one include.
#pragma once

#include <tessel/version.h>

#include "kit/bridge/door_program.h"
#include "kit/console/file_receiving.h"
#include "kit/console/file_transfer.h"
#include "kit/console/hot_keys.h"
#include "kit/console/prompt.h"
#include "kit/core/caller_io.h"
#include "kit/core/colour_codes.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/core/macros.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "kit/core/watchdogs.h"
#include "kit/screen/cursor.h"
#include "kit/shell/command_runner.h"
#include "kit/text/shared_files.h"
#include "kit/text/text_format.h"
#include "pc/dos/dos_errors.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/textfile.h"
