// The kit's own host files for a call a BBS's text drop file describes.
#pragma once

#include "kit/bridge/bbs_call.h"
#include "kit/core/host_records.h"

namespace kit::bridge {

DropFileRecord makeDropFileRecord(const BbsCall& call);
// The board's names, the default colours, no port overrides (the port's
// standard address and IRQ) and no display-file directory (the door's own).
HostConfigRecord makeHostConfig(const BbsCall& call);

}  // namespace kit::bridge
