// Program entry: all behaviour lives in driver::Main so tests can reach it.
#include "driver/frame.h"

int main(int argc, char** argv) { return driver::Main(argc, argv); }
