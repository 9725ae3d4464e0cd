// orvane-cli: the Orvane engine from a terminal.
#include <cstring>
#include <iostream>

#include "cli/cli.h"
#include "sim/front_end_device.h"

using namespace orvane::cli;

namespace {

// Lists the global options, then one line per entry of Commands().
void PrintHelp() {
  std::cout << "usage: orvane-cli [--virtual-device[=IMAGE]] [--trace FILE] COMMAND [ARGS...]\n\n"
               "  --virtual-device[=IMAGE]  use the virtual device; its memory lives in IMAGE\n"
               "                            (default: "
            << orvane::sim::DefaultVirtualImagePath()
            << ")\n"
               "  --virtual-latency=US      pace the virtual device at US microseconds per report\n"
               "  --trace FILE              record every report exchanged with the device\n"
               "  --replay=TRACE            play a recorded trace back as the device (support cases)\n\n"
               "commands:\n";
  for (const Command& c : Commands()) {
    // The separating space appears only when usage is non-empty. For example, name "read" with
    // usage "FILE" gives "read FILE", and a command with usage "" gives just its name.
    std::string head = std::string(c.name) + (*c.usage ? " " : "") + c.usage;
    std::cout << "  " << head;
    // Pads the head to 24 columns so the summaries line up. A head of 24 characters or more gets
    // no padding, only the two spaces that follow.
    for (size_t i = head.size(); i < 24; ++i) std::cout << ' ';
    std::cout << "  " << c.summary << "\n";
  }
  std::cout << "\nexit status: 0 success, 1 device or job failure, 2 usage error\n";
}

}  // namespace

// argv[0] is skipped. Global options are recognised anywhere on the line, and every other word
// goes into rest in its original order. The first word of rest is the command name and the
// remaining words are its arguments. Help returns at once, even if a later argument would have
// been a usage error.
int orvane::cli::Main(const Args& argv) {
  const size_t argc = argv.size();
  GlobalOptions options;
  Args rest;
  for (size_t i = 1; i < argc; ++i) {
    const std::string& arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return kExitOk;
    } else if (arg == "--virtual-device") {
      options.virtualDevice = true;
    } else if (arg.rfind("--virtual-device=", 0) == 0) {
      options.virtualDevice = true;
      options.virtualImage = arg.substr(std::strlen("--virtual-device="));
      if (options.virtualImage.empty()) return UsageError("--virtual-device= needs an image path");
    } else if (arg.rfind("--virtual-latency=", 0) == 0) {
      // If the text after "=" does not parse as a number, the result is a usage error rather than
      // a default latency.
      if (!ParseNumber(arg.substr(std::strlen("--virtual-latency=")), options.virtualLatencyUs))
        return UsageError("--virtual-latency= needs a number of microseconds");
    } else if (arg.rfind("--replay=", 0) == 0) {
      options.replayFile = arg.substr(std::strlen("--replay="));
      if (options.replayFile.empty()) return UsageError("--replay= needs a trace file");
    } else if (arg == "--trace") {
      if (i + 1 >= argc) return UsageError("--trace needs a file name");
      // Takes the next word as the file name whatever it looks like. For example, "--trace --help"
      // records into a file named "--help".
      options.traceFile = argv[++i];
    } else if (arg.rfind("--trace=", 0) == 0) {
      options.traceFile = arg.substr(std::strlen("--trace="));
      if (options.traceFile.empty()) return UsageError("--trace= needs a file name");
    } else {
      // Unrecognised options such as "--foo" are not rejected here. They become the command name
      // or one of its arguments.
      rest.push_back(arg);
    }
  }
  if (rest.empty()) return UsageError("no command given");
  // This check runs after every argument has been read, so the two options conflict in either
  // order.
  if (options.virtualDevice && !options.replayFile.empty())
    return UsageError("--replay and --virtual-device exclude each other");
  const std::string name = rest.front();
  rest.erase(rest.begin());
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    // Each command run gets a fresh context built from the parsed options. Finish is called after
    // run, whatever run returns, and run's status is returned unchanged.
    CliContext ctx(options);
    const int rc = c.run(ctx, rest);
    ctx.Finish();
    return rc;
  }
  return UsageError("unknown command '" + name + "'");
}
