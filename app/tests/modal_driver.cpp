/*
 * Operates modal windows from a timer, whose timeouts still arrive inside the nested event loop of
 * a blocking action. Each poll looks at the active modal widget: one not met before is remembered
 * and handed to the front step of the queue, while the latest one handled is timed until it counts
 * as stuck.
 */
#include "modal_driver.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

namespace {

// Polls every 5 ms; a window still open after this many polls is stuck.
constexpr int kStuckPolls = 2000;

QString describe(QWidget* w) {
  return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") +
         w->windowTitle() + QLatin1Char('"');
}

void force_close(QWidget* w) {
  if (auto* dialog = qobject_cast<QDialog*>(w)) {
    dialog->done(QDialog::Rejected);
  } else {
    w->close();
  }
}

}  // namespace

void ChooseFile(QFileDialog* dialog, const QString& path) {
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (name != nullptr) {
    name->setText(path);
  } else {
    dialog->selectFile(path);
  }
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is virtual: its checks run
}

void ModalDriver::Run(const std::function<void()>& action) {
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
  timer.start();
  action();
  timer.stop();
}

void ModalDriver::Poll() {
  QWidget* w = QApplication::activeModalWidget();
  if (w == nullptr || !w->isVisible()) return;
  // A QPointer turns null when its widget is destroyed, so a new window at a reused address still
  // counts as new.
  const bool seen =
      std::any_of(m_seen.begin(), m_seen.end(), [w](const QPointer<QWidget>& p) { return p == w; });
  if (seen) {
    // 2000 polls of 5 ms are about 10 seconds; clearing m_current keeps the window from being
    // reported twice.
    if (w == m_current && ++m_pollsOnCurrent > kStuckPolls) {
      m_unexpected << QStringLiteral("left open: ") + describe(w);
      m_current = nullptr;
      force_close(w);
    }
    return;
  }
  m_seen.emplace_back(w);
  m_current = w;
  m_pollsOnCurrent = 0;
  if (m_steps.empty()) {
    m_unexpected << describe(w);
    force_close(w);
    return;
  }
  Step step = std::move(m_steps.front());
  m_steps.pop_front();
  step(w);
}
