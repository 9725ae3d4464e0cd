/*
 * Linux entry point: hands every argument, program name included, to `Main`.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return orvane::cli::Main(orvane::cli::Args(argv, argv + argc)); }
