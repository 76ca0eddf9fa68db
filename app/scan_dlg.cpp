// The main dialog.
#include "scan_dlg.h"

#include <qrscan/qrscan.h>

namespace {

// The decoded text travels in a buffer of this size: at most one byte less is shown.
constexpr int kResultCapacity = 200;

// The source holds these texts in UTF-8; they enter a CString through the code page.
constexpr char8_t kFileFilter[] =
    u8"位图文件(*.bmp)|*.bmp|位图文件(*.png)|*.png|位图文件(*.jpg)|*.jpg|所有文件(*.*)|*.*|";
constexpr char8_t kDecodeFailed[] = u8"解码失败";
constexpr char8_t kMessageCaption[] = u8"讯息";

}  // namespace

CScanDlg::CScanDlg(CWnd* pParent)
    : CDialog(CScanDlg::IDD, pParent), m_hIcon(AfxLoadIcon(IDR_MAINFRAME)) {}

void CScanDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  // The transfer comes before the check, so that on saving DDV_MaxChars tests the text just read.
  // A failure returns the focus to the last control prepared, so a further control's exchange
  // belongs after this pair.
  DDX_Text(pDX, IDC_EDIT_RESULT, m_strResult);
  DDV_MaxChars(pDX, m_strResult, kResultCapacity);
}

BEGIN_MESSAGE_MAP(CScanDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BUTTON_LOAD, CScanDlg::OnLoadImage)
END_MESSAGE_MAP()

BOOL CScanDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  return TRUE;
}

void CScanDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);

    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // The + 1 rounds an odd remainder up: a client width of 37 and a 32 wide icon give (37 - 32 +
    // 1) / 2 = 3, while a width of 36 gives 2.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;

    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HCURSOR CScanDlg::OnQueryDragIcon() { return m_hIcon; }

void CScanDlg::OnLoadImage() {
  const CString strFilter = CString::FromUtf8(kFileFilter);
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, strFilter);
  // Cancelling leaves the earlier result in the member and on screen.
  if (dlg.DoModal() != IDOK) return;

  const CString strPath = dlg.GetPathName();
  char szResult[kResultCapacity] = {};
  // Only a positive result counts as decoded text; zero or less shows the message and keeps the
  // old text.
  if (qr_decode_to_buffer(strPath, kResultCapacity, szResult) > 0) {
    m_strResult.Empty();
    m_strResult = szResult;
    // FALSE copies from the member to the edit box; TRUE would overwrite the new result with the
    // old text.
    UpdateData(FALSE);
  } else {
    MessageBox(CString::FromUtf8(kDecodeFailed), CString::FromUtf8(kMessageCaption),
               MB_ICONEXCLAMATION);
  }
}
