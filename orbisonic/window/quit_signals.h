// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) ask the
// window to close as its own close button does, so a run's workers end and
// the exchange files go. A second such signal ends the program at once.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace orbi {

class QuitSignals final : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  bool armed() const { return notifier_ != nullptr; }

 signals:
  // On the event loop, once per signal received.
  void quitAsked(int signal);

 private:
  void drain();
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orbi
