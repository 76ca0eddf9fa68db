// Runs the dialog's tests inside one Qt application, on the offscreen platform unless told
// otherwise, in the environment's locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setlocale(LC_ALL, "");
  // The file dialog keeps its history and last folder in the user's Qt settings, and where it
  // opens decides what selecting a file does: each test process gets an empty settings folder
  // of its own, so no earlier run, and no test running beside it, changes that.
  QTemporaryDir settings;
  if (settings.isValid()) qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
