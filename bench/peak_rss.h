// The peak memory of `orvane-cli update` run as a child of the benchmark.
#pragma once

#include <string>

// `bench_update --peak-rss PROGRAM ARGS...`: runs PROGRAM (its output
// discarded) and prints "EXIT PEAK_RSS_KIB".
int PeakRssMain(char** argv);

// Peak resident memory in KiB of `orvane-cli update FILE --yes` on the image,
// or -1 when it did not end with `wantExit`.
long CliPeakRss(const std::string& image, const std::string& file, int wantExit);
