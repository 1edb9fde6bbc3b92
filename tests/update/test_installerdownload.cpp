/*
 * Tests TInstallerDownload, which fetches a package and the file holding its SHA-256 sum from
 * secure addresses and keeps the package under its target name only when the sum matches. A run
 * begins with Start(request), reports progress(received, total) and ends with exactly one
 * finished(error, cancelled). Failure cases check that the download folder is left empty,
 * including a leftover file of an earlier attempt. They also count package requests: whenever the
 * sum file fails or the package address is insecure, the package is never requested.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <functional>

#include "httptestserver.h"
#include "testsupport.h"
#include "update/installerdownload.h"

using namespace qrv;
using namespace qrvtest;

namespace {

// As in the HTTP tests, /tls/ paths count as secure addresses.
bool TestSecure(const QUrl &u) { return IsHttpsUrl(u) || u.path().startsWith(QLatin1String("/tls/")); }

// 300000 bytes in a fixed pattern, which is more than the 50000 bytes at which the cancel test
// holds the answer.
QByteArray PackageBytes() {
  QByteArray b;
  for (int i = 0; i < 300000; ++i) b.append(char(i * 7 + i / 13));
  return b;
}

// One line of 64 lowercase hex digits (toHex gives lowercase), two spaces, the file name and a
// newline.
QByteArray SumLine(const QByteArray &data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + "  quorvane_amd64.deb\n";
}

// Both addresses lie below /tls/, so they pass the fixture's secure check.
const QString kPkg = QStringLiteral("/tls/downloads/quorvane_amd64.deb");
const QString kSum = QStringLiteral("/tls/downloads/quorvane_amd64.deb.sha256");

TestRoute PackageRoute(const QByteArray &body) {
  TestRoute r;
  r.body = body;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/vnd.debian.binary-package")));
  return r;
}

class InstallerDownloadTest : public ::testing::Test {
 protected:
  InstallerDownloadTest() {
    net.setProxy(QNetworkProxy::NoProxy);
    policy.isSecure = TestSecure;
    folder = tmp.path() + QStringLiteral("/updates");
    target = folder + QStringLiteral("/quorvane_amd64.deb");
    server.Route(kPkg, PackageRoute(data));
    server.Route(kSum, TextRoute(SumLine(data), "text/plain"));
    // Package address, sum file address and target path, in that order; one failure case later
    // overrides packageAddress.
    request = {server.Url(kPkg), server.Url(kSum), target};
  }

  // Starts the download and runs it to its end; `during` runs once some bytes of the package arrived.
  void Run(const std::function<void(TInstallerDownload &)> &during = nullptr) {
    // The download lives only inside Run; the lambdas write into fixture fields the tests read
    // afterwards.
    TInstallerDownload dl(&net, policy);
    QObject::connect(&dl, &TInstallerDownload::finished, [&](const QString &e, bool c) {
      ++finishedCount;
      error = e;
      cancelled = c;
    });
    QObject::connect(&dl, &TInstallerDownload::progress, [&](qint64 r, qint64 t) {
      received = r;
      total = t;
    });
    ASSERT_TRUE(dl.Start(request));
    // A running download refuses a second Start and returns false.
    EXPECT_FALSE(dl.Start(request)) << "a second start while one runs is ignored";
    if (during) {
      // Also stops waiting if the download ended at once, so `during` is never left waiting
      // forever.
      ASSERT_TRUE(WaitUntil([&] { return received > 0 || finishedCount > 0; }));
      during(dl);
    }
    ASSERT_TRUE(WaitUntil([&] { return finishedCount > 0; }));
    EXPECT_FALSE(dl.IsRunning());
  }

  // Declared first, so it is filled before the constructor body routes it to the server.
  QByteArray data = PackageBytes();
  HttpTestServer server;
  QNetworkAccessManager net;
  THttpPolicy policy;
  QTemporaryDir tmp;
  QString folder, target;
  TDownloadRequest request;
  int finishedCount = 0;
  QString error;
  bool cancelled = false;
  qint64 received = 0, total = 0;
};

TEST_F(InstallerDownloadTest, VerifiedPackageTakesItsName) {
  Run();
  EXPECT_EQ(error, QString());
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(finishedCount, 1);
  EXPECT_EQ(FilesIn(folder), QStringList({QStringLiteral("quorvane_amd64.deb")}));
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), data);
  // The group and other read and write bits must all be clear on the download folder.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions()) << "the download folder is the user's alone";
  // The last progress report gives the full size both as received and as total.
  EXPECT_EQ(received, data.size());
  EXPECT_EQ(total, data.size());
  EXPECT_EQ(server.Hits(kSum), 1);
  EXPECT_EQ(server.Hits(kPkg), 1);
}

TEST_F(InstallerDownloadTest, EarlierDownloadIsReplaced) {
  // A file already under the target name must be replaced by the verified package.
  QDir().mkpath(folder);
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old package");
  old.close();
  Run();
  EXPECT_EQ(error, QString());
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), data);
}

struct FailureCase {
  const char *name;
  std::function<void(HttpTestServer &, TDownloadRequest &, const QByteArray &)> arrange;
  const char *errorPart;
  // One package request means the sum file was read and the package fetched; zero means the run
  // stopped before asking for it.
  int packageHits;  // requests of the package expected
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class InstallerDownloadFailureTest : public InstallerDownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallerDownloadFailureTest, NothingIsLeft) {
  const FailureCase &c = GetParam();
  // A file of an earlier attempt is gone afterwards as well.
  QDir().mkpath(folder);
  // A leftover named like a temporary sibling of the target; the test expects it to be removed as
  // well.
  QFile stale(target + QStringLiteral(".Ab12Cd"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  // Each case changes routes or the request before the run; the fixture's defaults serve the rest.
  c.arrange(server, request, data);
  Run();
  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
  EXPECT_EQ(FilesIn(folder), QStringList());
  EXPECT_EQ(server.Hits(kPkg), c.packageHits);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InstallerDownloadFailureTest,
    ::testing::Values(
        FailureCase{"BadChecksum",
                    [](HttpTestServer &s, TDownloadRequest &, const QByteArray &d) {
                      // The sum of the data with one extra byte never matches, yet the package is
                      // still fetched once.
                      s.Route(kSum, TextRoute(SumLine(d + "x"), "text/plain"));
                    },
                    "does not match its SHA-256 sum", 1},
        FailureCase{"TruncatedBody",
                    [](HttpTestServer &s, TDownloadRequest &, const QByteArray &d) {
                      // Half the body under the full declared length ends the transfer short,
                      // which surfaces as a network error in the usual prefix form.
                      TestRoute r = PackageRoute(d.left(d.size() / 2));
                      r.declaredLength = d.size();
                      s.Route(kPkg, r);
                    },
                    "Error on connect to: ", 1},
        FailureCase{"NoContentLength",
                    [](HttpTestServer &s, TDownloadRequest &, const QByteArray &d) {
                      TestRoute r = PackageRoute(d);
                      // A complete body is still refused when no Content-Length was announced.
                      r.sendLength = false;
                      s.Route(kPkg, r);
                    },
                    "did not announce the length", 1},
        FailureCase{"PackageMissing",
                    [](HttpTestServer &s, TDownloadRequest &, const QByteArray &) {
                      s.Route(kPkg, StatusRoute(404, "Not Found"));
                    },
                    "404 Not Found", 1},
        FailureCase{"ChecksumFileMissing",
                    [](HttpTestServer &s, TDownloadRequest &, const QByteArray &) {
                      s.Route(kSum, StatusRoute(404, "Not Found"));
                    },
                    "404 Not Found", 0},
        FailureCase{"ChecksumFileWithoutSum",
                    [](HttpTestServer &s, TDownloadRequest &, const QByteArray &) {
                      // An HTML page in place of the sum file yields no sum, so the package is not
                      // asked for.
                      s.Route(kSum, TextRoute("<html>sorry</html>", "text/html"));
                    },
                    "holds no SHA-256 sum", 0},
        FailureCase{"InsecurePackageAddress",
                    [](HttpTestServer &s, TDownloadRequest &r, const QByteArray &d) {
                      s.Route(QStringLiteral("/plain/quorvane_amd64.deb"), PackageRoute(d));
                      // The package route exists, but its address is plain and is refused before
                      // any request.
                      r.packageAddress = s.Url(QStringLiteral("/plain/quorvane_amd64.deb"));
                    },
                    "not a secure (HTTPS) one", 0},
        FailureCase{"RedirectToInsecureAddress",
                    [](HttpTestServer &s, TDownloadRequest &, const QByteArray &d) {
                      // The one package hit counts the redirecting request; the plain target is
                      // never fetched.
                      s.Route(kPkg, RedirectRoute(s.Url(QStringLiteral("/plain/quorvane_amd64.deb"))));
                      s.Route(QStringLiteral("/plain/quorvane_amd64.deb"), PackageRoute(d));
                    },
                    "Refused the redirect", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InstallerDownloadTest, RedirectBetweenSecureAddressesIsFollowed) {
  server.Route(kPkg, RedirectRoute(server.Url(QStringLiteral("/tls/mirror/quorvane_amd64.deb"))));
  server.Route(QStringLiteral("/tls/mirror/quorvane_amd64.deb"), PackageRoute(data));
  Run();
  EXPECT_EQ(error, QString());
  EXPECT_EQ(FilesIn(folder), QStringList({QStringLiteral("quorvane_amd64.deb")}));
}

TEST_F(InstallerDownloadTest, CancelMidTransferLeavesNothing) {
  TestRoute held = PackageRoute(data);
  // The server holds the answer after 50000 bytes, so Cancel comes while bytes are still missing.
  held.holdAfter = 50000;
  server.Route(kPkg, held);
  Run([&](TInstallerDownload &dl) {
    EXPECT_TRUE(dl.IsRunning());
    EXPECT_LT(received, data.size());
    dl.Cancel();
  });
  server.ReleaseHeld();
  EXPECT_TRUE(cancelled);
  // Unlike THttpGet after Abort, a cancelled download reports an empty error and only sets the
  // cancelled flag.
  EXPECT_EQ(error, QString());
  EXPECT_EQ(finishedCount, 1);
  EXPECT_EQ(FilesIn(folder), QStringList());
}

struct SumCase {
  const char *text;
  const char *sum;
};

// Accepted forms are 64 hex digits in either case, optionally with leading spaces, a trailing CRLF
// or a file name after them; the result is lowercase. Too few digits, a non-hex digit, empty text
// or HTML give an empty result.
TEST(ParseSha256File, Forms) {
  const QByteArray hex = QByteArray(64, 'a');
  const SumCase cases[] = {
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa  quorvane_amd64.deb\n", hex.constData()},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", hex.constData()},
      {"  aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n", hex.constData()},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa  x", ""},   // 63 digits
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaag  x", ""},  // not hexadecimal
      {"", ""},
      {"<html>", ""},
  };
  // An empty expected value stands for "no sum found".
  for (const SumCase &c : cases) EXPECT_EQ(ParseSha256File(c.text), QByteArray(c.sum)) << c.text;
}

}  // namespace
