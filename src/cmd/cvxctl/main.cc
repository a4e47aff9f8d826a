#include "cmd/cvxctl/root.h"

int main(int argc, char** argv) { return cvxctl::Main(cli::Args(argv, argv + argc)); }
