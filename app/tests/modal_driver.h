// Operates the modal windows that open while a test runs code that waits in a modal loop.
#ifndef QRSCAN_APP_TESTS_MODAL_DRIVER_H
#define QRSCAN_APP_TESTS_MODAL_DRIVER_H

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

class QFileDialog;

// Chooses `path` in an open file dialog as a user does: types it into the file name field and
// presses the accept button, which checks the file exists. QFileDialog::selectFile leaves the
// field alone while it has the keyboard focus, and whether it has it yet depends on when the
// window was activated, so it is not used here.
void ChooseFile(QFileDialog* dialog, const QString& path);

class ModalDriver {
 public:
  using Step = std::function<void(QWidget*)>;

  // The next modal window to open goes to `step`, which must end or close it. A step must not
  // wait in a modal loop itself (polling would stop): it queues such actions instead.
  void Expect(Step step) { m_steps.push_back(std::move(step)); }

  // Runs `action`; meanwhile each modal window that opens goes to the next step. A window no
  // step expects, or one a step leaves open, is closed and recorded in Unexpected().
  void Run(const std::function<void()>& action);

  int Pending() const { return static_cast<int>(m_steps.size()); }
  const QStringList& Unexpected() const { return m_unexpected; }

 private:
  void Poll();

  std::deque<Step> m_steps;
  std::vector<QPointer<QWidget>> m_seen;
  QStringList m_unexpected;
  QPointer<QWidget> m_current;
  int m_pollsOnCurrent = 0;
};

#endif  // QRSCAN_APP_TESTS_MODAL_DRIVER_H
