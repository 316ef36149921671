// DOS sharing modes between open files, honoured across processes with
// open-file-description locks.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace pc::dos_detail {

// What one open claimed of its file as a part of its process's opens; kept
// by the open file that all its handles name, and given back when the last
// of them closes.
struct ShareTicket {
  bool held = false;  // false: the open took no part in its process's claims
  dev_t device = 0;
  ino_t inode = 0;
  bool reads = false;
  bool writes = false;
  bool deniesRead = false;
  bool deniesWrite = false;
  bool compatible = false;
};

// What a new open's claims met.
struct ShareClaim {
  uint16_t error = 0;  // 0, 32 (sharing violation) or the DOS error of a host failure
  // A refusal that only other processes' opens or locks make, which may
  // clear when they close theirs; one that this process's own opens make
  // stands until it closes them.
  bool othersRefused = false;
};

// The sharing claims of this process's opens.
//
// Between the opens of one process the sharing modes alone decide, and
// compatibility mode denies nothing. Between processes, as DOS does with
// file sharing loaded, a compatibility-mode open with write access denies
// every open of another process, and one for reading only denies other
// processes' write access (as for a file with the read-only attribute).
// So two nodes that create the same file at once never write it together:
// one of them is refused.
class ShareTable {
 public:
  ShareTable();
  ~ShareTable();
  ShareTable(const ShareTable&) = delete;
  ShareTable& operator=(const ShareTable&) = delete;

  // Takes the sharing claims of a new open on a host descriptor of hostPath
  // (whose status is st) that is open for reading, and for writing too
  // unless access is read only (access and sharing: the open mode's fields,
  // in place, as openmode names them). Gives error 0 with the ticket for the
  // handle, or 32 (sharing violation) when an open of another description
  // or process conflicts; the caller then closes the descriptor, which
  // drops whatever was claimed. A claim lasts as long as the open file
  // description (duplicates share it) and the ticket's handles.
  ShareClaim claim(int fd, const struct stat& st, const std::string& hostPath, uint8_t access, uint8_t sharing,
                   ShareTicket& ticket);
  // The open file that held the ticket has closed (with its last handle).
  void release(const ShareTicket& ticket);

 private:
  // The process's opens of one file, announced by a descriptor of its own.
  struct Holder {
    int anchor = -1;
    int opens = 0, writers = 0, compatibles = 0, compatibleWriters = 0;
    int readers = 0, readDeniers = 0, writeDeniers = 0;
  };
  using Key = std::pair<dev_t, ino_t>;

  uint16_t takeProcessClaims(const ShareTicket& mine, const std::string& hostPath, ShareTicket& ticket);
  // Whether this process's other opens of the file deny what mine has or
  // have what it denies.
  bool ownOpensConflict(const ShareTicket& mine) const;
  // A forked child starts with no opens of its own: the claims it inherited
  // are its parent's.
  void forgetInherited();
  // Counts the ticket's open in or out of its holder and announces what the
  // holder's opens now claim; false when the announcement was refused.
  bool count(const ShareTicket& ticket, int change);

  pid_t owner_;
  std::map<Key, Holder> holders_;
};

}  // namespace pc::dos_detail
