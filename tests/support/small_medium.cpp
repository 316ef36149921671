/*
 * Mounts a tiny tmpfs on a directory so that a test can run out of space, and lists the names left
 * there.
 */
#include "small_medium.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace support {

SmallMedium::SmallMedium(std::string directory) : directory_(std::move(directory)) {
  // The result is ignored: an existing directory will do, and a missing one makes the mount fail.
  mkdir(directory_.c_str(), 0755);
  mounted_ = mount("tessel-small", directory_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
  if (!mounted_) reason_ = "cannot mount a tmpfs on " + directory_ + ": " + std::strerror(errno);
}

SmallMedium::~SmallMedium() {
  // MNT_DETACH detaches the mount even while files on it are still open.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

std::string SmallMedium::listing() const {
  std::vector<std::string> names;
  // A directory that cannot be opened gives the same empty text as an empty one.
  if (DIR* dir = opendir(directory_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + " ";
  return listing;
}

}  // namespace support
