/*
 * Translates what the host says about a file into DOS's terms. The functions keep no state: each
 * works from an errno, a time, or a path with or without its stat result, so callers fetch the
 * stat once and pass it along.
 */
#include "pc/dos/host_files.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos/dos_types.h"

namespace pc::dos_detail {

uint16_t dosErrorOf(int hostErrno) {
  switch (hostErrno) {
    case ENOENT:
      return doserr::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return doserr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return doserr::kTooManyOpenFiles;
    case EEXIST:
      return doserr::kFileExists;
    default:  // EACCES, EPERM, EISDIR, EROFS, EBADF (handle lacks the access) ...
      return doserr::kAccessDenied;
  }
}

bool isReadOnly(const std::string& hostPath, const struct stat& st) {
  // The mode bits are tested first because access grants a privileged user writing even where no
  // write bit is set.
  return (st.st_mode & 0222) == 0 || access(hostPath.c_str(), W_OK) != 0;
}

uint8_t attributesOf(const std::string& hostPath, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= attr::kDirectory;
  if (S_ISREG(st.st_mode)) attributes |= attr::kArchive;
  if (isReadOnly(hostPath, st)) attributes |= attr::kReadOnly;
  const size_t slash = hostPath.find_last_of('/');
  // Only the last part of the path counts: "/home/.x/file" is not hidden, "/home/x/.file" is. A
  // path ending in a slash has an empty last part and gets no hidden attribute.
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (nameStart < hostPath.size() && hostPath[nameStart] == '.') attributes |= attr::kHidden;
  return attributes;
}

bool isOnNetwork(const std::string& hostPath) {
  // The file systems whose files live on another host.
  constexpr long kNetworkFileSystems[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x564C,      // NCP
      0x01021997,  // 9P
      0x5346414F,  // AFS
      0x73757245,  // Coda
      0x19830326,  // FhGFS/BeeGFS
      0x47504653,  // GPFS
      0x0BD00BD0,  // Lustre
      0x00C36400,  // Ceph
  };
  struct statfs info;
  // A path that cannot be queried counts as local.
  if (statfs(hostPath.c_str(), &info) != 0) return false;
  for (long type : kNetworkFileSystems)
    if (static_cast<long>(info.f_type) == type) return true;
  return false;
}

uint32_t packedDateTime(time_t time) {
  struct tm local {};
  // tm_year counts from 1900, so 80 is 1980, the first year a DOS date can hold. The fallback has
  // a zero time word, which is midnight.
  if (localtime_r(&time, &local) == nullptr || local.tm_year < 80) {
    return uint32_t{packDosDate(1980, 1, 1)} << 16;
  }
  // tm_mon counts from 0, hence the added 1: December 1995 arrives as year 95, month 11 and is
  // packed as 1995, 12.
  const uint16_t date = packDosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const uint16_t clock = packDosTime(local.tm_hour, local.tm_min, local.tm_sec);
  return uint32_t{date} << 16 | clock;
}

}  // namespace pc::dos_detail
