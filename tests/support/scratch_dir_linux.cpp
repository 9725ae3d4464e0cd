/*
 * Makes scratch folders with mkdtemp under GoogleTest's temporary directory, and for a
 * ScopedRuntimeDir's life points XDG_RUNTIME_DIR at one, afterwards restoring or unsetting the
 * variable; host paths pass through unchanged.
 */
#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

namespace orvane::test {

std::string MakeScratchDir() {
  std::string tmpl = ::testing::TempDir() + "orvane-net-XXXXXX";
  // mkdtemp replaces the six X's in place, so tmpl becomes the created folder's path.
  if (!::mkdtemp(tmpl.data())) return std::string();
  RemoveAtExit(tmpl);
  return tmpl;
}

ScopedRuntimeDir::ScopedRuntimeDir() : m_dir(MakeScratchDir()) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  m_hadOld = old != nullptr;
  if (old) m_old = old;
  ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
}

ScopedRuntimeDir::~ScopedRuntimeDir() {
  if (m_hadOld)
    ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

std::string ScopedRuntimeDir::PrivateDir() const { return m_dir + "/orvane/"; }

std::string HostPath(const std::string& path) { return path; }

}  // namespace orvane::test
