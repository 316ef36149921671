// Every open file description announces what it has (read, write access)
// and what it denies (read, write) by holding a shared lock on one marker
// byte each, far past any real data. Every process also announces, through
// a descriptor of its own for each regular file it has open (its anchor),
// that it has the file open, with write access, in compatibility mode, and
// in compatibility mode with write access; its anchor does not see its own
// markers, so only other processes' count against it.
//
// A new open first takes its own marker locks and only then looks for
// others' conflicting markers. Of two opens racing on conflicting claims,
// the later to announce always sees the other, so both can never succeed.
// Announcing and looking happen behind a gate, a lock on one more marker:
// exclusive for an open with write access, shared for one that only reads.
// So an open that writes is decided alone, and of two racing on the same
// file exactly one wins; only two opens that both read (one denying the
// other reading) can both be refused and try again, as DOS programs do on a
// sharing violation. The markers need no exclusive lock, which Linux only
// grants on a descriptor open for writing, so files opened read-only take
// part as well.
#include "pc/dos/sharing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos/dos_types.h"
#include "pc/dos/host_files.h"
#include "pc/host/termination.h"

namespace pc::dos_detail {
namespace {

constexpr off_t kMarkerBase = off_t{1} << 62;

enum Marker : off_t {
  // Of one open file description.
  kHasRead = 0,
  kHasWrite = 1,
  kDeniesRead = 2,
  kDeniesWrite = 3,
  // Of one process, held by its anchor.
  kProcessOpens = 4,
  kProcessWrites = 5,
  kProcessCompatible = 6,
  kProcessCompatibleWrites = 7,
  // Held while an open is decided.
  kGate = 8,
};

struct flock markerLock(short type, Marker marker) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + marker;
  lock.l_len = 1;
  return lock;
}

int lockMarker(int fd, short type, Marker marker, bool wait) {
  struct flock lock = markerLock(type, marker);
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
}

bool othersHold(int fd, Marker marker) {
  struct flock lock = markerLock(F_WRLCK, marker);
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Someone holds a conflicting lock; any other failure means the file system
// has no locks, and sharing is then not enforced.
bool lockedOut(int error) { return error == EAGAIN || error == EACCES; }

enum class Gate { entered, refused, absent };

// Waits for the gate while another open of the file is being decided (a
// few system calls); a lock of someone else's over the whole file refuses
// the open at once, as does a termination request.
Gate enterGate(int fd, bool writable) {
  const short type = writable ? F_WRLCK : F_RDLCK;
  for (;;) {
    if (lockMarker(fd, type, kGate, false) == 0) return Gate::entered;
    if (!lockedOut(errno)) return Gate::absent;
    struct flock holder = markerLock(type, kGate);
    if (fcntl(fd, F_OFD_GETLK, &holder) != 0) return Gate::absent;
    if (holder.l_type == F_UNLCK) continue;  // it left meanwhile
    if (holder.l_start != kMarkerBase + kGate || holder.l_len != 1) return Gate::refused;
    if (terminationRequested()) return Gate::refused;
    if (lockMarker(fd, type, kGate, true) == 0) return Gate::entered;
    if (errno != EINTR) return Gate::refused;
  }
}

// The markers of the open file description itself.
uint16_t takeDescriptionClaims(int fd, const ShareTicket& mine) {
  struct Claim {
    bool taken;
    Marker mine;
    Marker conflicting;
  };
  const Claim claims[] = {
      {mine.reads, kHasRead, kDeniesRead},
      {mine.writes, kHasWrite, kDeniesWrite},
      {mine.deniesRead, kDeniesRead, kHasRead},
      {mine.deniesWrite, kDeniesWrite, kHasWrite},
  };
  for (const Claim& claim : claims) {
    if (!claim.taken) continue;
    if (lockMarker(fd, F_RDLCK, claim.mine, false) == 0) continue;
    // Someone holds a write lock over the markers (a whole-file lock).
    return lockedOut(errno) ? doserr::kSharingViolation : 0;
  }
  for (const Claim& claim : claims) {
    if (claim.taken && othersHold(fd, claim.conflicting)) return doserr::kSharingViolation;
  }
  return 0;
}

}  // namespace

ShareTable::ShareTable() : owner_(getpid()) {}

ShareTable::~ShareTable() { forgetInherited(); }

void ShareTable::forgetInherited() {
  for (auto& [key, holder] : holders_) close(holder.anchor);
  holders_.clear();
  owner_ = getpid();
}

ShareClaim ShareTable::claim(int fd, const struct stat& st, const std::string& hostPath, uint8_t access,
                             uint8_t sharing, ShareTicket& ticket) {
  ticket = ShareTicket{};
  const bool denyAll = sharing == openmode::kDenyAll;
  const ShareTicket mine{true,
                         st.st_dev,
                         st.st_ino,
                         access != openmode::kWrite,
                         access != openmode::kRead,
                         denyAll || sharing == openmode::kDenyRead,
                         denyAll || sharing == openmode::kDenyWrite,
                         sharing == openmode::kCompatibility};
  // Devices and FIFOs have no content to keep whole: their opens only take
  // their description's claims.
  const bool regular = S_ISREG(st.st_mode);
  const Gate gate = regular ? enterGate(fd, mine.writes) : Gate::absent;
  uint16_t result = gate == Gate::refused ? doserr::kSharingViolation : takeDescriptionClaims(fd, mine);
  if (result == 0 && regular) result = takeProcessClaims(mine, hostPath, ticket);
  if (gate == Gate::entered) lockMarker(fd, F_UNLCK, kGate, false);
  if (result != doserr::kSharingViolation) return {result};
  return {result, !ownOpensConflict(mine)};
}

uint16_t ShareTable::takeProcessClaims(const ShareTicket& mine, const std::string& hostPath, ShareTicket& ticket) {
  if (getpid() != owner_) forgetInherited();
  const Key key{mine.device, mine.inode};
  auto found = holders_.find(key);
  if (found == holders_.end()) {
    const int anchor = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (anchor < 0) return dosErrorOf(errno);
    struct stat anchored;
    if (fstat(anchor, &anchored) != 0 || anchored.st_dev != mine.device || anchored.st_ino != mine.inode) {
      close(anchor);  // another file took the name meanwhile: try again
      return doserr::kSharingViolation;
    }
    found = holders_.emplace(key, Holder{anchor}).first;
  }
  const int anchor = found->second.anchor;
  bool conflict = !count(mine, +1);
  if (mine.compatible)
    conflict = conflict || othersHold(anchor, mine.writes ? kProcessOpens : kProcessWrites);
  else
    conflict = conflict || othersHold(anchor, kProcessCompatibleWrites) ||
               (mine.writes && othersHold(anchor, kProcessCompatible));
  if (conflict) {
    count(mine, -1);
    return doserr::kSharingViolation;
  }
  ticket = mine;
  return 0;
}

bool ShareTable::ownOpensConflict(const ShareTicket& mine) const {
  // Claims inherited from a parent are another process's.
  if (getpid() != owner_) return false;
  auto found = holders_.find(Key{mine.device, mine.inode});
  if (found == holders_.end()) return false;
  const Holder& own = found->second;
  return (mine.reads && own.readDeniers > 0) || (mine.writes && own.writeDeniers > 0) ||
         (mine.deniesRead && own.readers > 0) || (mine.deniesWrite && own.writers > 0);
}

void ShareTable::release(const ShareTicket& ticket) {
  if (ticket.held && getpid() == owner_) count(ticket, -1);
}

bool ShareTable::count(const ShareTicket& ticket, int change) {
  auto found = holders_.find(Key{ticket.device, ticket.inode});
  if (found == holders_.end()) return false;
  Holder& holder = found->second;
  holder.opens += change;
  if (ticket.reads) holder.readers += change;
  if (ticket.writes) holder.writers += change;
  if (ticket.deniesRead) holder.readDeniers += change;
  if (ticket.deniesWrite) holder.writeDeniers += change;
  if (ticket.compatible) holder.compatibles += change;
  if (ticket.compatible && ticket.writes) holder.compatibleWriters += change;
  if (holder.opens == 0) {
    close(holder.anchor);
    holders_.erase(found);
    return true;
  }
  const std::pair<Marker, int> markers[] = {{kProcessOpens, holder.opens},
                                            {kProcessWrites, holder.writers},
                                            {kProcessCompatible, holder.compatibles},
                                            {kProcessCompatibleWrites, holder.compatibleWriters}};
  bool announced = true;
  for (const auto& [marker, opens] : markers) {
    if (lockMarker(holder.anchor, opens > 0 ? F_RDLCK : F_UNLCK, marker, false) != 0 && lockedOut(errno))
      announced = false;
  }
  return announced;
}

}  // namespace pc::dos_detail
