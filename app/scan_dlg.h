// The main dialog: one button that opens a picture, one edit box for its decoded text.
#ifndef QRSCAN_APP_SCAN_DLG_H
#define QRSCAN_APP_SCAN_DLG_H

#include "afxlayer/afxwin.h"
#include "res/resource.h"

class CScanDlg : public CDialog {
 public:
  explicit CScanDlg(CWnd* pParent = nullptr);

  enum { IDD = IDD_QRSCAN_DIALOG };

  // The text of the edit box.
  CString m_strResult;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  HICON m_hIcon;

  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnLoadImage();

  DECLARE_MESSAGE_MAP()
};

#endif  // QRSCAN_APP_SCAN_DLG_H
