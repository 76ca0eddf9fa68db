// The window layer's meeting points with Qt: text conversion, dialog units, window flags and
// file-dialog filters. Used inside the layer and by its tests, not by the dialog.
#ifndef QRSCAN_APP_AFXLAYER_AFX_QT_H
#define QRSCAN_APP_AFXLAYER_AFX_QT_H

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <Qt>
#include <memory>
#include <string>
#include <string_view>

#include "afxwin.h"

// Text in the given character set to Qt, and back.
QString AfxDecodeText(std::string_view bytes, const char* charset);
std::string AfxEncodeText(const QString& text, const char* charset);

// The same through the code page (AfxGetCodePage).
QString AfxToQString(const CString& text);
CString AfxFromQString(const QString& text);
QString AfxFromUtf8(const char8_t* text);

// Dialog base units: a horizontal dialog unit is a quarter of `cx`, a vertical one an eighth
// of `cy`. `cx` is the font's average width of the Latin letters, `cy` its height.
struct AfxBaseUnits {
  int cx = 0;
  int cy = 0;
};
AfxBaseUnits AfxDialogBaseUnits(const QFont& font);

// Rounds a * b / c to the nearest integer, halves away from zero; c must not be 0.
int AfxMulDiv(int a, int b, int c);

// A rectangle in dialog units (x, y, cx, cy) to pixels, each edge mapped on its own.
QRect AfxMapDialogRect(int x, int y, int cx, int cy, AfxBaseUnits units);

// The dialog font of a template: its face and point size.
QFont AfxDialogFont(const AFX_DIALOG_TEMPLATE& tmpl);

// The Qt window flags standing for a top-level window's styles.
Qt::WindowFlags AfxWindowFlags(DWORD style, DWORD exStyle);

// One name filter per description and pattern of a bar-separated filter text
// ("Text (*.txt)|*.txt|All (*.*)|*.*||"), each as "description (patterns)". The pattern "*.*"
// matches every file name, as it does in the platform's dialogs.
QStringList AfxFileDialogFilters(const QString& filter);

QIcon AfxIconOf(HICON icon);

// An event filter for the Qt application that gives F1 to `app` as the help command.
std::unique_ptr<QObject> AfxCreateHelpKeyFilter(CWinApp& app);

#endif  // QRSCAN_APP_AFXLAYER_AFX_QT_H
