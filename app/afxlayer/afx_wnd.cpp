// Message maps, windows, data exchange, painting and resources.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTextCursor>
#include <string>

#include "afx_qt.h"
#include "afx_widgets.h"
#include "afxwin.h"

// ---- Message maps -----------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static constexpr AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, AfxSig::End, nullptr, nullptr}};
  static constexpr AFX_MSGMAP map{nullptr, entries};
  return &map;
}

// Walks from the object's own map to its base maps and gives the first match, so an entry in a
// derived class hides the same one in its base. Gives null if no map has it.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig::End; ++e) {
      if (e->nMessage != nMessage) continue;
      // Only commands are told apart by code and ID; for other messages WindowProc passes 0 for
      // both.
      if (nMessage == WM_COMMAND && (e->nCode != nCode || e->nID != nID)) continue;
      return e;
    }
  }
  return nullptr;
}

// nSig says which member pointer of the entry to call and has to agree with the handler's real
// signature. A cursor handler's return value becomes the result; void handlers give 0.
LRESULT CCmdTarget::CallEntry(const AFX_MSGMAP_ENTRY& entry) {
  switch (entry.nSig) {
    case AfxSig::VoidVoid:
      (this->*entry.pfn)();
      return 0;
    case AfxSig::CursorVoid:
      return reinterpret_cast<LRESULT>((this->*entry.pfnCursor)());
    case AfxSig::End:
      break;
  }
  return 0;
}

// TRUE means that a handler was found and has run, not that it achieved anything; the F1 filter
// uses this to decide whether the key is consumed.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
  if (entry == nullptr) return FALSE;
  CallEntry(*entry);
  return TRUE;
}

// ---- Windows ----------------------------------------------------------------------------------

CWnd::~CWnd() = default;  // a control's widget belongs to its dialog's widget

// With duplicate IDs the first control in template order wins. The pointer belongs to the dialog
// and ends with DestroyWindow, which clears m_controls.
CWnd* CWnd::GetDlgItem(int nID) const {
  for (const auto& control : m_controls) {
    if (control->m_nID == nID) return control.get();
  }
  return nullptr;
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
  if (m_hWnd == nullptr) return;
  const QString text = AfxToQString(CString(lpszString));
  if (auto* edit = dynamic_cast<AfxEditWidget*>(m_hWnd)) {
    edit->SetTextByProgram(text);
  } else if (auto* button = dynamic_cast<QAbstractButton*>(m_hWnd)) {
    button->setText(text);
  } else {
    m_hWnd->setWindowTitle(text);
  }
}

void CWnd::GetWindowText(CString& rString) const {
  rString.Empty();
  if (m_hWnd == nullptr) return;
  if (const auto* edit = dynamic_cast<const QPlainTextEdit*>(m_hWnd)) {
    rString = AfxFromQString(edit->toPlainText());
  } else if (const auto* button = dynamic_cast<const QAbstractButton*>(m_hWnd)) {
    rString = AfxFromQString(button->text());
  } else {
    rString = AfxFromQString(m_hWnd->windowTitle());
  }
}

// nType packs the icon and the button set in separate bit fields, each taken out with its own
// mask; an unlisted button set falls back to a lone OK. exec blocks until the user answers.
int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
  QMessageBox box(m_hWnd);
  switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONASTERISK:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  box.setWindowTitle(lpszCaption != nullptr ? AfxToQString(CString(lpszCaption))
                                            : AfxFromUtf8(u8"错误"));
  box.setText(AfxToQString(CString(lpszText)));
  switch (nType & MB_TYPEMASK) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Ok:
      return IDOK;
    default:
      // Closed without a button: the box's cancel, or its lone OK.
      return (nType & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
  }
}

BOOL CWnd::IsIconic() const { return m_hWnd != nullptr && m_hWnd->isMinimized() ? TRUE : FALSE; }

void CWnd::GetClientRect(LPRECT lpRect) const {
  if (lpRect == nullptr) return;
  *lpRect = RECT{};
  if (m_hWnd == nullptr) return;
  lpRect->right = m_hWnd->width();
  lpRect->bottom = m_hWnd->height();
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const { return bBigIcon ? m_hIconBig : m_hIconSmall; }

void CWnd::Invalidate(BOOL) {
  if (m_hWnd != nullptr) m_hWnd->update();
}

void CWnd::SetFocus() {
  if (m_hWnd != nullptr) m_hWnd->setFocus(Qt::OtherFocusReason);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

// Handles the message at once, within the sender's call. Commands go through OnCommand, other
// messages straight to the map, and what finds no handler goes to DefWindowProc. m_current is
// saved and put back because handlers send messages themselves: WM_CLOSE leads to a nested
// WM_COMMAND, after which Default must again see WM_CLOSE. The restore writes to this object, so a
// handler must not delete it.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const CurrentMessage saved = m_current;
  m_current = CurrentMessage{message, wParam, lParam};
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) result = DefWindowProc(message, wParam, lParam);
  } else if (const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0)) {
    result = CallEntry(*entry);
  } else {
    result = DefWindowProc(message, wParam, lParam);
  }
  m_current = saved;
  return result;
}

// The low word is the command ID and the high word the notification code, as MAKEWPARAM packed
// them; an ID above 65535 would lose its upper bits.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETICON: {
      HICON& slot = wParam == ICON_BIG ? m_hIconBig : m_hIconSmall;
      HICON previous = slot;
      slot = reinterpret_cast<HICON>(lParam);
      if (m_hWnd != nullptr) {
        // Qt keeps one icon per window, so it is rebuilt from both slots: the large image of the
        // big icon and the small image of the small one.
        QIcon icon;
        if (m_hIconBig != nullptr) {
          icon.addFile(QString::fromUtf8(m_hIconBig->largeImage), QSize(32, 32));
        }
        if (m_hIconSmall != nullptr) {
          icon.addFile(QString::fromUtf8(m_hIconSmall->smallImage), QSize(16, 16));
        }
        m_hWnd->setWindowIcon(icon);
      }
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_ICONERASEBKGND: {
      auto* painter = reinterpret_cast<HDC>(wParam);
      if (painter == nullptr || !painter->isActive() || m_hWnd == nullptr) return 0;
      painter->fillRect(m_hWnd->rect(), m_hWnd->palette().window());
      return 1;
    }
    default:
      // Painting needs nothing more (Qt has drawn the background); a window without an icon
      // of its own has no drag cursor to offer.
      return 0;
  }
}

// Repeats the default handling for the message being handled, with its original parameters, so it
// makes sense only inside a handler.
LRESULT CWnd::Default() {
  return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::OnPaint() { Default(); }

void CWnd::DoDataExchange(CDataExchange*) {}

// TRUE copies from the controls to the members and checks, FALSE from the members to the controls.
// There is no rollback: values stored before a failure stay changed.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return dx.m_bFailed ? FALSE : TRUE;
}

void CWnd::LimitText(int nChars) {
  if (auto* edit = dynamic_cast<AfxEditWidget*>(m_hWnd)) edit->SetLimit(nChars);
}

// ---- Data exchange ----------------------------------------------------------------------------

CWnd* CDataExchange::PrepareCtrl(int nIDC) {
  // Remembered for Fail and DDV_MaxChars, which act on the last prepared control; so a DDV call
  // has to follow its control's DDX call.
  m_idLastControl = nIDC;
  return m_pDlgWnd != nullptr ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
}

// Failure is a flag and no exception: DoDataExchange runs on, and later DDX and DDV calls return
// at once when they see it.
void CDataExchange::Fail() {
  m_bFailed = true;
  if (m_pDlgWnd == nullptr) return;
  if (CWnd* control = m_pDlgWnd->GetDlgItem(m_idLastControl)) control->SetFocus();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  if (pDX == nullptr || pDX->m_bFailed) return;
  CWnd* control = pDX->PrepareCtrl(nIDC);
  if (control == nullptr) {
    pDX->Fail();
    return;
  }
  if (pDX->m_bSaveAndValidate) {
    control->GetWindowText(value);
  } else {
    control->SetWindowText(value);
  }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (pDX == nullptr || pDX->m_bFailed) return;
  if (pDX->m_bSaveAndValidate) {
    // Exactly nChars passes. The length is that of the 8-bit string, so one Chinese character
    // usually counts as 3 in UTF-8.
    if (value.GetLength() <= nChars) return;
    std::u8string prompt = u8"请输入不超过 ";
    for (char digit : std::to_string(nChars)) prompt.push_back(static_cast<char8_t>(digit));
    prompt += u8" 个字符。";
    const CString text = CString::FromUtf8(prompt);
    if (pDX->m_pDlgWnd != nullptr) pDX->m_pDlgWnd->MessageBox(text, nullptr, MB_ICONEXCLAMATION);
    pDX->Fail();
  } else if (pDX->m_pDlgWnd != nullptr) {
    if (CWnd* control = pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl))
      control->LimitText(nChars);
  }
}

// ---- Painting ---------------------------------------------------------------------------------

int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    default:
      return 0;
  }
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
  if (m_hDC == nullptr || !m_hDC->isActive() || hIcon == nullptr) return FALSE;
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  m_hDC->drawPixmap(x, y, AfxIconOf(hIcon).pixmap(QSize(cx, cy)));
  return TRUE;
}

// Qt lets a widget be painted only during its paint event, so a CPaintDC belongs in a WM_PAINT
// handler and has to be destroyed before the handler returns; its destructor frees the painter and
// so ends the painting.
CPaintDC::CPaintDC(CWnd* pWnd) {
  if (pWnd != nullptr && pWnd->m_hWnd != nullptr) {
    m_painter = std::make_unique<QPainter>(pWnd->m_hWnd);
    m_hDC = m_painter.get();
  }
}

CPaintDC::~CPaintDC() = default;

// ---- Resources --------------------------------------------------------------------------------

const AFX_DIALOG_TEMPLATE* AfxFindDialogTemplate(UINT nID) {
  for (const AFX_DIALOG_TEMPLATE& t : AfxGetResources().dialogs) {
    if (t.id == nID) return &t;
  }
  return nullptr;
}

HICON AfxLoadIcon(UINT nID) {
  for (const AFX_ICON_RESOURCE& icon : AfxGetResources().icons) {
    if (icon.id == nID) return &icon;
  }
  return nullptr;
}

QIcon AfxIconOf(HICON icon) {
  QIcon result;
  if (icon == nullptr) return result;
  result.addFile(QString::fromUtf8(icon->largeImage), QSize(32, 32));
  result.addFile(QString::fromUtf8(icon->smallImage), QSize(16, 16));
  return result;
}

// ---- Widgets ----------------------------------------------------------------------------------

AfxDialogWidget::AfxDialogWidget(CWnd* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_owner(owner) {}

// Qt's accept becomes the IDOK command, so the dialog's handler decides. EndDialog closes through
// done, which does not call accept, so there is no loop. After Detach the plain Qt behaviour is
// back.
void AfxDialogWidget::accept() {
  if (m_owner == nullptr) return QDialog::accept();
  m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void AfxDialogWidget::reject() {
  if (m_owner == nullptr) return QDialog::reject();
  m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void AfxDialogWidget::paintEvent(QPaintEvent* event) {
  if (m_owner == nullptr) return QDialog::paintEvent(event);
  m_owner->SendMessage(WM_PAINT, 0, 0);
}

void AfxDialogWidget::closeEvent(QCloseEvent* event) {
  if (m_owner == nullptr) return QDialog::closeEvent(event);
  // The close box asks; the dialog's handlers decide whether and how it ends.
  event->ignore();
  m_owner->SendMessage(WM_CLOSE, 0, 0);
}

void AfxDialogWidget::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Keypad Enter arrives with KeypadModifier, which is masked out so that it counts as plain
  // Enter. Enter with Shift or Ctrl stays with QDialog.
  if (m_owner == nullptr || !enter ||
      (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return QDialog::keyPressEvent(event);
  }
  // Enter presses the button that has the focus, or else gives the default command.
  if (auto* button = dynamic_cast<QPushButton*>(focusWidget())) {
    button->click();
  } else {
    m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  event->accept();
}

AfxEditWidget::AfxEditWidget(DWORD style, QWidget* parent)
    : QPlainTextEdit(parent), m_style(style) {
  setTabChangesFocus(true);
  setLineWrapMode((style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                : QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy((style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                       : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy((style & WS_HSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                         : Qt::ScrollBarAlwaysOff);
  if ((style & WS_BORDER) != 0) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
  setReadOnly((style & ES_READONLY) != 0);
  connect(this, &QPlainTextEdit::textChanged, this, [this] { OnTextChanged(); });
}

void AfxEditWidget::SetTextByProgram(const QString& text) {
  // setPlainText emits textChanged before it returns; the flag keeps OnTextChanged from holding
  // this text to the limit.
  m_settingText = true;
  setPlainText(text);
  m_settingText = false;
  m_accepted = text;
  m_acceptedCursor = 0;
}

void AfxEditWidget::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (m_style & ES_WANTRETURN) == 0) {
    if ((event->modifiers() & Qt::ControlModifier) != 0 && !isReadOnly()) {
      textCursor().insertText(QStringLiteral("\n"));
      event->accept();
    } else {
      event->ignore();  // the dialog's
    }
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// Compares with a limit in code-page bytes: with limit 10 and 9 bytes accepted, a two-byte
// character makes 11 and the edit is undone. A paste that is too long is refused whole, not cut.
void AfxEditWidget::OnTextChanged() {
  if (m_settingText) return;
  const QString text = toPlainText();
  if (m_limit > 0 && AfxFromQString(text).GetLength() > m_limit) {
    // Typed or pasted past the limit: the edit is refused.
    m_settingText = true;
    setPlainText(m_accepted);
    m_settingText = false;
    QTextCursor cursor = textCursor();
    // setPlainText puts the cursor at the start, so it is set back; the clamp keeps the position
    // inside the text.
    cursor.setPosition(std::min(m_acceptedCursor, static_cast<int>(m_accepted.size())));
    setTextCursor(cursor);
    QApplication::beep();
    return;
  }
  m_accepted = text;
  m_acceptedCursor = textCursor().position();
}

// ---- Units, flags and filters -----------------------------------------------------------------

int AfxMulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long num = static_cast<long long>(a) * b;
  long long den = c;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // Half the divisor is added to the magnitude before the truncating division: 10 / 4 gives (10 +
  // 2) / 4 = 3, and -10 / 4 gives -3.
  const long long q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
  return static_cast<int>(q);
}

AfxBaseUnits AfxDialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  AfxBaseUnits units;
  // letters / 26 is twice the average of the 52 letters; adding 1 and halving rounds it. A width
  // of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
  units.cx = std::max(1, (letters / 26 + 1) / 2);
  units.cy = std::max(1, metrics.height());
  return units;
}

// Width and height come from the mapped edges, so controls that touch in the template touch in
// pixels. With units.cx 7, x = 3 and cx = 3 map to edges 5 and 11, a width of 6; the width mapped
// alone would be 5 and leave a gap before a control at x = 6.
QRect AfxMapDialogRect(int x, int y, int cx, int cy, AfxBaseUnits units) {
  const int left = AfxMulDiv(x, units.cx, 4);
  const int top = AfxMulDiv(y, units.cy, 8);
  const int right = AfxMulDiv(x + cx, units.cx, 4);
  const int bottom = AfxMulDiv(y + cy, units.cy, 8);
  return QRect(left, top, right - left, bottom - top);
}

QFont AfxDialogFont(const AFX_DIALOG_TEMPLATE& tmpl) {
  QFont font(AfxFromUtf8(tmpl.typeFace));
  if (tmpl.pointSize > 0) font.setPointSize(tmpl.pointSize);
  return font;
}

Qt::WindowFlags AfxWindowFlags(DWORD style, DWORD exStyle) {
  Qt::WindowFlags flags = (exStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog;
  // WS_CAPTION is made of two bits, so the whole mask is compared; a border alone is not a
  // caption. Without a caption the system menu, minimize and maximize styles are ignored.
  if ((style & WS_CAPTION) != WS_CAPTION) return flags | Qt::FramelessWindowHint;
  // CustomizeWindowHint turns off Qt's default title bar buttons, so only those the styles ask for
  // are requested.
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if ((style & WS_SYSMENU) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if ((style & WS_MINIMIZEBOX) != 0) flags |= Qt::WindowMinimizeButtonHint;
  if ((style & WS_MAXIMIZEBOX) != 0) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// Reads description and pattern in pairs and stops at an empty description, which the closing bars
// produce. "Text (*.txt)|*.txt||" splits into four parts and gives the one filter "Text (*.txt)
// (*.txt)". An empty text gives an empty list.
QStringList AfxFileDialogFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    if (description.isEmpty()) break;
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString p = pattern.trimmed();
      if (p.isEmpty()) continue;
      // In Qt *.* matches only names with a dot, so it becomes *.
      patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
  }
  return filters;
}
