#pragma once
// The download of a new release's package: its SHA-256 sum first, then the package streamed into a
// temporary file of a folder that only the user may read. The file takes its final name only when the
// answer was a success, the body as long as announced and its sum the published one; on any failure or
// a cancel nothing is left in the folder. It opens, executes or changes the mode of nothing.
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "update/httpget.h"

class QNetworkAccessManager;
class QSaveFile;

namespace qrv {

struct TDownloadRequest {
  QString packageAddress;   // the package
  QString checksumAddress;  // its SHA-256 file: the sum in hexadecimal first, then anything
  QString targetPath;       // where the verified package is kept; its folder is made private
};

class TInstallerDownload : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxPackageBytes = qint64(1) << 30;

  // Every transfer is made with the policy and secure addresses only (its secureOnly is forced on).
  TInstallerDownload(QNetworkAccessManager *manager, const THttpPolicy &policy, QObject *parent = nullptr);
  ~TInstallerDownload() override;

  // Ignored while a download runs; false then.
  bool Start(const TDownloadRequest &request);
  // Stops a running download; finished() follows with cancelled set.
  void Cancel();
  bool IsRunning() const { return FRunning; }
  const TDownloadRequest &Request() const { return FRequest; }

 signals:
  // Of the package; total <= 0: the length is not known.
  void progress(qint64 received, qint64 total);
  // errorText empty and not cancelled: the verified package is at the request's target path.
  void finished(const QString &errorText, bool cancelled);

 private:
  void OnChecksumFinished();
  void OnPackageChunk(const QByteArray &chunk);
  void OnPackageFinished();
  QString PrepareFolder();
  void RemoveLeftovers();
  void End(const QString &error, bool cancelled);

  QPointer<QNetworkAccessManager> FManager;
  THttpPolicy FPolicy;
  TDownloadRequest FRequest;
  THttpGet *FGet = nullptr;
  std::unique_ptr<QSaveFile> FFile;
  QCryptographicHash FHash{QCryptographicHash::Sha256};
  QByteArray FExpectedSum;  // lower-case hexadecimal
  bool FRunning = false;
};

// The SHA-256 sum at the start of a checksum file ("<64 hex digits>  <name>"), in lower case; empty when
// the text does not start with one.
QByteArray ParseSha256File(const QByteArray &text);

}  // namespace qrv
