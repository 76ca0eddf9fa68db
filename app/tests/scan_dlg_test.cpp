// The main dialog: its template, its icon and the button that decodes a picture.
#include "scan_dlg.h"

#include <gtest/gtest.h>
#include <qrscan/qrscan.h>

#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>
#include <cstdlib>
#include <string>

#include "afx_qt.h"
#include "afxwin.h"
#include "modal_driver.h"
#include "res/resource.h"

namespace {

const std::string kData = QRSCAN_DIALOG_TEST_DATA;

std::string data_path(const char* name) { return kData + "/" + name; }

// True when the library decodes the picture at all; the tests that need a decoded text skip
// until it does.
bool library_decodes(const std::string& path) {
  // Starts null, so the free below does nothing when the call sets no buffer.
  unsigned char* out = nullptr;
  const int n = qr_decode_file(path.c_str(), &out);
  std::free(out);
  return n > 0;
}

// An unreadable file gives an empty string; the caller has to check the size.
std::string read_file(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// What the file dialog step noted, copied while the dialog was open because the checks run after
// it has closed. The default modes differ from the ones the tests expect, so an unfilled record
// cannot pass.
struct FileDialogSeen {
  QStringList nameFilters;
  QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
  bool descriptionsOnly = false;
  bool opened = false;
};

struct MessageBoxSeen {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* parent = nullptr;
  bool opened = false;
};

// Each test gets a freshly created dialog. It first queues one step per window it expects, in
// opening order, then clicks the button through the driver, and last compares the two records, the
// edit control and m_strResult.
class ScanDialog : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use the controls
  // without checking the creation again.
  void SetUp() override { ASSERT_TRUE(dlg.Create(IDD_QRSCAN_DIALOG)); }

  // The cast is unchecked: it relies on the template creating this control as a QPlainTextEdit.
  QPlainTextEdit* Edit() {
    return static_cast<QPlainTextEdit*>(dlg.GetDlgItem(IDC_EDIT_RESULT)->GetSafeHwnd());
  }
  QPushButton* Button() {
    return static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_LOAD)->GetSafeHwnd());
  }

  // Puts the text into the member and from there into the control, so a test can tell afterwards
  // that neither was touched. The ASSERT leaves this helper alone, not the calling test.
  void SetPreviousText(const char* text) {
    dlg.m_strResult = text;
    ASSERT_TRUE(dlg.UpdateData(FALSE));
  }

  // The file dialog the button opens: noted, then `path` chosen through filter `filter`, or
  // cancelled when path is empty.
  void ExpectFileDialog(const std::string& path, int filter = 0) {
    // path and filter are captured by value, since the step runs after this function has returned.
    driver.Expect([this, path, filter](QWidget* w) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      // Returning here leaves the window open; the driver closes it once it counts as stuck and
      // lists it as unexpected.
      if (fd == nullptr) {
        ADD_FAILURE() << "not a file dialog: " << w->metaObject()->className();
        return;
      }
      fileDialog.opened = true;
      fileDialog.nameFilters = fd->nameFilters();
      fileDialog.fileMode = fd->fileMode();
      fileDialog.acceptMode = fd->acceptMode();
      fileDialog.descriptionsOnly = fd->testOption(QFileDialog::HideNameFilterDetails);
      if (path.empty()) {
        fd->reject();
        return;
      }
      // Set before ChooseFile, which ends the dialog. The index follows the filter order: 0 bmp, 1
      // png, 2 jpg, 3 all files. An index out of range gives an empty string from value().
      fd->selectNameFilter(fd->nameFilters().value(filter));
      ChooseFile(fd, QString::fromStdString(path));
    });
  }

  void ExpectMessageBox() {
    driver.Expect([this](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) {
        ADD_FAILURE() << "not a message box: " << w->metaObject()->className();
        return;
      }
      messageBox.opened = true;
      messageBox.text = box->text();
      messageBox.caption = box->windowTitle();
      messageBox.icon = box->icon();
      messageBox.buttons = box->standardButtons();
      messageBox.parent = box->parentWidget();
      // Ends the box's modal loop, so the button's handler can go on; everything noted above has
      // to be read before this.
      box->button(QMessageBox::Ok)->click();
    });
  }

  // The click returns once the handler and the windows it opened are done. A step left over then
  // means a window that did not open; an entry in Unexpected() means one too many, or one left
  // open.
  void PressLoadButton() {
    driver.Run([this] { Button()->click(); });
    EXPECT_EQ(driver.Pending(), 0) << "an expected window did not open";
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join(", ").toStdString();
  }

  CScanDlg dlg;
  ModalDriver driver;
  FileDialogSeen fileDialog;
  MessageBoxSeen messageBox;
};

TEST_F(ScanDialog, ControlsCarryTheTemplatesTextsPositionsAndSizes) {
  QWidget* window = dlg.GetSafeHwnd();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), AfxFromUtf8(u8"KorvelQR解码演示程序"));
  EXPECT_EQ(window->font().family(), AfxFromUtf8(u8"宋体"));
  EXPECT_EQ(window->font().pointSize(), 9);
  EXPECT_EQ(Button()->text(), AfxFromUtf8(u8"载入QR条码图片"));
  EXPECT_TRUE(Edit()->toPlainText().isEmpty());
  EXPECT_TRUE(dlg.m_strResult.IsEmpty());

  // Dialog units measured from the dialog font: a quarter of the average Latin letter width,
  // an eighth of the height.
  const QFontMetrics metrics(window->font());
  // The 52 letters divided by 26 give twice the average width, and adding 1 before halving rounds
  // it, all in integers: 340 pixels give 13, then 7, for an average of about 6.5.
  const double cx = std::floor((metrics.horizontalAdvance(QStringLiteral(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                    26 +
                                1) /
                               2);
  const double cy = metrics.height();
  // A base near zero would collapse the expected rectangles and make the geometry checks below
  // meaningless.
  ASSERT_GE(cx, 3);
  ASSERT_GE(cy, 8);
  auto px = [](double units, double base, double per) {
    return static_cast<int>(std::floor(units * base / per + 0.5));
  };
  // Converts the edges, not the width and height, so rounding can differ by a pixel. With cx 7, x
  // 17 and w 202 the edges are 30 and 383, a width of 353, while 202 units alone would round to
  // 354. The -1 is there because QRect takes its bottom right corner as inclusive.
  auto rect = [&](int x, int y, int w, int h) {
    return QRect(QPoint(px(x, cx, 4), px(y, cy, 8)),
                 QPoint(px(x + w, cx, 4) - 1, px(y + h, cy, 8) - 1));
  };
  EXPECT_EQ(window->size(), rect(0, 0, 234, 149).size());
  EXPECT_EQ(Edit()->geometry(), rect(17, 15, 202, 89));
  EXPECT_EQ(Button()->geometry(), rect(67, 114, 95, 20));

  // Modal frame without a thick frame: the size is fixed.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  // Qt::Dialog contains the Qt::Window bit, so the whole type is compared; testing the bit alone
  // would accept both.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);  // on the task bar
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

  // Multi-line with a border, wrapped, no scroll bars; both controls take the keyboard focus.
  EXPECT_EQ(Edit()->frameShape(), QFrame::Box);
  EXPECT_EQ(Edit()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(Edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(Edit()->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(Button()->focusPolicy(), Qt::StrongFocus);
  // isVisibleTo asks whether the control would show if the window did, so the window need not be
  // on screen.
  EXPECT_TRUE(Edit()->isVisibleTo(window));
  EXPECT_TRUE(Button()->isVisibleTo(window));
}

TEST_F(ScanDialog, Icon128IsTheLargeAndSmallIconAndTheDragIcon) {
  const HICON icon = AfxLoadIcon(IDR_MAINFRAME);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(dlg.GetIcon(TRUE), icon);
  EXPECT_EQ(dlg.GetIcon(FALSE), icon);
  const QList<QSize> sizes = dlg.GetSafeHwnd()->windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  // A picture that fails to load is a null QImage of size 0 x 0, so this also checks that the path
  // can be read.
  EXPECT_EQ(QImage(QString::fromUtf8(icon->largeImage)).size(), QSize(32, 32));
  EXPECT_EQ(QImage(QString::fromUtf8(icon->smallImage)).size(), QSize(16, 16));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(dlg.SendMessage(WM_QUERYDRAGICON)), icon);
}

TEST_F(ScanDialog, MinimisedItPaintsTheIconCentred) {
  QWidget* window = dlg.GetSafeHwnd();
  // Converted to the format render() uses, so the pixels can be compared as plain values.
  const QImage icon = AfxIconOf(AfxLoadIcon(IDR_MAINFRAME))
                          .pixmap(QSize(32, 32))
                          .toImage()
                          .convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  // Magenta marks what the window did not paint. Without DrawChildren the controls are left out
  // and cannot cover the icon.
  auto render = [window] {
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
  };
  // The +1 rounds an odd remainder up: a width of 235 leaves 203, and the icon starts at 102.
  const int x = (window->width() - 32 + 1) / 2;
  const int y = (window->height() - 32 + 1) / 2;
  auto opaque_pixels_matching = [&](const QImage& image) {
    int matching = 0, opaque = 0;
    for (int j = 0; j < 32; ++j) {
      for (int i = 0; i < 32; ++i) {
        const QRgb want = icon.pixel(i, j);
        // Partly transparent pixels blend with the background, so their painted colour is not the
        // icon's own.
        if (qAlpha(want) != 255) continue;
        ++opaque;
        if (image.pixel(x + i, y + j) == want) ++matching;
      }
    }
    return std::pair{matching, opaque};
  };

  window->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(dlg.IsIconic());
  const QImage minimised = render();
  const auto [matching, opaque] = opaque_pixels_matching(minimised);
  // Keeps the next check from passing on an icon with hardly any opaque pixels, where 0 of 0 would
  // match.
  ASSERT_GT(opaque, 100);
  EXPECT_EQ(matching, opaque);
  // The background was erased, not left as it was.
  EXPECT_NE(minimised.pixel(1, 1), QColor(Qt::magenta).rgb());

  window->setWindowState(Qt::WindowNoState);
  ASSERT_FALSE(dlg.IsIconic());
  // Background pixels may equal the icon's by chance, so the restored window has to stay under
  // half, not at zero.
  EXPECT_LT(opaque_pixels_matching(render()).first, opaque / 2);
}

TEST_F(ScanDialog, CancelledFileDialogChangesNothing) {
  SetPreviousText("previous text");
  ExpectFileDialog("");
  PressLoadButton();
  EXPECT_TRUE(fileDialog.opened);
  EXPECT_FALSE(messageBox.opened);
  // The control and the member are checked separately, since one could change without the other.
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral("previous text"));
  EXPECT_EQ(dlg.m_strResult, "previous text");
}

TEST_F(ScanDialog, FileDialogOffersTheFourFiltersForExistingFiles) {
  ExpectFileDialog("");
  PressLoadButton();
  ASSERT_TRUE(fileDialog.opened);
  // The order matters too: the other tests pick their filter by its index in this list.
  const QStringList expected = {
      AfxFromUtf8(u8"位图文件(*.bmp) (*.bmp)"), AfxFromUtf8(u8"位图文件(*.png) (*.png)"),
      AfxFromUtf8(u8"位图文件(*.jpg) (*.jpg)"), AfxFromUtf8(u8"所有文件(*.*) (*)")};
  EXPECT_EQ(fileDialog.nameFilters, expected);
  EXPECT_EQ(fileDialog.fileMode, QFileDialog::ExistingFile);
  EXPECT_EQ(fileDialog.acceptMode, QFileDialog::AcceptOpen);
  // The list shows the descriptions as the filter text gives them.
  EXPECT_TRUE(fileDialog.descriptionsOnly);
}

TEST_F(ScanDialog, UnsupportedExtensionShowsTheFailureMessageAndKeepsTheText) {
  SetPreviousText("previous text");
  // A readable picture, but under a name the decoder refuses.
  ExpectFileDialog(data_path("hello.gif"), 3);
  // Steps meet windows by order alone, so this one has to be queued after the file dialog's.
  ExpectMessageBox();
  PressLoadButton();
  ASSERT_TRUE(messageBox.opened);
  EXPECT_EQ(messageBox.text, AfxFromUtf8(u8"解码失败"));
  EXPECT_EQ(messageBox.caption, AfxFromUtf8(u8"讯息"));
  EXPECT_EQ(messageBox.icon, QMessageBox::Warning);
  EXPECT_EQ(messageBox.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(messageBox.parent, dlg.GetSafeHwnd());
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral("previous text"));
  EXPECT_EQ(dlg.m_strResult, "previous text");
}

TEST_F(ScanDialog, DecodablePictureShowsItsText) {
  const std::string picture = data_path("hello.png");
  if (!library_decodes(picture)) GTEST_SKIP() << "decoder not joined yet";
  SetPreviousText("previous text");
  ExpectFileDialog(picture, 1);
  PressLoadButton();
  EXPECT_FALSE(messageBox.opened);
  // UTF-8 byte-mode text under a UTF-8 code page.
  EXPECT_EQ(Edit()->toPlainText(), AfxFromUtf8(u8"Hello from qrscan: 你好，世界"));
  // The member holds the UTF-8 bytes themselves; the cast is needed where u8 literals are char8_t.
  EXPECT_EQ(dlg.m_strResult.Bytes(),
            std::string(reinterpret_cast<const char*>(u8"Hello from qrscan: 你好，世界")));
}

TEST_F(ScanDialog, LongSymbolShowsItsFirst199Bytes) {
  const std::string picture = data_path("long250.png");
  if (!library_decodes(picture)) GTEST_SKIP() << "decoder not joined yet";
  const std::string text = read_file(data_path("long250.txt"));
  // A missing text file reads as empty and stops the test here, before the comparison. Of the 250
  // bytes, the last 51 must be dropped.
  ASSERT_EQ(text.size(), 250u);
  ExpectFileDialog(picture, 1);
  PressLoadButton();
  EXPECT_FALSE(messageBox.opened);
  EXPECT_EQ(dlg.m_strResult.Bytes(), text.substr(0, 199));
  EXPECT_EQ(Edit()->toPlainText(), QString::fromStdString(text.substr(0, 199)));
}

TEST_F(ScanDialog, FailureAfterASuccessKeepsTheDecodedText) {
  const std::string picture = data_path("hello.png");
  if (!library_decodes(picture)) GTEST_SKIP() << "decoder not joined yet";
  ExpectFileDialog(picture, 1);
  // A text file is no picture, so the second load fails; the all files filter lets it be chosen.
  ExpectFileDialog(data_path("long250.txt"), 3);
  ExpectMessageBox();
  // Both clicks share one Run because PressLoadButton expects an empty queue after a single click,
  // and the second click's two steps would still be waiting.
  driver.Run([this] {
    Button()->click();
    Button()->click();
  });
  EXPECT_EQ(driver.Pending(), 0);
  EXPECT_TRUE(messageBox.opened);
  EXPECT_EQ(Edit()->toPlainText(), AfxFromUtf8(u8"Hello from qrscan: 你好，世界"));
}

}  // namespace
