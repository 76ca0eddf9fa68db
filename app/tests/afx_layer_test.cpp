// The window layer: dialog units, styles, filters, message routing, modal endings and data
// exchange.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <ostream>
#include <string>

#include "afx_qt.h"
#include "afx_widgets.h"
#include "afxwin.h"
#include "modal_driver.h"
#include "res/resource.h"
#include "scan_app.h"
#include "scan_dlg.h"

namespace {

// ---- Dialog units -----------------------------------------------------------------------------

struct MulDivCase {
  int a, b, c, expected;
};

// Halves move away from zero on both sides: 17 * 6 / 4 = 25.5 gives 26, and a single negative
// operand in any position gives -26. A zero divisor must return -1 instead of dividing.
TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
  const MulDivCase cases[] = {
      {17, 6, 4, 26},   // 25.5
      {15, 12, 8, 23},  // 22.5
      {5, 7, 4, 9},     // 8.75
      {3, 7, 4, 5},     // 5.25
      {-17, 6, 4, -26}, {17, -6, 4, -26}, {17, 6, -4, -26},
      {0, 6, 4, 0},     {1, 1, 0, -1},  // no divisor
  };
  for (const MulDivCase& c : cases) {
    EXPECT_EQ(AfxMulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}

struct MapCase {
  int x, y, cx, cy;
  AfxBaseUnits units;
  QRect expected;
};

// The far edge is computed from x + cx and rounded before the left edge is subtracted. For the
// edit box, 17 * 6 / 4 = 25.5 becomes 26 and (17 + 202) * 6 / 4 = 328.5 becomes 329, so the width
// is 303. Vertical units are eighths: 15 * 12 / 8 = 22.5 becomes 23.
TEST(DialogUnits, EachEdgeIsMappedOnItsOwn) {
  const MapCase cases[] = {
      // The template's edit box and button with 6 x 12 base units.
      {17, 15, 202, 89, {6, 12}, QRect(26, 23, 303, 133)},  // right 328.5 -> 329, bottom 156
      {67, 114, 95, 20, {6, 12}, QRect(101, 171, 142, 30)},
      // With 7 x 14 base units the width follows the rounded edges (283.5 - 117.25), not
      // 95 * 7 / 4 = 166.25.
      {67, 114, 95, 20, {7, 14}, QRect(117, 200, 167, 35)},
      // The whole dialog.
      {0, 0, 234, 149, {6, 12}, QRect(0, 0, 351, 224)},
  };
  for (const MapCase& c : cases) {
    EXPECT_EQ(AfxMapDialogRect(c.x, c.y, c.cx, c.cy, c.units), c.expected)
        << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
  }
}

// Pixel sizes are set instead of point sizes so that the screen resolution does not change the
// result. The width is checked as a range because the font actually found may differ between
// machines.
TEST(DialogUnits, BaseUnitsFollowTheFont) {
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(12);
  QFont large = small;
  large.setPixelSize(24);
  const AfxBaseUnits a = AfxDialogBaseUnits(small);
  const AfxBaseUnits b = AfxDialogBaseUnits(large);
  const QFontMetrics metrics(small);
  EXPECT_EQ(a.cy, metrics.height());
  // The average of the Latin letters, not of the widest glyphs.
  EXPECT_GE(a.cx, 4);
  EXPECT_LE(a.cx, 9);
  // Doubling the font size must enlarge both units, which rules out fixed values.
  EXPECT_GT(b.cx, a.cx);
  EXPECT_GT(b.cy, a.cy);
}

// ---- Styles -----------------------------------------------------------------------------------

struct FlagsCase {
  const char* name;
  DWORD style;
  DWORD exStyle;
  Qt::WindowType type;
  Qt::WindowFlags present;
  Qt::WindowFlags absent;
};

TEST(WindowFlags, FollowTheTemplateStyles) {
  const Qt::WindowFlags minmax = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
  const FlagsCase cases[] = {
      {"the scan dialog", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
       WS_EX_APPWINDOW, Qt::Window,
       Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint, minmax},
      {"no task bar entry", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, Qt::Dialog,
       Qt::WindowTitleHint | Qt::WindowCloseButtonHint, minmax},
      {"no system menu", WS_POPUP | WS_CAPTION, WS_EX_APPWINDOW, Qt::Window, Qt::WindowTitleHint,
       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint},
      {"both boxes",
       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
       WS_EX_APPWINDOW,
       Qt::Window,
       minmax,
       {}},
      {"no caption", WS_POPUP, 0, Qt::Dialog, Qt::FramelessWindowHint, Qt::WindowTitleHint},
  };
  for (const FlagsCase& c : cases) {
    const Qt::WindowFlags flags = AfxWindowFlags(c.style, c.exStyle);
    // The type is compared under its mask because Qt::Dialog contains the Qt::Window bit; a plain
    // test for Qt::Window would also accept a dialog.
    EXPECT_EQ(flags & Qt::WindowType_Mask, c.type) << c.name;
    EXPECT_EQ(flags & c.present, c.present) << c.name;
    // Checks that none of the unwanted bits is set; an empty absent set passes trivially.
    EXPECT_EQ(flags & c.absent, Qt::WindowFlags{}) << c.name;
  }
}

// ---- File-dialog filters ----------------------------------------------------------------------

TEST(FileDialogFilters, SplitsDescriptionsAndPatterns) {
  // A filter text is a run of description and pattern pairs divided by bars. The expected Qt form
  // repeats the pattern in brackets, with semicolons turned into spaces and *.* into *. A
  // description without a pattern yields no entry, and an empty pair ends the list, so "Ignored"
  // is dropped.
  struct Case {
    const char8_t* filter;
    QStringList expected;
  };
  const Case cases[] = {
      {u8"位图文件(*.bmp)|*.bmp|位图文件(*.png)|*.png|位图文件(*.jpg)|*.jpg|所有文件(*.*)|*.*|",
       {AfxFromUtf8(u8"位图文件(*.bmp) (*.bmp)"), AfxFromUtf8(u8"位图文件(*.png) (*.png)"),
        AfxFromUtf8(u8"位图文件(*.jpg) (*.jpg)"), AfxFromUtf8(u8"所有文件(*.*) (*)")}},
      // Several patterns, the double bar that ends older filter texts, a missing last bar.
      {u8"Pictures|*.png;*.jpg||Ignored|*.x|", {QStringLiteral("Pictures (*.png *.jpg)")}},
      {u8"Text|*.txt", {QStringLiteral("Text (*.txt)")}},
      {u8"Lonely description", {}},
      {u8"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AfxFileDialogFilters(AfxFromUtf8(c.filter)), c.expected)
        << AfxFromUtf8(c.filter).toStdString();
  }
}

// ---- Message routing and modal endings --------------------------------------------------------

void send_key(QWidget* target, int key) {
  // sendEvent delivers the key before it returns and does not take ownership, so the event can
  // live on the stack.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

// Replaces only the last step of the help path. The command is still looked up in the message map
// of CScanApp and runs CWinApp::OnHelp, which must reach this override through the virtual
// WinHelp.
class HelpCountingApp : public CScanApp {
 public:
  void WinHelp(DWORD, UINT nCmd) override {
    ++calls;
    command = nCmd;
  }
  int calls = 0;
  UINT command = 0;
};

TEST(MessageMaps, HelpCommandReachesTheApplicationsHelpHandler) {
  HelpCountingApp app;
  EXPECT_TRUE(app.OnCmdMsg(ID_HELP, CN_COMMAND));
  EXPECT_EQ(app.calls, 1);
  EXPECT_EQ(app.command, HELP_CONTENTS);
  // A neighbouring identifier and a different notification code must both miss, and the unchanged
  // count below shows that no handler ran.
  EXPECT_FALSE(app.OnCmdMsg(ID_HELP + 1, CN_COMMAND));
  EXPECT_FALSE(app.OnCmdMsg(ID_HELP, 1));  // another notification code
  EXPECT_EQ(app.calls, 1);
}

TEST(MessageMaps, F1InAnyWindowGivesTheHelpCommand) {
  HelpCountingApp app;
  const std::unique_ptr<QObject> filter = AfxCreateHelpKeyFilter(app);
  // The filter sits on the application object, so it sees keys sent to any widget, here the edit
  // box inside the dialog.
  qApp->installEventFilter(filter.get());
  CScanDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_QRSCAN_DIALOG));
  send_key(dlg.GetDlgItem(IDC_EDIT_RESULT)->GetSafeHwnd(), Qt::Key_F1);
  // F2 is the counter-example: the count of 1 below holds only if this key is ignored.
  send_key(dlg.GetDlgItem(IDC_EDIT_RESULT)->GetSafeHwnd(), Qt::Key_F2);
  // Taken off before the local application object and the filter go away, so later tests run
  // without it.
  qApp->removeEventFilter(filter.get());
  EXPECT_EQ(app.calls, 1);
  EXPECT_EQ(app.command, HELP_CONTENTS);
}

TEST(MessageMaps, UnknownCommandsAndMessagesFallThrough) {
  CScanDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_QRSCAN_DIALOG));
  EXPECT_FALSE(dlg.OnCmdMsg(4242, BN_CLICKED));
  EXPECT_FALSE(dlg.OnCmdMsg(IDC_BUTTON_LOAD, 5));  // not a click
  // A message that no map entry or default handles gives 0.
  EXPECT_EQ(dlg.SendMessage(0x7FFF, 0, 0), 0);
}

enum class Ending { CloseBox, Escape, Enter, EnterOnButton };

struct EndingCase {
  const char* name;
  Ending ending;
  INT_PTR expected;
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class ModalEnding : public testing::TestWithParam<EndingCase> {};

// The handler given to the driver acts on the dialog while DoModal is still blocking, so it must
// bring about the ending itself or the call would not return. The result then shows which command
// ended the dialog: IDOK for Enter in the edit box, IDCANCEL for the other cases.
TEST_P(ModalEnding, EndsTheDialogWithItsCommand) {
  const EndingCase& c = GetParam();
  CScanDlg dlg;
  ModalDriver driver;
  bool buttonClicked = false;
  driver.Expect([&](QWidget* w) {
    EXPECT_EQ(w, dlg.GetSafeHwnd());
    QWidget* edit = dlg.GetDlgItem(IDC_EDIT_RESULT)->GetSafeHwnd();
    auto* button = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_LOAD)->GetSafeHwnd());
    switch (c.ending) {
      case Ending::CloseBox:
        w->close();
        break;
      case Ending::Escape:
        send_key(edit, Qt::Key_Escape);
        break;
      case Ending::Enter:
        // The edit box leaves Enter to the dialog: the default OK command.
        send_key(edit, Qt::Key_Return);
        break;
      case Ending::EnterOnButton: {
        // Enter on the focused button presses it; the file dialog that opens is cancelled,
        // then the close box ends the dialog.
        QObject::connect(button, &QPushButton::clicked, [&] { buttonClicked = true; });
        // Queued so that this handler returns before the key is handled. The key opens the file
        // dialog, whose modal loop would otherwise run nested inside the handler.
        QMetaObject::invokeMethod(
            button,
            [button] {
              QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
              button->setFocus();
              // The key goes to the window and not to the button, so the dialog itself has to pass
              // Enter on to the focused button.
              QApplication::sendEvent(button->window(), &press);
            },
            Qt::QueuedConnection);
        break;
      }
    }
  });
  if (c.ending == Ending::EnterOnButton) {
    // Serves the second modal window, the file dialog. Rejecting it makes OnLoadImage return
    // early, without decoding or showing a message.
    driver.Expect([&](QWidget* w) {
      EXPECT_NE(qobject_cast<QFileDialog*>(w), nullptr);
      static_cast<QDialog*>(w)->reject();
      QWidget* main = dlg.GetSafeHwnd();
      // The close is deferred to the event loop so that the file dialog can unwind first. Naming
      // the main window as context drops the call if that window is destroyed before then.
      QTimer::singleShot(0, main, [main] { main->close(); });
    });
  }
  driver.Run([&] { EXPECT_EQ(dlg.DoModal(), c.expected); });
  // Nothing pending means that the expected windows really appeared; without this a dialog that
  // ended too early could pass.
  EXPECT_EQ(driver.Pending(), 0);
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join(", ").toStdString();
  // The window is gone once DoModal returns, though the CScanDlg object still exists.
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
  if (c.ending == Ending::EnterOnButton) {
    EXPECT_TRUE(buttonClicked);
  }
}

// The last argument names the test instances, and GoogleTest accepts only letters, digits and
// underscores there, which is why the case names use underscores.
INSTANTIATE_TEST_SUITE_P(
    Endings, ModalEnding,
    testing::Values(EndingCase{"close_box", Ending::CloseBox, IDCANCEL},
                    EndingCase{"escape", Ending::Escape, IDCANCEL},
                    EndingCase{"enter", Ending::Enter, IDOK},
                    EndingCase{"enter_on_button", Ending::EnterOnButton, IDCANCEL}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(ModalDialog, InitInstanceRunsTheDialogAsMainWindowAndEnds) {
  CScanApp app;
  ModalDriver driver;
  driver.Expect([&](QWidget* w) {
    // InitInstance must set m_pMainWnd before it enters DoModal, so it is checked from inside the
    // modal loop; afterwards it is null again.
    ASSERT_NE(app.m_pMainWnd, nullptr);
    EXPECT_EQ(app.m_pMainWnd->GetSafeHwnd(), w);
    EXPECT_EQ(w->windowTitle(), AfxFromUtf8(u8"KorvelQR解码演示程序"));
    w->close();
  });
  // Starts as TRUE so that the FALSE expected below can only come from InitInstance.
  BOOL result = TRUE;
  driver.Run([&] { result = app.InitInstance(); });
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(driver.Pending(), 0);
  EXPECT_TRUE(driver.Unexpected().isEmpty());
}

// ---- Data exchange ----------------------------------------------------------------------------

TEST(DataExchange, LimitsTypingTo200Bytes) {
  CScanDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_QRSCAN_DIALOG));
  auto* edit = dynamic_cast<AfxEditWidget*>(dlg.GetDlgItem(IDC_EDIT_RESULT)->GetSafeHwnd());
  ASSERT_NE(edit, nullptr);
  // The test has not called UpdateData yet, so creating the dialog must already have applied the
  // 200 that DoDataExchange gives to DDV_MaxChars.
  EXPECT_EQ(edit->Limit(), 200);

  dlg.m_strResult = std::string(199, 'a').c_str();
  dlg.UpdateData(FALSE);
  // insertPlainText works at the cursor, so it is moved behind the existing text first.
  edit->moveCursor(QTextCursor::End);
  edit->insertPlainText(QStringLiteral("b"));  // 200 bytes: taken
  EXPECT_EQ(edit->toPlainText().size(), 200);
  edit->insertPlainText(QStringLiteral("c"));  // 201: refused
  EXPECT_EQ(edit->toPlainText(), QString(199, QLatin1Char('a')) + QLatin1Char('b'));
  // In the code page a Chinese character takes more than one byte.
  dlg.m_strResult = std::string(198, 'a').c_str();
  dlg.UpdateData(FALSE);
  edit->moveCursor(QTextCursor::End);
  // In UTF-8 this character takes 3 bytes, so 198 + 3 = 201 exceeds the limit and the whole
  // character is refused, not cut. The case needs a code page with at least three bytes for it, as
  // two would fit exactly.
  edit->insertPlainText(AfxFromUtf8(u8"讯"));
  EXPECT_EQ(edit->toPlainText(), QString(198, QLatin1Char('a')));

  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.m_strResult.Bytes(), std::string(198, 'a'));
}

TEST(DataExchange, TooLongTextFailsValidationWithAMessage) {
  CScanDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_QRSCAN_DIALOG));
  // Text the program put there is not limited; validation catches it.
  dlg.m_strResult = std::string(201, 'x').c_str();
  ASSERT_TRUE(dlg.UpdateData(FALSE));
  // Overwrites the member so that a length of 201 at the end proves the text came back from the
  // edit box.
  dlg.m_strResult = "changed";
  ModalDriver driver;
  QString message;
  driver.Expect([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    message = box->text();
    // The message box blocks UpdateData, so it has to be dismissed here before the call can
    // return.
    box->button(QMessageBox::Ok)->click();
  });
  BOOL ok = TRUE;
  driver.Run([&] { ok = dlg.UpdateData(TRUE); });
  EXPECT_EQ(ok, FALSE);
  // The 200 in the message is the limit passed to DDV_MaxChars, so changing kResultCapacity
  // changes this text too.
  EXPECT_EQ(message, AfxFromUtf8(u8"请输入不超过 200 个字符。"));
  EXPECT_EQ(driver.Pending(), 0);
  // The value was read before it failed validation.
  EXPECT_EQ(dlg.m_strResult.GetLength(), 201);
}

}  // namespace
