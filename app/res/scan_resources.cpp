// The application's resources: dialog template 102 in dialog units and icon group 128.
#include "../afxlayer/afxwin.h"
#include "resource.h"

namespace {

// Describes the dialog and its icons as compile-time tables, which AfxGetResources hands to the
// window layer by reference. The template refers to its items through a span, which owns nothing,
// so the arrays must stay at namespace scope to outlive their users.
constexpr AFX_DIALOG_ITEM kScanDialogItems[] = {
    {IDC_EDIT_RESULT, AfxControlClass::Edit, u8"", 17, 15, 202, 89,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL, 0},
    {IDC_BUTTON_LOAD, AfxControlClass::Button, u8"载入QR条码图片", 67, 114, 95, 20,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
};

constexpr AFX_DIALOG_TEMPLATE kDialogs[] = {
    {IDD_QRSCAN_DIALOG, 0, 0, 234, 149,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, WS_EX_APPWINDOW,
     u8"KorvelQR解码演示程序", 9, u8"宋体", kScanDialogItems},
};

constexpr AFX_ICON_RESOURCE kIcons[] = {
    {IDR_MAINFRAME, ":/qrscan/res/icon32.png", ":/qrscan/res/icon16.png"},
};

// Must follow both arrays, since its spans take their addresses and lengths.
constexpr AFX_RESOURCES kResources{kDialogs, kIcons};

}  // namespace

const AFX_RESOURCES& AfxGetResources() { return kResources; }
