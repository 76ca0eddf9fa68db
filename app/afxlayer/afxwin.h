// The window layer the dialog stands on: an application object, modal dialogs built from
// dialog templates, dialog data exchange, message maps, the open-file dialog, the message box,
// icons and an 8-bit string in the locale's character set. Written over Qt 6 Widgets; this
// header itself names no Qt type beyond two forward declarations, so the dialog's own code
// sees only the layer.
#ifndef QRSCAN_APP_AFXLAYER_AFXWIN_H
#define QRSCAN_APP_AFXLAYER_AFXWIN_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QPainter;

// ---- Basic types and constants --------------------------------------------------------------

using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCTSTR = const char*;
using LPTSTR = char*;

using HWND = QWidget*;
using HDC = QPainter*;
struct AFX_ICON_RESOURCE;
using HICON = const AFX_ICON_RESOURCE*;
using HCURSOR = HICON;

#define afx_msg

constexpr WORD LOWORD(WPARAM w) { return static_cast<WORD>(w & 0xFFFFu); }
constexpr WORD HIWORD(WPARAM w) { return static_cast<WORD>((w >> 16) & 0xFFFFu); }
constexpr WPARAM MAKEWPARAM(UINT low, UINT high) {
  return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr UINT ID_HELP = 0xE146;  // 57670

inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;

inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CN_COMMAND = 0;

inline constexpr int ICON_SMALL = 0;
inline constexpr int ICON_BIG = 1;

inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_OKCANCEL = 0x01;
inline constexpr UINT MB_YESNOCANCEL = 0x03;
inline constexpr UINT MB_YESNO = 0x04;
inline constexpr UINT MB_TYPEMASK = 0x0F;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

inline constexpr UINT HELP_CONTENTS = 0x0003;

// Window, dialog and control styles, as dialog templates carry them.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;  // on a top-level window
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;  // on a top-level window
inline constexpr DWORD DS_SETFONT = 0x00000040;
inline constexpr DWORD DS_MODALFRAME = 0x00000080;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
using LPRECT = RECT*;

struct CRect : RECT {
  CRect() = default;
  CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  operator LPRECT() { return this; }
};

// ---- Strings ----------------------------------------------------------------------------------

// The character set 8-bit strings are held in: the locale's (LC_CTYPE) character set, taken
// afresh on every call. The C locale, which only promises ASCII, is read as UTF-8 (a superset
// that leaves every ASCII text as it is).
std::string AfxGetCodePage();

// Converts bytes between two character sets. Bytes that are not valid in `from` become U+FFFD
// in a UTF-8 target and '?' in any other; characters `to` cannot hold become '?'.
std::string AfxConvertCharset(std::string_view bytes, const char* from, const char* to);

// An 8-bit string in the code page (AfxGetCodePage). It never converts on its own: text
// written in UTF-8 enters through FromUtf8, and the window layer converts on its way to and
// from the screen.
class CString {
 public:
  CString() = default;
  CString(const char* psz) : m_str(psz != nullptr ? psz : "") {}  // NOLINT: as the platform
  CString(const char* p, int n) : m_str(p != nullptr && n > 0 ? std::string(p, n) : "") {}

  static CString FromUtf8(std::u8string_view text);

  int GetLength() const { return static_cast<int>(m_str.size()); }
  BOOL IsEmpty() const { return m_str.empty() ? TRUE : FALSE; }
  void Empty() { m_str.clear(); }
  CString& operator=(const char* psz) {
    m_str = psz != nullptr ? psz : "";
    return *this;
  }
  operator LPCTSTR() const { return m_str.c_str(); }  // NOLINT: as the platform
  const std::string& Bytes() const { return m_str; }

  friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }

 private:
  std::string m_str;
};

// ---- Resources --------------------------------------------------------------------------------

enum class AfxControlClass { Edit, Button, Static };

struct AFX_DIALOG_ITEM {
  UINT id = 0;
  AfxControlClass control = AfxControlClass::Static;
  const char8_t* text = u8"";
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD style = 0;
  DWORD exStyle = 0;
};

struct AFX_DIALOG_TEMPLATE {
  UINT id = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD style = 0;
  DWORD exStyle = 0;
  const char8_t* caption = u8"";
  WORD pointSize = 0;
  const char8_t* typeFace = u8"";
  std::span<const AFX_DIALOG_ITEM> items;
};

// An icon group: a large (32 x 32) and a small (16 x 16) image, kept as Qt resources.
struct AFX_ICON_RESOURCE {
  UINT id = 0;
  const char* largeImage = "";  // Qt resource path
  const char* smallImage = "";
};

struct AFX_RESOURCES {
  std::span<const AFX_DIALOG_TEMPLATE> dialogs;
  std::span<const AFX_ICON_RESOURCE> icons;
};

// The application's resources; the application defines this once.
const AFX_RESOURCES& AfxGetResources();

const AFX_DIALOG_TEMPLATE* AfxFindDialogTemplate(UINT nID);
HICON AfxLoadIcon(UINT nID);

// ---- Message maps -----------------------------------------------------------------------------

class CCmdTarget;
class CWnd;
class CDC;
using AFX_PMSG = void (CCmdTarget::*)();
using AFX_PMSG_CURSOR = HCURSOR (CCmdTarget::*)();

enum class AfxSig { End, VoidVoid, CursorVoid };

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  AfxSig nSig;
  AFX_PMSG pfn;
  AFX_PMSG_CURSOR pfnCursor;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static constexpr AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                     \
  { 0, 0, 0, AfxSig::End, nullptr, nullptr }                                  \
  }                                                                           \
  ;                                                                           \
  static constexpr AFX_MSGMAP map{&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                                \
  }

#define ON_COMMAND(id, memberFxn)     \
  {WM_COMMAND,                        \
   CN_COMMAND,                        \
   static_cast<UINT>(id),             \
   AfxSig::VoidVoid,                  \
   static_cast<AFX_PMSG>(&memberFxn), \
   nullptr},
#define ON_BN_CLICKED(id, memberFxn)  \
  {WM_COMMAND,                        \
   BN_CLICKED,                        \
   static_cast<UINT>(id),             \
   AfxSig::VoidVoid,                  \
   static_cast<AFX_PMSG>(&memberFxn), \
   nullptr},
#define ON_WM_PAINT() \
  {WM_PAINT, 0, 0, AfxSig::VoidVoid, static_cast<AFX_PMSG>(&ThisClass::OnPaint), nullptr},
#define ON_WM_QUERYDRAGICON()      \
  {WM_QUERYDRAGICON,   0,       0, \
   AfxSig::CursorVoid, nullptr, static_cast<AFX_PMSG_CURSOR>(&ThisClass::OnQueryDragIcon)},

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Runs the handler of command nID (notification nCode) from this class's message map or a
  // base class's; TRUE when one ran.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
  LRESULT CallEntry(const AFX_MSGMAP_ENTRY& entry);
};

// ---- Windows ----------------------------------------------------------------------------------

class CDataExchange;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  int GetDlgCtrlID() const { return m_nID; }
  CWnd* GetDlgItem(int nID) const;

  void SetWindowText(LPCTSTR lpszString);
  void GetWindowText(CString& rString) const;
  int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT lpRect) const;
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  HICON GetIcon(BOOL bBigIcon) const;
  void Invalidate(BOOL bErase = TRUE);
  void SetFocus();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // The limit on the text a user can type into an edit control, in code-page bytes (0: none).
  void LimitText(int nChars);

  // Entry points for the Qt widgets that stand for this window.
  LRESULT AfxDispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
  }

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT Default();

  afx_msg void OnPaint();

  // The controls of a dialog, in template order; each wraps a child widget of m_hWnd.
  std::vector<std::unique_ptr<CWnd>> m_controls;
  int m_nID = 0;
  HICON m_hIconBig = nullptr;
  HICON m_hIconSmall = nullptr;

  friend class CDialog;

 private:
  struct CurrentMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  };
  CurrentMessage m_current{};
};

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  int m_idLastControl = 0;
  bool m_bFailed = false;

  CWnd* PrepareCtrl(int nIDC);
  // Marks the exchange as failed and puts the focus on the last control prepared; the
  // remaining exchanges are skipped.
  void Fail();
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// ---- Dialogs ----------------------------------------------------------------------------------

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Builds the window from the template and runs it modally; returns the code handed to
  // EndDialog, or -1 when the template is missing.
  virtual INT_PTR DoModal();
  // Builds the window from the template and shows it without a modal loop.
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  void EndDialog(int nResult);
  void DestroyWindow();

  virtual BOOL OnInitDialog();

 protected:
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  DECLARE_MESSAGE_MAP()

 private:
  BOOL CreateDlgWindow(CWnd* pParentWnd);

  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = -1;
};

class CFileDialog {
 public:
  CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
              DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
              CWnd* pParentWnd = nullptr);
  virtual ~CFileDialog() = default;

  virtual INT_PTR DoModal();
  CString GetPathName() const { return m_strPathName; }

  DWORD m_dwFlags;

 private:
  BOOL m_bOpenFileDialog;
  CString m_strDefExt;
  CString m_strFileName;
  CString m_strFilter;
  CWnd* m_pParentWnd;
  CString m_strPathName;
};

// ---- Painting ---------------------------------------------------------------------------------

class CDC {
 public:
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON hIcon);

 protected:
  HDC m_hDC = nullptr;
};

// Paints a window; valid while the window handles WM_PAINT.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

 private:
  std::unique_ptr<QPainter> m_painter;
};

int GetSystemMetrics(int nIndex);

// ---- The application --------------------------------------------------------------------------

class CWinApp : public CCmdTarget {
 public:
  CWinApp() = default;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual void WinHelp(DWORD dwData, UINT nCmd = HELP_CONTENTS);

  afx_msg void OnHelp();

  CWnd* m_pMainWnd = nullptr;

 protected:
  BOOL Enable3dControls();
};

// Accepted for the platform's sake: Qt widgets need no container set-up.
void AfxEnableControlContainer();

// Creates the one application object; the application defines this once.
std::unique_ptr<CWinApp> AfxCreateApplication();

// Runs an application: sets up Qt, runs InitInstance, and returns ExitInstance's code.
int AfxWinMain(CWinApp& app, int argc, char* argv[]);

#endif  // QRSCAN_APP_AFXLAYER_AFXWIN_H
