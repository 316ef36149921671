// DOS sharing modes between open files, honoured across processes with
// open-file-description locks.
#pragma once

#include <cstdint>

namespace pc::dos_detail {

// Takes the sharing claims of a new open on a host descriptor that is open
// for reading (access 0 read, 1 write, 2 read/write; sharing 0 compatibility
// .. 4 deny none). Returns 0, or 32 (sharing violation) when an open of
// another description conflicts; the caller then closes the descriptor,
// which drops whatever was claimed. The claims last as long as the open file
// description (duplicates share it).
uint16_t takeShareClaims(int fd, uint8_t access, uint8_t sharing);

}  // namespace pc::dos_detail
