#pragma once
// One HTTP GET on the window thread's event loop: redirects checked address by address, a time-out for
// every wait, the status, the body (kept, or handed on chunk by chunk) and the error text the program
// shows. Nothing here blocks; the result arrives with finished().
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace qrv {

// Says whether an address counts as secure. The default takes the https scheme alone; tests give one
// that also accepts an address of their loopback server.
using TSchemeCheck = std::function<bool(const QUrl &)>;
bool IsHttpsUrl(const QUrl &url);

struct THttpPolicy {
  int timeoutMs = 10000;               // connecting, sending and each wait for data may take this long
  bool secureOnly = false;             // every address, the first and each redirect, must be secure
  TSchemeCheck isSecure;               // empty: IsHttpsUrl
  qint64 maxBodyBytes = 16 << 20;      // a kept body larger than this fails
  QByteArray userAgent;                // empty: the network library's own
};

// "Error on connect to: <address>" CR LF "<status> <reason>".
QString HttpStatusErrorText(const QString &address, int status, const QString &reason);
// "Error on connect to: <address>" CR LF "<message>".
QString HttpFailureText(const QString &address, const QString &message);

class THttpGet : public QObject {
  Q_OBJECT
 public:
  THttpGet(QNetworkAccessManager *manager, const QString &address, const THttpPolicy &policy,
           QObject *parent = nullptr);
  // A transfer still running is aborted (no finished() follows).
  ~THttpGet() override;

  // Hands the body on through chunkReceived() instead of keeping it. Call before Start().
  void SetStreaming(bool streaming) { FStreaming = streaming; }
  // Sends the request. finished() follows exactly once, always from the event loop, also when the
  // address is refused at once.
  void Start();
  // Stops the transfer; finished() follows with Cancelled() set.
  void Abort();
  // Ends the transfer as failed with this message (a receiver of chunkReceived that cannot keep the data).
  void Fail(const QString &message);

  bool IsRunning() const { return FStarted && !FDone; }
  const QString &Address() const { return FAddress; }
  // Empty on success: a 2xx answer whose body arrived whole.
  const QString &ErrorText() const { return FError; }
  bool Cancelled() const { return FCancelled; }
  int StatusCode() const { return FStatus; }
  // The announced length of the body; -1 when the server gave none.
  qint64 ContentLength() const { return FContentLength; }
  qint64 Received() const { return FReceived; }
  // The kept body, and the same decoded with the character set of the answer (UTF-8 when it names none
  // or one we do not know).
  const QByteArray &Body() const { return FBody; }
  QString Text() const;

 signals:
  void chunkReceived(const QByteArray &chunk);
  // total <= 0: the length is not known.
  void progress(qint64 received, qint64 total);
  void finished();

 private:
  void OnMetaData();
  void OnReadyRead();
  void OnRedirected(const QUrl &url);
  void OnReplyFinished();
  void OnTimeout();
  void Finish(const QString &error, bool cancelled);
  bool Secure(const QUrl &url) const;

  QPointer<QNetworkAccessManager> FManager;
  QString FAddress;
  QUrl FUrl;  // the address being asked now (after redirects)
  THttpPolicy FPolicy;
  QNetworkReply *FReply = nullptr;
  QTimer *FTimer = nullptr;
  QByteArray FBody;
  QByteArray FContentType;
  QString FError;
  int FStatus = 0;
  qint64 FContentLength = -1;
  qint64 FReceived = 0;
  bool FStreaming = false;
  bool FStarted = false;
  bool FDone = false;
  bool FCancelled = false;
};

// Starts a GET of a text: redirects followed (never from a secure address to one that is not), the
// policy's time-outs, the body kept. The result arrives with the object's finished(): ErrorText() and
// Text().
THttpGet *HttpGetText(QNetworkAccessManager *manager, const QString &AAddress, const THttpPolicy &policy,
                      QObject *parent = nullptr);

}  // namespace qrv
