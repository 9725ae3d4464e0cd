// One binary runs every widget test class; CTest names the class to run, so
// each class is a test of its own.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <string>

namespace orvane::test {

using TestFactory = std::function<QObject*()>;
std::map<std::string, TestFactory>& TestRegistry();

struct RegisterTest {
  RegisterTest(const char* name, TestFactory make) { TestRegistry()[name] = std::move(make); }
};

}  // namespace orvane::test

#define ORVANE_GUI_TEST(Class) \
  static const ::orvane::test::RegisterTest kRegister##Class(#Class, [] { return new Class; })
