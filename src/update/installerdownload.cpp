/*
 * Downloads a release package in two secure-only HTTP steps. The first fetches the small checksum
 * file, whose first word must be a 64-digit hex SHA-256 sum. The second streams the package into a
 * QSaveFile, hashing each chunk as it arrives. Start prepares a private folder and clears earlier
 * attempts, OnPackageChunk enforces the size limits, and OnPackageFinished checks the length and
 * hash before committing. Every outcome goes through End, which drops the active transfer and the
 * uncommitted file, removes leftovers on failure or cancel, and queues finished(error, cancelled).
 */
#include "update/installerdownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSaveFile>

namespace qrv {

// Takes the first whitespace-delimited word, lowercased. Any length other than 64 or any non-hex
// character gives an empty result, which the caller treats as a failure.
QByteArray ParseSha256File(const QByteArray &text) {
  const QByteArray t = text.trimmed();
  qsizetype end = 0;
  while (end < t.size() && !QChar::isSpace(uchar(t[end]))) ++end;
  const QByteArray sum = t.left(end).toLower();
  if (sum.size() != 64) return QByteArray();
  for (char c : sum)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return QByteArray();
  return sum;
}

TInstallerDownload::TInstallerDownload(QNetworkAccessManager *manager, const THttpPolicy &policy, QObject *parent)
    : QObject(parent), FManager(manager), FPolicy(policy) {
  // Forced on whatever policy the caller passed, and it applies to redirects too.
  FPolicy.secureOnly = true;
}

TInstallerDownload::~TInstallerDownload() {
  // Keeps a transfer that is destroyed later, as a child, from calling into this half-destroyed
  // object.
  if (FGet) disconnect(FGet, nullptr, this, nullptr);
  FFile.reset();  // a temporary file not committed is removed
}

// Refuses a folder that is a symbolic link, and restricts the folder to the owner (0700). Earlier
// files are removed first, so a target that still exists means the removal failed.
QString TInstallerDownload::PrepareFolder() {
  const QFileInfo target(FRequest.targetPath);
  const QString folder = target.absolutePath();
  if (FRequest.targetPath.isEmpty() || target.fileName().isEmpty())
    return QStringLiteral("No file name for the download");
  const QFileInfo fi(folder);
  if (fi.isSymLink()) return QStringLiteral("The download folder %1 is a symbolic link").arg(folder);
  if (!fi.isDir() && !QDir().mkpath(folder)) return QStringLiteral("Could not create the folder %1").arg(folder);
  if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    return QStringLiteral("Could not make the folder %1 private").arg(folder);
  RemoveLeftovers();
  if (QFileInfo::exists(FRequest.targetPath))
    return QStringLiteral("Could not remove the earlier download %1").arg(FRequest.targetPath);
  return QString();
}

// Example: for target x.deb, this removes x.deb and x.deb.anything but not x.debian. It does
// nothing in a folder that is a symbolic link.
void TInstallerDownload::RemoveLeftovers() {
  // The target and the temporary files of earlier attempts (named after it) in the folder.
  const QFileInfo target(FRequest.targetPath);
  QDir dir(target.absolutePath());
  const QString name = target.fileName();
  if (name.isEmpty() || QFileInfo(target.absolutePath()).isSymLink()) return;
  for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    if (f.fileName() == name || f.fileName().startsWith(name + u'.')) QFile::remove(f.absoluteFilePath());
}

// Returns false only when a download is already running. A preparation failure still returns true
// and is reported through the queued finished().
bool TInstallerDownload::Start(const TDownloadRequest &request) {
  if (FRunning) return false;
  FRunning = true;
  FRequest = request;
  FHash.reset();
  FExpectedSum.clear();
  const QString err = PrepareFolder();
  if (!err.isEmpty()) {
    End(err, false);
    return true;
  }
  THttpPolicy sumPolicy = FPolicy;
  // The checksum body is capped at 4096 bytes.
  sumPolicy.maxBodyBytes = 4096;
  FGet = HttpGetText(FManager, FRequest.checksumAddress, sumPolicy, this);
  connect(FGet, &THttpGet::finished, this, &TInstallerDownload::OnChecksumFinished);
  return true;
}

void TInstallerDownload::Cancel() {
  if (!FRunning) return;
  // Aborting the transfer leads to its finished handler, which calls End with cancelled set;
  // without a transfer, End is called directly.
  if (FGet)
    FGet->Abort();
  else
    End(QString(), true);
}

void TInstallerDownload::OnChecksumFinished() {
  THttpGet *get = FGet;
  FGet = nullptr;
  // deleteLater, because this runs inside get's own signal; get stays usable until control returns
  // to the event loop.
  get->deleteLater();
  if (get->Cancelled()) return End(QString(), true);
  if (!get->ErrorText().isEmpty()) return End(get->ErrorText(), false);
  FExpectedSum = ParseSha256File(get->Body());
  if (FExpectedSum.isEmpty())
    return End(HttpFailureText(get->Address(), QStringLiteral("The checksum file holds no SHA-256 sum")), false);

  // QSaveFile writes to a temporary file; the target appears only on commit.
  FFile = std::make_unique<QSaveFile>(FRequest.targetPath);
  if (!FFile->open(QIODevice::WriteOnly))
    return End(QStringLiteral("Could not write %1: %2").arg(FRequest.targetPath, FFile->errorString()), false);
  FGet = new THttpGet(FManager, FRequest.packageAddress, FPolicy, this);
  FGet->SetStreaming(true);
  connect(FGet, &THttpGet::chunkReceived, this, &TInstallerDownload::OnPackageChunk);
  connect(FGet, &THttpGet::progress, this, &TInstallerDownload::progress);
  connect(FGet, &THttpGet::finished, this, &TInstallerDownload::OnPackageFinished);
  FGet->Start();
}

void TInstallerDownload::OnPackageChunk(const QByteArray &chunk) {
  const qint64 announced = FGet->ContentLength();
  // Received() already includes this chunk, and the checks run before it is hashed or written.
  // Example: announced 1000, received 1200: the transfer fails and the chunk is dropped. THttpGet
  // checks FDone after emitting the chunk, so a Fail here stops it at once.
  if (announced > kMaxPackageBytes || FGet->Received() > kMaxPackageBytes)
    return FGet->Fail(QStringLiteral("The package is larger than %1 bytes").arg(kMaxPackageBytes));
  if (announced >= 0 && FGet->Received() > announced)
    return FGet->Fail(QStringLiteral("The server sent more than the %1 bytes it announced").arg(announced));
  FHash.addData(chunk);
  if (FFile->write(chunk) != chunk.size())
    return FGet->Fail(QStringLiteral("Could not write %1: %2").arg(FRequest.targetPath, FFile->errorString()));
}

void TInstallerDownload::OnPackageFinished() {
  THttpGet *get = FGet;
  FGet = nullptr;
  get->deleteLater();
  if (get->Cancelled()) return End(QString(), true);
  if (!get->ErrorText().isEmpty()) return End(get->ErrorText(), false);
  const qint64 announced = get->ContentLength(), received = get->Received();
  // A package sent without a length is refused, since completeness could not be checked.
  if (announced <= 0)
    return End(HttpFailureText(get->Address(), QStringLiteral("The server did not announce the length of the package")),
               false);
  if (received != announced)
    return End(HttpFailureText(get->Address(), QStringLiteral("The package is incomplete: %1 of %2 bytes")
                                                   .arg(received)
                                                   .arg(announced)),
               false);
  // Both sides are lowercase hex, as ParseSha256File returns.
  if (FHash.result().toHex() != FExpectedSum)
    return End(HttpFailureText(get->Address(), QStringLiteral("The package does not match its SHA-256 sum")), false);
  if (!FFile->commit())
    return End(QStringLiteral("Could not save %1: %2").arg(FRequest.targetPath, FFile->errorString()), false);
  // Releasing the committed file keeps End from touching it.
  FFile.reset();
  End(QString(), false);
}

void TInstallerDownload::End(const QString &error, bool cancelled) {
  // Reached with a live transfer when an error arises outside its handlers. Disconnecting first
  // keeps its finished from entering End again.
  if (FGet) {
    disconnect(FGet, nullptr, this, nullptr);
    FGet->deleteLater();
    FGet = nullptr;
  }
  // The uncommitted file is released before the leftovers are removed.
  FFile.reset();
  if (!error.isEmpty() || cancelled) RemoveLeftovers();
  FRunning = false;
  // error is captured by value and the emission is queued, so the caller of Start or Cancel
  // returns before receivers run.
  QMetaObject::invokeMethod(this, [this, error, cancelled] { emit finished(error, cancelled); }, Qt::QueuedConnection);
}

}  // namespace qrv
