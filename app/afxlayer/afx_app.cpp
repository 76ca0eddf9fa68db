// The application object and the start-up that runs it.
#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <clocale>

#include "afx_qt.h"
#include "afxwin.h"

namespace {

// F1 anywhere in the application gives the help command to the application object.
class AfxHelpKeyFilter : public QObject {
 public:
  explicit AfxHelpKeyFilter(CWinApp& app) : m_app(app) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
      return m_app.OnCmdMsg(ID_HELP, CN_COMMAND) != FALSE;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CWinApp& m_app;
};

}  // namespace

std::unique_ptr<QObject> AfxCreateHelpKeyFilter(CWinApp& app) {
  return std::make_unique<AfxHelpKeyFilter>(app);
}

BOOL CWinApp::InitInstance() { return FALSE; }

int CWinApp::ExitInstance() { return 0; }

// There is no help file to open; the request is acknowledged and goes no further.
void CWinApp::WinHelp(DWORD, UINT) { QApplication::beep(); }

void CWinApp::OnHelp() { WinHelp(0, HELP_CONTENTS); }

BOOL CWinApp::Enable3dControls() { return TRUE; }

void AfxEnableControlContainer() {}

int AfxWinMain(CWinApp& app, int argc, char* argv[]) {
  // The code page of every CString is the locale's character set.
  std::setlocale(LC_ALL, "");
  int qt_argc = argc;
  QApplication qt(qt_argc, argv);
  const std::unique_ptr<QObject> help = AfxCreateHelpKeyFilter(app);
  qt.installEventFilter(help.get());
  if (app.InitInstance() && app.m_pMainWnd != nullptr && app.m_pMainWnd->GetSafeHwnd() != nullptr) {
    QApplication::exec();
  }
  return app.ExitInstance();
}
