// The application object: runs the main dialog and ends with it.
#include "scan_app.h"

#include "scan_dlg.h"

BEGIN_MESSAGE_MAP(CScanApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

std::unique_ptr<CWinApp> AfxCreateApplication() { return std::make_unique<CScanApp>(); }

BOOL CScanApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControls();

  CScanDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;  // the dialog ends with this frame

  // The dialog has closed: the application ends instead of running a message loop.
  return FALSE;
}
