// Dialogs built from dialog templates, modal or not.
#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include "afx_qt.h"
#include "afx_widgets.h"
#include "afxwin.h"

namespace {

// Turns a dialog template into a Qt widget tree and runs it modally or modelessly. CreateDlgWindow
// builds the widget and its controls, wraps each control in a CWnd kept in m_controls, then calls
// OnInitDialog; DoModal and Create both go through it. Button clicks and WM_CLOSE become
// WM_COMMAND messages, which the message map sends to handlers such as OnOK, and EndDialog records
// the result and closes the window. DestroyWindow takes the tree down.
QWidget* make_control(const AFX_DIALOG_ITEM& item, CWnd* dialog, QWidget* parent) {
  QWidget* widget = nullptr;
  switch (item.control) {
    case AfxControlClass::Edit: {
      auto* edit = new AfxEditWidget(item.style, parent);
      edit->SetTextByProgram(AfxFromUtf8(item.text));
      widget = edit;
      break;
    }
    case AfxControlClass::Button: {
      auto* button = new QPushButton(AfxFromUtf8(item.text), parent);
      button->setDefault((item.style & BS_DEFPUSHBUTTON) != 0);
      const UINT id = item.id;
      // With the button as context the connection ends when the button is deleted, so the raw
      // dialog pointer is not used after that.
      QObject::connect(button, &QPushButton::clicked, button, [dialog, id] {
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      });
      widget = button;
      break;
    }
    case AfxControlClass::Static:
      // A static's text sits in the window title, where GetWindowText finds it; a child widget
      // does not draw its title.
      widget = new QWidget(parent);
      widget->setWindowTitle(AfxFromUtf8(item.text));
      break;
  }
  widget->setFocusPolicy((item.style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
  widget->setEnabled((item.style & WS_DISABLED) == 0);
  widget->setVisible((item.style & WS_VISIBLE) != 0);
  return widget;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, CDialog::OnOK)
ON_COMMAND(IDCANCEL, CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() { DestroyWindow(); }

BOOL CDialog::CreateDlgWindow(CWnd* pParentWnd) {
  const AFX_DIALOG_TEMPLATE* tmpl = AfxFindDialogTemplate(m_nIDTemplate);
  if (tmpl == nullptr || m_hWnd != nullptr) return FALSE;
  QWidget* parent = pParentWnd != nullptr ? pParentWnd->GetSafeHwnd() : nullptr;
  auto* widget = new AfxDialogWidget(this, parent, AfxWindowFlags(tmpl->style, tmpl->exStyle));
  // The font is set before the units are measured, and the controls inherit it.
  if ((tmpl->style & DS_SETFONT) != 0) widget->setFont(AfxDialogFont(*tmpl));
  widget->setWindowTitle(AfxFromUtf8(tmpl->caption));
  const AfxBaseUnits units = AfxDialogBaseUnits(widget->font());
  const QRect client = AfxMapDialogRect(0, 0, tmpl->cx, tmpl->cy, units);
  if ((tmpl->style & WS_THICKFRAME) != 0) {
    widget->resize(client.size());
  } else {
    widget->setFixedSize(client.size());
  }
  m_hWnd = widget;
  for (const AFX_DIALOG_ITEM& item : tmpl->items) {
    QWidget* child = make_control(item, this, widget);
    child->setGeometry(AfxMapDialogRect(item.x, item.y, item.cx, item.cy, units));
    auto control = std::make_unique<CWnd>();
    control->m_hWnd = child;
    control->m_nID = static_cast<int>(item.id);
    m_controls.push_back(std::move(control));
  }
  // -1 stands for no result yet; it is set before OnInitDialog so that DoModal can tell that
  // EndDialog ran there and skip exec.
  m_nModalResult = -1;
  if (OnInitDialog()) {
    // The focus goes to the first control that takes it from the keyboard.
    for (const auto& control : m_controls) {
      QWidget* child = control->m_hWnd;
      // isHidden rather than isVisible: the dialog is not shown yet, so no child counts as
      // visible.
      if (child->focusPolicy() == Qt::StrongFocus && child->isEnabled() && !child->isHidden()) {
        child->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  return TRUE;
}

// Gives -1 if the window cannot be created. The controls are gone on return, so their text must
// reach the members earlier, as OnOK does with UpdateData.
INT_PTR CDialog::DoModal() {
  if (!CreateDlgWindow(m_pParentWnd)) return -1;
  // EndDialog may already have run in OnInitDialog.
  auto* widget = static_cast<QDialog*>(m_hWnd);
  if (m_nModalResult == -1) widget->exec();
  const int result = m_nModalResult;
  DestroyWindow();
  return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDTemplate = nIDTemplate;
  m_pParentWnd = pParentWnd;
  if (!CreateDlgWindow(pParentWnd)) return FALSE;
  const AFX_DIALOG_TEMPLATE* tmpl = AfxFindDialogTemplate(m_nIDTemplate);
  if (tmpl != nullptr && (tmpl->style & WS_VISIBLE) != 0) m_hWnd->show();
  return TRUE;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  if (m_hWnd != nullptr) static_cast<QDialog*>(m_hWnd)->done(nResult);
}

void CDialog::DestroyWindow() {
  if (m_hWnd == nullptr) return;
  // The CWnd wrappers go first, while their widgets still exist; deleting the dialog's widget then
  // deletes the child widgets. Detach keeps events sent during deletion from reaching this object.
  m_controls.clear();
  auto* widget = static_cast<AfxDialogWidget*>(m_hWnd);
  widget->Detach();
  m_hWnd = nullptr;
  delete widget;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}
