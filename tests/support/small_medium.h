// Test support: a medium that fills up, a 64 KB tmpfs mounted on a
// directory for the life of the object.
#pragma once

#include <string>

namespace support {

class SmallMedium {
 public:
  // Mounting takes root (or the right to mount): see mounted().
  explicit SmallMedium(std::string directory);
  ~SmallMedium();
  SmallMedium(const SmallMedium&) = delete;
  SmallMedium& operator=(const SmallMedium&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& reason() const { return reason_; }
  // The names in its top directory, sorted, each followed by a space.
  std::string listing() const;

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace support
