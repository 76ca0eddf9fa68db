// Shows the dialog, loads one picture through its button and file dialog, and saves a picture
// of the screen under the dialog. For the documentation's screenshot:
//   xvfb-run -a build/app/qrscan-dialog-shot PICTURE OUTPUT.png
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <string>

#include "afxwin.h"
#include "modal_driver.h"
#include "res/resource.h"
#include "scan_dlg.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PICTURE OUTPUT.png\n", argv[0]);
    return 2;
  }
  const QString picture = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);
  std::setlocale(LC_ALL, "");
  int qt_argc = 1;
  QApplication qt(qt_argc, argv);

  CScanDlg dlg;
  bool saved = false;
  ModalDriver driver;
  driver.Expect([&](QWidget*) {
    auto* button = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_LOAD)->GetSafeHwnd());
    QTimer::singleShot(300, button, [button] { button->click(); });
  });
  driver.Expect([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (fd == nullptr) return;
    fd->selectNameFilter(fd->nameFilters().value(3));
    ChooseFile(fd, picture);
    // Once the decoded text is painted, photograph the dialog and close it.
    QWidget* window = dlg.GetSafeHwnd();
    QTimer::singleShot(500, window, [&, window] {
      const QRect frame = window->frameGeometry().adjusted(-12, -12, 12, 12);
      const QPixmap shot =
          window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
      saved = shot.save(output, "PNG");
      window->close();
    });
  });
  driver.Run([&] { dlg.DoModal(); });
  if (!driver.Unexpected().isEmpty()) {
    std::fprintf(stderr, "unexpected windows: %s\n",
                 driver.Unexpected().join(QStringLiteral(", ")).toLocal8Bit().constData());
  }
  if (!saved) std::fprintf(stderr, "could not save %s\n", argv[2]);
  return saved ? 0 : 1;
}
