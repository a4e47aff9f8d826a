/*
 * Hands the arguments after the program name to sandbox::Main.
 */
#include <iostream>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return sandbox::Main(args, std::cout, std::cerr);
}
