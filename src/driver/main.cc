#include "driver/main.h"

namespace driver {

int Main(int, char**) { return 1; }

}  // namespace driver
