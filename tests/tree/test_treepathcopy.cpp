// Copy Full Path of the tree: the bracket path of an item on the clipboard, the form a statement uses
// after "@@@" to name a table of another connection.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "support/testsupport.h"
#include "tree/treepathcopy.h"

using namespace qrv;

namespace {

TEST(TreePathCopy, BracketPathOfTheItemGoesToTheClipboard) {
  struct Case {
    const char *fullName, *path;
  } cases[] = {
      {"PostgreSQL > pg > shop > public > Tables > orders", "[PostgreSQL].[pg].[shop].[public].[orders]"},
      {"SQLite > local > main > NO_SCHEMA > Tables > t, u", "[SQLite].[local].[main].[NO_SCHEMA].[t, u]"},
      {"PostgreSQL > pg > shop > public > Tables > orders > Columns > id",
       "[PostgreSQL].[pg].[shop].[public].[orders].[id]"},
      {"MySQL > my > db", "[MySQL].[my].[db]"},
  };
  for (const Case &c : cases) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_EQ(CopyTreeItemPath(QString::fromUtf8(c.fullName)), QString::fromUtf8(c.path));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.path)) << c.fullName;
  }
  // No item: the clipboard keeps what it held.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  EXPECT_EQ(CopyTreeItemPath(QString()), QString());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

}  // namespace
