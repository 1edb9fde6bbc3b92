#pragma once
// One running program per settings directory: the first window listens on a local socket named after
// the directory; a second start hands its file names to it and ends instead of sharing the automatic
// files with a second process.
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace qrv {

// The socket's name for ASettingsDir (the user's id and a hash of the directory).
QString InstanceServerName(const QString &ASettingsDir);

// Sends AFiles (absolute names) to the program running on ASettingsDir; false when none is running.
bool HandFilesToRunningInstance(const QString &ASettingsDir, const QStringList &AFiles);

// The listening side: files handed over arrive through filesReceived on the window thread.
class TInstanceServer : public QObject {
  Q_OBJECT
 public:
  TInstanceServer(const QString &ASettingsDir, QObject *AParent);
  bool IsListening() const;

 signals:
  void filesReceived(const QStringList &AFiles);

 private:
  QLocalServer *FServer;
};

}  // namespace qrv
