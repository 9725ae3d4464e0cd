// Images of the virtual device in a folder of their own, for the tests on
// every system.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/virtual_device.h"
#include "test_files.h"

namespace orvane::sim::test_rig {

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed);
  return v;
}

// A folder of its own per test, removed afterwards.
struct ImageDir {
  std::string dir;
  std::string image;
  explicit ImageDir(const std::string& name)
      : dir(testing::TempDir() + "orvane-" + name + "-" + std::to_string(::getpid())), image(dir + "/dev.img") {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~ImageDir() { std::filesystem::remove_all(dir); }
  std::unique_ptr<CVirtualDevice> Open(std::string* error = nullptr) const {
    std::string e;
    auto device = CVirtualDevice::OpenImage(image, error ? error : &e, [] {
      return MakeFactoryDevice({.bootVersion = 1010, .capacity = 0x20000});
    });
    return device;
  }
  // Bytes of a page as the file holds them, read past the device.
  std::string FilePage(uint8_t area, uint32_t page) const {
    return orvane::test::ReadWholeFile(image).substr(64 + size_t(area) * 0x20000 + size_t(page) * kPageSize, kPageSize);
  }
};

inline std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace orvane::sim::test_rig
