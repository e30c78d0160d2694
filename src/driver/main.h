// The program's entry point, callable from tests.
#pragma once

namespace driver {

// Runs the program with the given command line and returns its exit status.
int Main(int argc, char** argv);

}  // namespace driver
