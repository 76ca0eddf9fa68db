// The Qt widgets that stand for the layer's windows: each hands its events to the CWnd that owns
// it as the platform's messages.
#ifndef QRSCAN_APP_AFXLAYER_AFX_WIDGETS_H
#define QRSCAN_APP_AFXLAYER_AFX_WIDGETS_H

#include <QDialog>
#include <QPlainTextEdit>
#include <QString>

#include "afxwin.h"

class AfxDialogWidget : public QDialog {
 public:
  AfxDialogWidget(CWnd* owner, QWidget* parent, Qt::WindowFlags flags);
  // The owner is going away: events no longer reach it.
  void Detach() { m_owner = nullptr; }

  void accept() override;
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CWnd* m_owner;
};

// A multi-line edit control. Without ES_WANTRETURN the Enter key belongs to the dialog (its
// default command), and Ctrl+Enter starts a new line. Typing is held to the text limit,
// counted in code-page bytes; text set by the program is not limited.
class AfxEditWidget : public QPlainTextEdit {
 public:
  AfxEditWidget(DWORD style, QWidget* parent);

  void SetLimit(int bytes) { m_limit = bytes; }
  int Limit() const { return m_limit; }
  void SetTextByProgram(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnTextChanged();

  DWORD m_style;
  int m_limit = 0;
  bool m_settingText = false;
  QString m_accepted;
  int m_acceptedCursor = 0;
};

#endif  // QRSCAN_APP_AFXLAYER_AFX_WIDGETS_H
