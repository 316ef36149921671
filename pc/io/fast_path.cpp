#include "pc/io/fast_path.h"

namespace pc {

detail::FastPath detail::fastPath;

}  // namespace pc
