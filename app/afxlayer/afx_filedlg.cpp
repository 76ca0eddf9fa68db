// The open-file dialog.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileDialog>

#include "afx_qt.h"
#include "afxwin.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                         DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_dwFlags(dwFlags),
      m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt),
      m_strFileName(lpszFileName),
      m_strFilter(lpszFilter),
      m_pParentWnd(pParentWnd) {}

INT_PTR CFileDialog::DoModal() {
  // Without a parent the dialog belongs to the window the user is working in.
  QWidget* owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
  if (owner == nullptr) owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();

  QFileDialog dialog(owner);
  dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(m_bOpenFileDialog && (m_dwFlags & OFN_FILEMUSTEXIST) != 0
                         ? QFileDialog::ExistingFile
                         : QFileDialog::AnyFile);
  // The descriptions alone are shown, as the platform shows them.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (!m_bOpenFileDialog && (m_dwFlags & OFN_OVERWRITEPROMPT) == 0) {
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  }
  const QStringList filters = AfxFileDialogFilters(AfxToQString(m_strFilter));
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!m_strDefExt.IsEmpty()) dialog.setDefaultSuffix(AfxToQString(m_strDefExt));
  if (!m_strFileName.IsEmpty()) dialog.selectFile(AfxToQString(m_strFileName));

  if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return IDCANCEL;
  // The path as the file system spells it, so that it opens the file chosen.
  const QByteArray path = QFile::encodeName(files.first());
  m_strPathName = CString(path.constData(), static_cast<int>(path.size()));
  return IDOK;
}
