// What a GB 2312 result looks like in the edit box: Chinese under a GBK code page, that code
// page's reading of the same bytes elsewhere. The whole suite runs under UTF-8; a second run
// under a GBK locale (see CMakeLists.txt) runs the GBK cases.
#include <gtest/gtest.h>
#include <qrscan/qrscan.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <string>

#include "afx_qt.h"
#include "afxwin.h"
#include "modal_driver.h"
#include "res/resource.h"
#include "scan_dlg.h"

namespace {

const std::string kHanziPicture = std::string(QRSCAN_DIALOG_TEST_DATA) + "/hanzi.png";
const std::string kHanziBytes = "\xBD\xE2\xC2\xEB\xB3\xC9\xB9\xA6";  // 解码成功 in GB 2312

bool code_page_is(const char* name) { return AfxGetCodePage() == name; }

// Presses the dialog's button and chooses `path` in the file dialog; the message box, if one
// opens, is noted and closed.
QString load_picture(CScanDlg& dlg, const std::string& path, QString* message) {
  ModalDriver driver;
  driver.Expect([path](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    fd->selectNameFilter(fd->nameFilters().value(3));
    ChooseFile(fd, QString::fromStdString(path));
  });
  driver.Expect([message](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    *message = box->text() + QLatin1Char('|') + box->windowTitle();
    box->button(QMessageBox::Ok)->click();
  });
  auto* button = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_LOAD)->GetSafeHwnd());
  driver.Run([button] { button->click(); });
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join(", ").toStdString();
  return static_cast<QPlainTextEdit*>(dlg.GetDlgItem(IDC_EDIT_RESULT)->GetSafeHwnd())
      ->toPlainText();
}

bool library_decodes(const std::string& path) {
  unsigned char* out = nullptr;
  const int n = qr_decode_file(path.c_str(), &out);
  std::free(out);
  return n > 0;
}

TEST(CodePageDisplay, GbkShowsHanziAsChinese) {
  if (!code_page_is("GBK")) GTEST_SKIP() << "needs a GBK locale";
  // The dialog's own texts reach the screen through the code page unchanged.
  EXPECT_EQ(CString::FromUtf8(u8"讯息").Bytes(), "\xD1\xB6\xCF\xA2");
  CScanDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_QRSCAN_DIALOG));
  QString message;
  load_picture(dlg, std::string(QRSCAN_DIALOG_TEST_DATA) + "/hello.gif", &message);
  EXPECT_EQ(message, AfxFromUtf8(u8"解码失败|讯息"));

  if (!library_decodes(kHanziPicture)) GTEST_SKIP() << "decoder not joined yet";
  message.clear();
  EXPECT_EQ(load_picture(dlg, kHanziPicture, &message), AfxFromUtf8(u8"解码成功"));
  EXPECT_TRUE(message.isEmpty());
  EXPECT_EQ(dlg.m_strResult.Bytes(), kHanziBytes);
}

TEST(CodePageDisplay, Utf8ShowsTheSameBytesAsUtf8ReadsThem) {
  if (!code_page_is("UTF-8")) GTEST_SKIP() << "needs a UTF-8 code page";
  if (!library_decodes(kHanziPicture)) GTEST_SKIP() << "decoder not joined yet";
  CScanDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_QRSCAN_DIALOG));
  QString message;
  // C9 B9 happens to be a valid UTF-8 pair; every other byte is marked as not text.
  EXPECT_EQ(load_picture(dlg, kHanziPicture, &message),
            AfxFromUtf8(u8"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u0279\uFFFD"));
  EXPECT_TRUE(message.isEmpty());
  EXPECT_EQ(dlg.m_strResult.Bytes(), kHanziBytes);
}

}  // namespace
