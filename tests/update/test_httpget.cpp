/*
 * Tests THttpGet, a text GET over a QNetworkAccessManager governed by a THttpPolicy, against a
 * local HttpTestServer. Each test sets routes on the server, adjusts the fixture's policy, runs
 * one request until its finished signal and then checks ErrorText, StatusCode, Text, Body and the
 * server's hit counts. Every failure is expected as one error text: "Error on connect to: ", the
 * address, CRLF, then a reason. The policy counts /tls/ paths as secure, so the redirect and
 * secure-only rules can be tested without TLS.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTest>
#include <memory>

#include "httptestserver.h"
#include "testsupport.h"
#include "update/httpget.h"

using namespace qrv;
using namespace qrvtest;

namespace {

// Paths below /tls/ count as secure addresses, standing in for HTTPS.
bool TestSecure(const QUrl &u) { return IsHttpsUrl(u) || u.path().startsWith(QLatin1String("/tls/")); }

class HttpGetTest : public ::testing::Test {
 protected:
  HttpGetTest() {
    // No proxy, so a system proxy setting cannot intercept or answer requests meant for the local
    // server.
    net.setProxy(QNetworkProxy::NoProxy);
    // Without this, only https counts as secure (the last redirect test shows it), and no local
    // route could be secure.
    policy.isSecure = TestSecure;
  }

  // Runs one GET to its end.
  std::unique_ptr<THttpGet> Get(const QString &address) {
    // Unlike the abort test, no Start call follows, so the object from HttpGetText must already be
    // running.
    auto get = std::unique_ptr<THttpGet>(HttpGetText(&net, address, policy));
    bool done = false;
    QObject::connect(get.get(), &THttpGet::finished, [&] { done = true; });
    // EXPECT rather than ASSERT because the function returns a value; on a timeout the test goes
    // on and fails in its own checks.
    EXPECT_TRUE(WaitUntil([&] { return done; })) << "no answer from " << address.toStdString();
    return get;
  }

  HttpTestServer server;
  QNetworkAccessManager net;
  // Tests change fields here before calling Get, so each GET sees the policy as it stands at that
  // call.
  THttpPolicy policy;
};

// The charset parameter of Content-Type selects the decoding; the second route has no charset and
// its bytes are UTF-8.
TEST_F(HttpGetTest, TextDecodedWithTheAnswersCharacterSet) {
  server.Route(QStringLiteral("/latin1"), TextRoute("Caf\xe9", "text/plain; charset=ISO-8859-1"));
  server.Route(QStringLiteral("/utf8"), TextRoute("Caf\xc3\xa9 \xe2\x80\xa2", "text/html"));
  auto a = Get(server.Url(QStringLiteral("/latin1")));
  EXPECT_EQ(a->ErrorText(), QString());
  EXPECT_EQ(a->StatusCode(), 200);
  EXPECT_EQ(a->Text(), QString::fromUtf8("Caf\xc3\xa9"));
  auto b = Get(server.Url(QStringLiteral("/utf8")));
  EXPECT_EQ(b->ErrorText(), QString());
  EXPECT_EQ(b->Text(), QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\xa2"));
}

// No route is set for /missing, so the test server answers 404 for it.
TEST_F(HttpGetTest, StatusOtherThan2xxGivesStatusAndReason) {
  server.Route(QStringLiteral("/gone"), StatusRoute(410, "Gone"));
  server.Route(QStringLiteral("/err"), StatusRoute(500, "Internal Server Error"));
  const QString missing = server.Url(QStringLiteral("/missing"));
  // The reason follows the status code and comes from the server's reason phrase.
  EXPECT_EQ(Get(missing)->ErrorText(), QStringLiteral("Error on connect to: %1\r\n404 Not Found").arg(missing));
  const QString gone = server.Url(QStringLiteral("/gone"));
  EXPECT_EQ(Get(gone)->ErrorText(), QStringLiteral("Error on connect to: %1\r\n410 Gone").arg(gone));
  const QString err = server.Url(QStringLiteral("/err"));
  auto e = Get(err);
  EXPECT_EQ(e->ErrorText(), QStringLiteral("Error on connect to: %1\r\n500 Internal Server Error").arg(err));
  EXPECT_TRUE(e->Body().isEmpty()) << "the body of a failed answer is not kept";
}

// ClosedPort gives a port nothing listens on. The wording after the prefix comes from the network
// stack, so only its presence is checked.
TEST_F(HttpGetTest, RefusedConnectionGivesTheClientsMessage) {
  const QString address = QStringLiteral("http://127.0.0.1:%1/page").arg(ClosedPort());
  const QString prefix = QStringLiteral("Error on connect to: %1\r\n").arg(address);
  auto g = Get(address);
  ASSERT_TRUE(g->ErrorText().startsWith(prefix)) << g->ErrorText().toStdString();
  EXPECT_GT(g->ErrorText().size(), prefix.size()) << "the failure's message follows the address";
}

TEST_F(HttpGetTest, StalledServerTimesOut) {
  TestRoute stall;
  stall.stall = true;
  server.Route(QStringLiteral("/stall"), stall);
  // 300 ms appears in the message as "0.3 seconds".
  policy.timeoutMs = 300;
  const QString address = server.Url(QStringLiteral("/stall"));
  auto g = Get(address);
  EXPECT_EQ(g->ErrorText(), QStringLiteral("Error on connect to: %1\r\nNo answer within 0.3 seconds").arg(address));
  // A timeout is a failure, not a cancel, and one hit shows that no second attempt follows it.
  EXPECT_FALSE(g->Cancelled());
  EXPECT_EQ(server.Hits(QStringLiteral("/stall")), 1);
}

TEST_F(HttpGetTest, RedirectIsFollowed) {
  // The redirect target is relative here and is resolved against the original address.
  server.Route(QStringLiteral("/old"), RedirectRoute(QStringLiteral("/new"), 301));
  server.Route(QStringLiteral("/new"), TextRoute("moved here"));
  auto g = Get(server.Url(QStringLiteral("/old")));
  EXPECT_EQ(g->ErrorText(), QString());
  EXPECT_EQ(g->Text(), QStringLiteral("moved here"));
  EXPECT_EQ(server.Hits(QStringLiteral("/new")), 1);
}

struct RedirectCase {
  const char *name;
  const char *from;
  const char *to;
  bool secureOnly;
  bool followed;
};
// Makes gtest print the case's name in failure output instead of its raw bytes.
void PrintTo(const RedirectCase &c, std::ostream *os) { *os << c.name; }

class HttpRedirectTest : public HttpGetTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(HttpRedirectTest, SecureAddressesAreNotLeft) {
  const RedirectCase &c = GetParam();
  const QString to = QString::fromLatin1(c.to);
  // The redirect names the full server address of the target, so the security check sees its path.
  server.Route(QString::fromLatin1(c.from), RedirectRoute(server.Url(to)));
  server.Route(to, TextRoute("target"));
  policy.secureOnly = c.secureOnly;
  auto g = Get(server.Url(QString::fromLatin1(c.from)));
  if (c.followed) {
    EXPECT_EQ(g->ErrorText(), QString());
    EXPECT_EQ(g->Text(), QStringLiteral("target"));
    EXPECT_EQ(server.Hits(to), 1);
  } else {
    EXPECT_TRUE(g->ErrorText().contains(QStringLiteral("Refused the redirect"))) << g->ErrorText().toStdString();
    // Zero hits shows that the target is refused before any request is sent to it.
    EXPECT_EQ(server.Hits(to), 0) << "the refused address is never asked";
    EXPECT_TRUE(g->Body().isEmpty());
  }
}

// Leaving a /tls/ address for a plain one is refused even without secureOnly. Moving to a secure
// address or between plain ones is followed. With secureOnly, only a secure target is accepted.
INSTANTIATE_TEST_SUITE_P(
    Schemes, HttpRedirectTest,
    ::testing::Values(RedirectCase{"SecureToInsecureRefused", "/tls/page", "/plain/page", false, false},
                      RedirectCase{"InsecureToSecureFollowed", "/plain/a", "/tls/b", false, true},
                      RedirectCase{"InsecureToInsecureFollowed", "/plain/a", "/plain/b", false, true},
                      RedirectCase{"SecureOnlyRefusesInsecureTarget", "/tls/a", "/plain/b", true, false},
                      RedirectCase{"SecureOnlyFollowsSecureTarget", "/tls/a", "/tls/b", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// secureOnly rejects a plain address before any request goes out, so the server counts no hits.
TEST_F(HttpGetTest, SecureOnlyRefusesAnInsecureAddressWithoutAsking) {
  server.Route(QStringLiteral("/plain/page"), TextRoute("x"));
  policy.secureOnly = true;
  auto g = Get(server.Url(QStringLiteral("/plain/page")));
  EXPECT_FALSE(g->ErrorText().isEmpty());
  EXPECT_EQ(server.TotalHits(), 0);
  // The default check takes nothing but https for secure.
  policy.isSecure = nullptr;
  server.Route(QStringLiteral("/tls/page"), TextRoute("x"));
  auto h = Get(server.Url(QStringLiteral("/tls/page")));
  EXPECT_FALSE(h->ErrorText().isEmpty());
  EXPECT_EQ(server.TotalHits(), 0);
}

// One route announces its length and one does not. Both must fail against the 4096-byte limit, and
// even without a length the kept body must not grow past the limit.
TEST_F(HttpGetTest, BodyLargerThanTheLimitFails) {
  server.Route(QStringLiteral("/big"), TextRoute(QByteArray(5000, 'x')));
  TestRoute unannounced = TextRoute(QByteArray(5000, 'y'));
  unannounced.sendLength = false;
  server.Route(QStringLiteral("/big-unannounced"), unannounced);
  policy.maxBodyBytes = 4096;
  for (const char *path : {"/big", "/big-unannounced"}) {
    auto g = Get(server.Url(QString::fromLatin1(path)));
    EXPECT_TRUE(g->ErrorText().contains(QStringLiteral("larger than 4096 bytes"))) << path;
    EXPECT_LE(g->Body().size(), 4096) << path;
  }
}

TEST_F(HttpGetTest, NotAnHttpAddress) {
  // Other schemes and text that is no address at all fail too, with the address echoed exactly as
  // given.
  for (const char *a : {"ftp://127.0.0.1/x", "file:///etc/passwd", "no address"}) {
    auto g = Get(QString::fromLatin1(a));
    EXPECT_TRUE(g->ErrorText().startsWith(QStringLiteral("Error on connect to: %1\r\n").arg(QString::fromLatin1(a))))
        << a;
  }
}

TEST_F(HttpGetTest, AbortEndsWithCancelled) {
  TestRoute held = TextRoute(QByteArray(100000, 'z'));
  // The server sends 1000 bytes and then holds the rest until ReleaseHeld.
  held.holdAfter = 1000;
  server.Route(QStringLiteral("/held"), held);
  auto get = std::make_unique<THttpGet>(&net, server.Url(QStringLiteral("/held")), policy);
  int finished = 0;
  QObject::connect(get.get(), &THttpGet::finished, [&] { ++finished; });
  get->Start();
  ASSERT_TRUE(WaitUntil([&] { return get->Received() > 0; }));
  get->Abort();
  // A second Abort must not lead to a second finished signal.
  get->Abort();
  ASSERT_TRUE(WaitUntil([&] { return finished > 0; }));
  // Gives a late duplicate finished signal time to arrive before the count is checked.
  QTest::qWait(50);
  server.ReleaseHeld();
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(get->Cancelled());
  EXPECT_FALSE(get->ErrorText().isEmpty()) << "a cancelled transfer is not a success";
}

}  // namespace
