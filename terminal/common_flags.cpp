#include "terminal/common_flags.h"

namespace term {
int active = 1;
int exitflag = 0;
}  // namespace term
