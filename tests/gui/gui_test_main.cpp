// gui_tests CLASS [QtTest options]: runs one registered test class.
#include "gui_test_main.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime_dirs.h"

namespace orvane::test {
std::map<std::string, TestFactory>& TestRegistry() {
  static std::map<std::string, TestFactory> registry;
  return registry;
}
}  // namespace orvane::test

int main(int argc, char** argv) {
  // A runtime folder of the run's own, removed at its end: the instance
  // lock, the private temporary folder and Qt's own runtime files go there,
  // never into the system's temporary folder or the user's session.
  QTemporaryDir runtime;
  orvane::test::SetRuntimeDir(runtime.path());
  QApplication app(argc, argv);
  const auto& registry = orvane::test::TestRegistry();
  if (argc < 2 || !registry.count(argv[1])) {
    std::fprintf(stderr, "usage: gui_tests CLASS [options]; classes:");
    for (const auto& [name, make] : registry) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::unique_ptr<QObject> test(registry.at(argv[1])());
  std::vector<char*> args{argv[0]};
  [[maybe_unused]] bool logged = false;
  for (int i = 2; i < argc; ++i) {
    args.push_back(argv[i]);
    logged = logged || std::strcmp(argv[i], "-o") == 0;
  }
#ifdef _WIN32
  // Under Wine, QtTest's own output never reaches the console: the results
  // go to a file, copied to the output once the run has ended.
  if (!logged) {
    const QByteArray log = QFile::encodeName(runtime.filePath(QStringLiteral("results.txt"))) + ",txt";
    std::vector<char*> withLog = args;
    withLog.push_back(const_cast<char*>("-o"));
    withLog.push_back(const_cast<char*>(log.constData()));
    const int status = QTest::qExec(test.get(), int(withLog.size()), withLog.data());
    QFile results(runtime.filePath(QStringLiteral("results.txt")));
    if (results.open(QIODevice::ReadOnly)) {
      const QByteArray text = results.readAll();
      std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
      std::fflush(stdout);
    }
    return status;
  }
#endif
  return QTest::qExec(test.get(), int(args.size()), args.data());
}
