#include "driver/main.h"

#include <cstdio>
#include <iostream>
#include <vector>

#include "driver/frame.h"
#include "driver/pipeline.h"

namespace driver {

int Main(int argc, char** argv) {
  // Messages reach the streams as they are written, in the order met.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const std::vector<std::string_view> args(argv, argv + argc);
  return RunFrame(args, std::cout, std::cerr,
                  RunSteps{HandleDocument, FinishFeed});
}

}  // namespace driver
