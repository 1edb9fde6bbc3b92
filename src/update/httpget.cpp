/*
 * Runs one HTTP GET through a QNetworkAccessManager, driven by the reply's signals. Start checks
 * the address and policy, then connects OnMetaData (status, length, type), OnReadyRead (keeps or
 * streams the body), OnRedirected (checks each hop) and OnReplyFinished (turns the final state
 * into error text). A single-shot timer, restarted on every sign of activity, ends a stalled
 * transfer. Every path ends in Finish, which acts once, detaches and aborts the reply, and queues
 * finished().
 */
#include "update/httpget.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

namespace qrv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The lowercase comparison lets "HTTPS" or "Http" pass.
bool IsHttpScheme(const QUrl &url) {
  const QString s = url.scheme().toLower();
  return s == QLatin1String("http") || s == QLatin1String("https");
}

// True for 200 to 299; false for 0 (no answer yet) and for 3xx.
bool Is2xx(int status) { return status / 100 == 2; }

// The charset parameter of a Content-Type value, without quotes; empty when there is none.
QByteArray CharsetOf(const QByteArray &contentType) {
  for (QByteArray part : contentType.split(';')) {
    part = part.trimmed();
    if (part.toLower().startsWith("charset=")) {
      QByteArray v = part.mid(8).trimmed();
      if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
      return v;
    }
  }
  return QByteArray();
}

// 10000 gives "10" and 1500 gives "1.5".
QString SecondsText(int ms) { return QString::number(ms / 1000.0, 'g', 6); }

}  // namespace

bool IsHttpsUrl(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

QString HttpStatusErrorText(const QString &address, int status, const QString &reason) {
  return QStringLiteral("Error on connect to: %1%2%3 %4").arg(address, kCrLf, QString::number(status), reason);
}

QString HttpFailureText(const QString &address, const QString &message) {
  return QStringLiteral("Error on connect to: ") + address + kCrLf + message;
}

THttpGet::THttpGet(QNetworkAccessManager *manager, const QString &address, const THttpPolicy &policy,
                   QObject *parent)
    : QObject(parent), FManager(manager), FAddress(address), FPolicy(policy), FTimer(new QTimer(this)) {
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, &THttpGet::OnTimeout);
}

THttpGet::~THttpGet() {
  if (FReply) {
    // Disconnecting first keeps the abort's signals from reaching a half-destroyed object, which
    // is why no finished() follows.
    disconnect(FReply, nullptr, this, nullptr);
    FReply->abort();
    FReply->deleteLater();
  }
}

bool THttpGet::Secure(const QUrl &url) const { return FPolicy.isSecure ? FPolicy.isSecure(url) : IsHttpsUrl(url); }

// A second call, or a call after Abort or Fail, is ignored. Refusals also go through Finish, so
// finished() still arrives from the event loop.
void THttpGet::Start() {
  if (FStarted) return;
  FStarted = true;
  FUrl = QUrl(FAddress, QUrl::StrictMode);
  if (!FUrl.isValid() || FUrl.host().isEmpty() || !IsHttpScheme(FUrl)) {
    Finish(HttpFailureText(FAddress, QStringLiteral("Not an HTTP or HTTPS address")), false);
    return;
  }
  if (FPolicy.secureOnly && !Secure(FUrl)) {
    Finish(HttpFailureText(FAddress, QStringLiteral("Refused: the address is not a secure (HTTPS) one")), false);
    return;
  }
  if (!FManager) {
    Finish(HttpFailureText(FAddress, QStringLiteral("No network access")), false);
    return;
  }
  QNetworkRequest req(FUrl);
  // Each redirect is looked at before it is followed (OnRedirected).
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // Qt stops following after ten hops.
  req.setMaximumRedirectsAllowed(10);
  // The answer always comes from the network and is not saved to the cache.
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  if (!FPolicy.userAgent.isEmpty()) req.setHeader(QNetworkRequest::UserAgentHeader, FPolicy.userAgent);
  // A streamed body is counted and checked byte for byte as the server sends it: no compression that
  // the network library would undo on the way.
  if (FStreaming) req.setRawHeader("Accept-Encoding", "identity");

  FReply = FManager->get(req);
  connect(FReply, &QNetworkReply::metaDataChanged, this, &THttpGet::OnMetaData);
  connect(FReply, &QNetworkReply::readyRead, this, &THttpGet::OnReadyRead);
  connect(FReply, &QNetworkReply::redirected, this, &THttpGet::OnRedirected);
  connect(FReply, &QNetworkReply::finished, this, &THttpGet::OnReplyFinished);
  // start() with no argument reuses timeoutMs, so each wait for data gets the full time.
  connect(FReply, &QNetworkReply::downloadProgress, FTimer, qOverload<>(&QTimer::start));
  connect(FReply, &QNetworkReply::uploadProgress, FTimer, qOverload<>(&QTimer::start));
  FTimer->start(FPolicy.timeoutMs);
}

// Setting FStarted keeps a later Start from sending anything. Finish ignores the call if the
// transfer already ended.
void THttpGet::Abort() {
  FStarted = true;
  Finish(QStringLiteral("The transfer was cancelled."), true);
}

void THttpGet::Fail(const QString &message) {
  FStarted = true;
  Finish(HttpFailureText(FAddress, message), false);
}

// Can run more than once: after a redirect, and again from OnReplyFinished. Only a kept body is
// checked early against the announced length; streamed sizes are left to the chunk receiver.
void THttpGet::OnMetaData() {
  if (FDone || !FReply) return;
  FTimer->start();
  FStatus = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant len = FReply->header(QNetworkRequest::ContentLengthHeader);
  FContentLength = len.isValid() ? len.toLongLong() : -1;
  FContentType = FReply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  if (Is2xx(FStatus) && !FStreaming && FContentLength > FPolicy.maxBodyBytes)
    Fail(QStringLiteral("The answer is larger than %1 bytes").arg(FPolicy.maxBodyBytes));
}

void THttpGet::OnReadyRead() {
  if (FDone || !FReply) return;
  FTimer->start();
  // readAll drains the buffer, so the call from OnReplyFinished gets only what is left.
  const QByteArray data = FReply->readAll();
  // The body of an answer that is not a success is not wanted.
  if (data.isEmpty() || !Is2xx(FStatus)) return;
  FReceived += data.size();
  if (FStreaming) {
    emit chunkReceived(data);
    // A chunk receiver may have called Fail or Abort, which sets FDone; in that case no progress
    // is emitted.
    if (FDone) return;
  } else {
    // The count already includes this chunk, so the body fails before the chunk that would exceed
    // the limit is appended.
    if (FReceived > FPolicy.maxBodyBytes) {
      Fail(QStringLiteral("The answer is larger than %1 bytes").arg(FPolicy.maxBodyBytes));
      return;
    }
    FBody += data;
  }
  emit progress(FReceived, FContentLength);
}

void THttpGet::OnRedirected(const QUrl &url) {
  if (FDone || !FReply) return;
  FTimer->start();
  if (!IsHttpScheme(url)) {
    Fail(QStringLiteral("Refused the redirect to %1: not an HTTP or HTTPS address").arg(url.toString()));
    return;
  }
  // A downgrade from a secure address is refused even when secureOnly is off.
  if (Secure(FUrl) && !Secure(url)) {
    Fail(QStringLiteral("Refused the redirect from a secure (HTTPS) address to %1").arg(url.toString()));
    return;
  }
  if (FPolicy.secureOnly && !Secure(url)) {
    Fail(QStringLiteral("Refused the redirect to %1: not a secure (HTTPS) address").arg(url.toString()));
    return;
  }
  FUrl = url;
  // Reset because the next hop brings its own status and headers.
  FStatus = 0;
  FContentLength = -1;
  // The redirect is followed only after this confirmation; a refusal instead leaves it unconfirmed
  // and Finish aborts the reply.
  emit FReply->redirectAllowed();
}

void THttpGet::OnReplyFinished() {
  if (FDone || !FReply) return;
  // Headers and data that arrived together with finished are picked up first, and either call may
  // end the transfer itself.
  OnMetaData();
  if (FDone) return;
  OnReadyRead();
  if (FDone) return;
  const QString reason = FReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  // The HTTP status is checked before the network error, so 404 Not Found reads "Error on connect
  // to: <address>" CR LF "404 Not Found" rather than the library's message.
  if (FStatus > 0 && !Is2xx(FStatus)) {
    Finish(HttpStatusErrorText(FAddress, FStatus, reason), false);
  } else if (FReply->error() != QNetworkReply::NoError) {
    Finish(HttpFailureText(FAddress, FReply->errorString()), false);
  } else if (FStatus == 0) {
    Finish(HttpFailureText(FAddress, QStringLiteral("The server gave no HTTP answer")), false);
  } else {
    Finish(QString(), false);
  }
}

// With the default 10000 ms: "No answer within 10 seconds".
void THttpGet::OnTimeout() {
  if (FDone) return;
  Finish(HttpFailureText(FAddress, QStringLiteral("No answer within %1 seconds").arg(SecondsText(FPolicy.timeoutMs))),
         false);
}

void THttpGet::Finish(const QString &error, bool cancelled) {
  if (FDone) return;
  FDone = true;
  FTimer->stop();
  if (FReply) {
    QNetworkReply *reply = FReply;
    // FReply is nulled before the abort, so handlers re-entered by it return at their !FReply
    // check. Disconnecting the timer keeps progress signals from restarting it.
    FReply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    disconnect(reply, nullptr, FTimer, nullptr);
    if (reply->isRunning()) reply->abort();
    reply->deleteLater();
  }
  FError = error;
  FCancelled = cancelled;
  // Queued, so finished() never runs inside the caller's stack, not even from Start. A queued call
  // whose context object is deleted is dropped.
  QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
}

// The named charset is used only when QStringDecoder knows it and decodes the body without error;
// otherwise the body is read as UTF-8.
QString THttpGet::Text() const {
  const QByteArray charset = CharsetOf(FContentType);
  if (!charset.isEmpty()) {
    QStringDecoder dec(charset.constData());
    if (dec.isValid()) {
      QString s = dec.decode(FBody);
      if (!dec.hasError()) return s;
    }
  }
  return QString::fromUtf8(FBody);
}

// finished() is queued, so a caller may connect to it after this returns without missing it.
THttpGet *HttpGetText(QNetworkAccessManager *manager, const QString &AAddress, const THttpPolicy &policy,
                      QObject *parent) {
  auto *get = new THttpGet(manager, AAddress, policy, parent);
  get->Start();
  return get;
}

}  // namespace qrv
