// Every open file description announces what it has (read, write access)
// and what it denies (read, write) by holding a shared lock on one marker
// byte each, far past any real data. A new open first takes its own marker
// locks and only then looks for others' conflicting markers. Of two opens
// racing on conflicting claims, the later to announce always sees the
// other, so both can never succeed; at worst both are refused and try
// again, as DOS programs do on a sharing violation. This needs no exclusive
// lock, which Linux only grants on a descriptor open for writing, so files
// opened read-only take part as well.
//
// Compatibility mode denies nothing here, between processes as within one.
#include "pc/dos/sharing.h"

#include <fcntl.h>

#include <cerrno>

#include "pc/dos/dos.h"

namespace pc::dos_detail {
namespace {

constexpr off_t kMarkerBase = off_t{1} << 62;

enum Marker : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

struct flock markerLock(short type, Marker marker) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + marker;
  lock.l_len = 1;
  return lock;
}

bool othersHold(int fd, Marker marker) {
  struct flock lock = markerLock(F_WRLCK, marker);
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

uint16_t takeShareClaims(int fd, uint8_t access, uint8_t sharing) {
  struct Claim {
    bool taken;
    Marker mine;
    Marker conflicting;
  };
  const bool denyAll = sharing == 1;
  const Claim claims[] = {
      {access != 1, kHasRead, kDeniesRead},
      {access != 0, kHasWrite, kDeniesWrite},
      {denyAll || sharing == 3, kDeniesRead, kHasRead},
      {denyAll || sharing == 2, kDeniesWrite, kHasWrite},
  };
  for (const Claim& claim : claims) {
    if (!claim.taken) continue;
    struct flock lock = markerLock(F_RDLCK, claim.mine);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) continue;
    // Someone holds a write lock over the markers (a whole-file lock).
    if (errno == EAGAIN || errno == EACCES) return doserr::kSharingViolation;
    return 0;  // no locks on this file system: sharing is not enforced
  }
  for (const Claim& claim : claims) {
    if (claim.taken && othersHold(fd, claim.conflicting)) return doserr::kSharingViolation;
  }
  return 0;
}

}  // namespace pc::dos_detail
