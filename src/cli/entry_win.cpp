// The Windows entry point: arguments as UTF-16 (a file name with Chinese
// characters arrives whole, whatever the code page), output as UTF-8.
#include <windows.h>

#include <cstdio>

#include "cli/cli.h"
#include "core/util/wide_win.h"

int wmain(int argc, wchar_t** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  orvane::cli::Args args;
  for (int i = 0; i < argc; ++i) args.push_back(orvane::win::Narrow(argv[i]));
  return orvane::cli::Main(args);
}
