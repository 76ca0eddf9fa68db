// The dialog application's application object.
#ifndef QRSCAN_APP_SCAN_APP_H
#define QRSCAN_APP_SCAN_APP_H

#include "afxlayer/afxwin.h"

class CScanApp : public CWinApp {
 public:
  CScanApp() = default;

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

#endif  // QRSCAN_APP_SCAN_APP_H
