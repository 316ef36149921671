#include "pc/dos/read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/chips/clock.h"
#include "pc/host/termination.h"

namespace pc::dos_detail {
namespace {

// How long held bytes may serve reads: one tick of the PC's clock, the
// finest time a program of the kit's kind tells apart.
constexpr int64_t kFreshMicros = kMicrosPerDay / kTicksPerDay;

}  // namespace

ssize_t ReadAhead::read(int fd, uint8_t* buffer, std::size_t count) {
  if (position_ != end_ && hostMonotonicMicros() - filledAt_ > kFreshMicros) forget(fd);
  std::size_t done = 0;
  while (done < count) {
    if (position_ == end_) {
      if (!bytes_) bytes_ = std::make_unique<uint8_t[]>(kSize);
      ssize_t got;
      while ((got = ::read(fd, bytes_.get(), kSize)) < 0 && errno == EINTR) checkTerminationRequest();
      if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
      if (got == 0) break;  // the end of the file
      position_ = 0;
      end_ = static_cast<std::size_t>(got);
      filledAt_ = hostMonotonicMicros();
    }
    const std::size_t part = std::min(count - done, end_ - position_);
    std::memcpy(buffer + done, bytes_.get() + position_, part);
    position_ += part;
    done += part;
  }
  return static_cast<ssize_t>(done);
}

void ReadAhead::forget(int fd) {
  lseek(fd, -static_cast<off_t>(end_ - position_), SEEK_CUR);
  position_ = end_ = 0;
}

}  // namespace pc::dos_detail
