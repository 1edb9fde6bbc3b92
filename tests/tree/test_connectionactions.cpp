// Connections and databases in the tree, headless: the commands run on a real tree store and real
// definition files, with the questions answered by the test and the messages recorded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>

#include "dal/conn_manager.h"
#include "testsupport.h"
#include "tree/connectionactions.h"
#include "tree/treecontroller.h"
#include "tree/treeexpand.h"
#include "tree/treeview.h"
#include "tree/treeviewmodel.h"
#include "treestore_fixture.h"
#include "util/inifile.h"
#include "util/textfile.h"

using namespace qrv;

namespace {

struct Shown {
  QString text;
  TKxMsgDlgType type;
};

class ConnectionActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // PG_local has a base driver, Broken has none and Unknown names one the manager does not know;
    // the later tests rely on all three.
    writeFile("Drivers.ini", "[PG_local]\r\nBaseDriverID=PG\r\nVendorLib=/usr/lib/libpq.so\r\n"
                             "[Broken]\r\nVendorLib=x\r\n[Unknown]\r\nBaseDriverID=Nope\r\n");
    writeFile("Connections.ini", "[Shop]\r\nDriverID=PG\r\nServer=db1\r\nUser_Name=u\r\nPassword=p\r\n"
                                 "[Orders]\r\nDriverID=PG\r\nServer=db2\r\n"
                                 "[Books]\r\nDriverID=MySQL\r\nServer=db3\r\n");
    manager.loadDriverDefs(path("Drivers.ini"));
    manager.loadConnectionDefs(path("Connections.ini"));
    // The RDBMS and connection rows come from the two files; ResetVisibility must report no error
    // before the controller is built over the store.
    SyncTreeWithConnectionDefs(tree.store(), path("Drivers.ini"), path("Connections.ini"));
    ASSERT_EQ(tree.store().ResetVisibility(), QString());
    controller = std::make_unique<TTreeController>(&tree.store());
    actions = std::make_unique<TConnectionActions>(&tree.store(), controller.get(), &manager);
    // Every message is recorded first; the answer is then taken from the front of the queue, and
    // Cancel is returned once the queue is empty.
    actions->Message = [this](const QString &text, TKxMsgDlgType type, TKxMsgDlgButtonSet, int) {
      shown.push_back({text, type});
      if (answers.empty()) return int(mrCancel);
      const int a = answers.front();
      answers.pop_front();
      return a;
    };
    actions->DefaultDB = [this] { return defaultDB; };
    actions->DefaultDBRemoved = [this] { ++defaultDBRemovedCalls; };
    controller->ReInitTree();
  }

  QString path(const QString &name) const { return dir.filePath(name); }
  void writeFile(const QString &name, const QByteArray &text) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QStringList treeRows() {
    // Each row is turned into "FullName:Type:Level" and sorted by FullName, so comparisons do not
    // depend on insertion order.
    return tree.rows(QStringLiteral("SELECT FullName || ':' || Type || ':' || Level FROM Tree ORDER BY FullName"));
  }
  // The tree is reloaded, the item revealed and the tree reloaded again on that path; the result
  // is true only when the controller's current path is exactly the one asked for.
  bool select(const QString &fullName) {
    controller->ReInitTree();
    const QString err = TreeRevealItem(tree.db(), fullName);
    EXPECT_EQ(err, QString());
    controller->ReInitTree(fullName);
    return controller->CurrTreeId().FullName == fullName;
  }
  TConnectionDef def(const QString &name, const QString &driver) {
    TConnectionDef d;
    d.Name = name;
    d.DriverItem = driver;
    d.Server = QStringLiteral("srv");
    d.User = QStringLiteral("me");
    d.Password = QStringLiteral("pw");
    return d;
  }
  // An empty text when nothing was shown, so it can go into failure messages without a check.
  QString lastMessage() const { return shown.empty() ? QString() : shown.back().text; }

  QTemporaryDir dir;
  qrvtest::TreeDb tree;
  dal::ConnectionManager manager;
  std::unique_ptr<TTreeController> controller;
  std::unique_ptr<TConnectionActions> actions;
  std::vector<Shown> shown;
  std::deque<int> answers;
  QString defaultDB;
  int defaultDBRemovedCalls = 0;
};

TEST(ConnectionNames, ProblemsOfConnectionAndDatabaseNames) {
  struct Case {
    const char *name;
    bool connOk;
    bool dbOk;
  };
  // A leading "]" is refused for connection names only; brackets inside a name, quotes, non-ASCII
  // letters and surrounding blanks pass both checks, while ">", line breaks and blank names fail
  // both.
  const Case cases[] = {
      {"Shop", true, true},
      {"O'Brien's db", true, true},
      {"Café Ωmega 数据", true, true},
      {"  padded  ", true, true},
      {"a]b[c", true, true},
      {"a > b", false, false},
      {"a>b", false, false},
      {"]start", false, true},
      {"line\nbreak", false, false},
      {"line\rbreak", false, false},
      {"", false, false},
      {"   ", false, false},
  };
  for (const Case &c : cases) {
    const QString n = QString::fromUtf8(c.name);
    EXPECT_EQ(ConnectionNameProblem(n).isEmpty(), c.connOk) << c.name;
    EXPECT_EQ(DatabaseNameProblem(n).isEmpty(), c.dbOk) << c.name;
  }
  EXPECT_EQ(ConnectionNameProblem(QString()), QStringLiteral("Connection name cannot be empty"));
}

TEST(ConnectionNames, ParameterLinesThatWouldReadBackAsSomethingElseAreRefused) {
  // Blank lines, a bare word and a value that holds "=" pass; a line with an empty key, or one
  // starting with "[" or ";", is refused.
  EXPECT_EQ(ParamLinesProblem({"Port=5432", "", "  ", "options=-c a=b", "Flag"}), QString());
  for (const char *bad : {"=value", "[Section]=x", "[Section]", ";comment=1", "  =x"})
    EXPECT_FALSE(ParamLinesProblem({"Port=1", QString::fromUtf8(bad)}).isEmpty()) << bad;
}

TEST_F(ConnectionActionsTest, DriverListAndItsMappings) {
  const QStringList items = ConnectionDriverItems(manager);
  ASSERT_GE(items.size(), 4);
  // Virtual drivers from Drivers.ini come first, in brackets and in file order, and the built-in
  // names follow, starting with Oracle.
  EXPECT_EQ(items.mid(0, 3), QStringList({"[PG_local]", "[Broken]", "[Unknown]"}));
  EXPECT_EQ(items.at(3), QStringLiteral("Oracle"));
  EXPECT_TRUE(items.contains("PostgreSQL"));
  EXPECT_TRUE(items.contains("ODBC"));

  // A bracketed item maps to an RDBMS through its base driver; a missing or unknown base driver
  // gives an empty string.
  EXPECT_EQ(DriverItemRDBMSName("[PG_local]", manager), QStringLiteral("PostgreSQL"));
  EXPECT_EQ(DriverItemRDBMSName("Firebird", manager), QStringLiteral("Firebird"));
  EXPECT_EQ(DriverItemRDBMSName("[Broken]", manager), QString());
  EXPECT_EQ(DriverItemRDBMSName("[Unknown]", manager), QString());

  // Ids match without regard to case and without brackets: "pg" finds PostgreSQL and "PG_LOCAL"
  // finds [PG_local] at 0; no match gives -1.
  EXPECT_EQ(DriverItemIndex(items, "pg"), items.indexOf("PostgreSQL"));
  EXPECT_EQ(DriverItemIndex(items, "PG_LOCAL"), 0);
  EXPECT_EQ(DriverItemIndex(items, "nothing"), -1);
}

TEST_F(ConnectionActionsTest, NewConnectionWritesItsSectionAndRowsAndBecomesCurrent) {
  TConnectionDef d = def(QStringLiteral("O'Neil's Ωmega"), QStringLiteral("Firebird"));
  d.Port = QStringLiteral("3050");
  d.Database = QStringLiteral("/data/x.fdb");
  d.Password = QStringLiteral("a=b;c=d");
  d.Params = {"CharacterSet=UTF8", "", "RoleName = admin "};
  ASSERT_TRUE(actions->SaveConnection(d, QString())) << lastMessage().toStdString();

  const IniFile ini(path("Connections.ini"));
  const QString n = d.Name;
  // Values come out in a fixed order, with DriverID written as the base id FB for Firebird; the
  // blank parameter line is dropped, "RoleName = admin " is trimmed around "=", and the password
  // is kept exactly, "=" and ";" included.
  EXPECT_EQ(ini.sectionValues(n), QStringList({"DriverID=FB", "Server=srv", "Port=3050", "User_Name=me",
                                               "Password=a=b;c=d", "Database=/data/x.fdb", "CharacterSet=UTF8",
                                               "RoleName=admin"}));
  // The file holds passwords: only its owner may read it.
  EXPECT_EQ(QFile::permissions(path("Connections.ini")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  // The other definitions are untouched.
  EXPECT_EQ(ini.readString("Shop", "Server"), QStringLiteral("db1"));

  // Saving adds the RDBMS row at level 0 and the connection row at level 1, makes the connection
  // current and records its path as LastSavedPath.
  EXPECT_TRUE(treeRows().contains("Firebird:0:0"));
  EXPECT_TRUE(treeRows().contains(QStringLiteral("Firebird > ") + n + ":1:1"));
  EXPECT_EQ(controller->CurrTreeId().FullName, QStringLiteral("Firebird > ") + n);
  EXPECT_EQ(actions->LastSavedPath(), QStringLiteral("Firebird > ") + n);
  // The manager reads the new definition at once.
  EXPECT_EQ(manager.baseDriverId(n), QStringLiteral("FB"));
}

TEST_F(ConnectionActionsTest, ATestOpensTheDatabaseTheSavedDefinitionWillOpen) {
  // Typed parameters resolve as the saved definition does: a virtual driver's settings and base driver,
  // and a relative SQLite file beside Connections.ini.
  TConnectionDef lite = def("Lite", "SQLite");
  lite.Database = QStringLiteral("data/local.db");
  // A relative SQLite Database is resolved against the directory of Connections.ini, so
  // data/local.db becomes dir/data/local.db, the same value connectParams gives once the
  // definition is saved.
  const dal::ConnParams typed = manager.resolveTypedParams(ConnectionTestParams(lite));
  EXPECT_EQ(typed.value("Database"), QDir::cleanPath(dir.filePath("data/local.db")));
  EXPECT_EQ(typed.value("DriverID"), QStringLiteral("SQLite"));
  ASSERT_TRUE(actions->SaveConnection(lite, QString())) << lastMessage().toStdString();
  EXPECT_EQ(manager.connectParams("Lite", QString()).value("Database"), typed.value("Database"));

  // [PG_local] resolves to its base driver PG and adds its VendorLib, while the typed password
  // stays.
  const dal::ConnParams virt = manager.resolveTypedParams(ConnectionTestParams(def("V", "[PG_local]")));
  EXPECT_EQ(virt.value("DriverID"), QStringLiteral("PG"));
  EXPECT_EQ(virt.value("VendorLib"), QStringLiteral("/usr/lib/libpq.so"));
  EXPECT_EQ(virt.value("Password"), QStringLiteral("pw"));
}

TEST_F(ConnectionActionsTest, ReadingADefinitionBackGivesEveryValue) {
  TConnectionDef d = def(QStringLiteral("Round"), QStringLiteral("[PG_local]"));
  d.Port = QStringLiteral("55432");
  d.Database = QStringLiteral("qrv_test");
  d.Password = QStringLiteral("x=y;z");
  d.Params = {"ApplicationName=Mine", "LoginTimeout=5"};
  ASSERT_TRUE(actions->SaveConnection(d, QString())) << lastMessage().toStdString();
  // The same item list is passed in, so the driver comes back as [PG_local] rather than as
  // PostgreSQL.
  const TConnectionDef back = ReadConnectionDef(manager, "Round", ConnectionDriverItems(manager));
  EXPECT_EQ(back.DriverItem, QStringLiteral("[PG_local]"));
  EXPECT_EQ(back.Server, d.Server);
  EXPECT_EQ(back.Port, d.Port);
  EXPECT_EQ(back.User, d.User);
  EXPECT_EQ(back.Password, d.Password);
  EXPECT_EQ(back.Database, d.Database);
  EXPECT_EQ(back.Params, d.Params);
  // The tree row goes under the RDBMS of the base driver.
  EXPECT_TRUE(treeRows().contains("PostgreSQL > Round:1:1"));
}

TEST_F(ConnectionActionsTest, RefusedDefinitionsChangeNothing) {
  struct Case {
    TConnectionDef d;
    const char *message;
  };
  TConnectionDef noDriver = def("X", "");
  TConnectionDef badName = def("]x", "PostgreSQL");
  TConnectionDef arrow = def("a>b", "PostgreSQL");
  TConnectionDef broken = def("X", "[Broken]");
  TConnectionDef unknown = def("X", "[Unknown]");
  TConnectionDef badParam = def("X", "PostgreSQL");
  badParam.Params = {"[Evil]=1"};
  TConnectionDef blankPassword = def("X", "PostgreSQL");
  blankPassword.Password = QStringLiteral(" secret");
  TConnectionDef brokenValue = def("X", "PostgreSQL");
  brokenValue.Server = QStringLiteral("a\nb");
  // Each definition has exactly one fault, and only the start of the message is compared, since
  // some messages go on with details.
  const Case cases[] = {
      {def("  ", "PostgreSQL"), "Connection name cannot be empty"},
      {blankPassword, "Password cannot begin or end with a blank"},
      {brokenValue, "Connection values cannot contain line breaks"},
      {noDriver, "Please select a driver"},
      {badName, "Connection name cannot start with \"]\""},
      {arrow, "Connection name cannot contain \">\""},
      {broken, "Driver \"Broken\" has no known base driver"},
      {unknown, "Driver \"Unknown\" has no known base driver"},
      {badParam, "Parameter line 1"},
  };
  // Files and rows are captured once, so after all the refusals both must be unchanged byte for
  // byte and row for row.
  const QByteArray before = ReadTextFile(path("Connections.ini")).toUtf8();
  const QStringList rowsBefore = treeRows();
  for (const Case &c : cases) {
    shown.clear();
    EXPECT_FALSE(actions->SaveConnection(c.d, QString())) << c.message;
    ASSERT_EQ(shown.size(), 1u) << c.message;
    EXPECT_TRUE(shown[0].text.startsWith(QString::fromUtf8(c.message))) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].type, TKxMsgDlgType::Error);
  }
  EXPECT_EQ(ReadTextFile(path("Connections.ini")).toUtf8(), before);
  EXPECT_EQ(treeRows(), rowsBefore);
}

TEST_F(ConnectionActionsTest, OverwritingAnExistingConnection) {
  // The planted database row under Shop shows whether the old subtree goes or stays.
  tree.store().AppendRecordToTree("shopdb", "PostgreSQL > Shop > shopdb", true, 2, 2, false, QString());
  // "No" leaves both files and rows as they were; "Yes" leaves one clean subtree under the new RDBMS and
  // no empty RDBMS row.
  for (const int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer);
    shown.clear();
    // One answer per pass: the overwrite question is the first message, and any later message gets
    // Cancel from the empty queue.
    answers = {answer};
    // "shop" differs from the stored "Shop" only in case, and that is enough to find the existing
    // definition.
    const bool saved = actions->SaveConnection(def("shop", "MySQL"), QString());
    EXPECT_EQ(saved, answer == mrYes);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Connection \"shop\" already exists. Do you want to overwrite it?"));
    EXPECT_EQ(shown[0].type, TKxMsgDlgType::Confirmation);
    const IniFile ini(path("Connections.ini"));
    if (answer == mrNo) {
      EXPECT_EQ(ini.readString("Shop", "DriverID"), QStringLiteral("PG"));
      EXPECT_TRUE(treeRows().contains("PostgreSQL > Shop > shopdb:2:2"));
    } else {
      EXPECT_EQ(ini.readString("shop", "DriverID"), QStringLiteral("MySQL"));
      // Exactly one section matches "shop" ignoring case, so the old Shop was replaced rather than
      // kept beside it.
      EXPECT_EQ(ini.sections().filter("shop", Qt::CaseInsensitive).size(), 1);
      const QStringList rows = treeRows();
      // No row keeps the old spelling, so the database row planted under it went too.
      EXPECT_FALSE(rows.join("\n").contains("Shop", Qt::CaseSensitive)) << rows.join("\n").toStdString();
      int shopRows = 0;
      for (const QString &r : rows) shopRows += r.startsWith("MySQL > shop:") ? 1 : 0;
      EXPECT_EQ(shopRows, 1);
      // PostgreSQL still has Orders, so its row stays.
      EXPECT_TRUE(rows.contains("PostgreSQL:0:0"));
    }
  }
  // Overwriting the last connections of an RDBMS from another driver takes the RDBMS row away too.
  answers = {int(mrYes), int(mrYes)};
  // MySQL still has shop after Books moves, so its row stays; moving SHOP as well empties MySQL
  // and takes its row away.
  ASSERT_TRUE(actions->SaveConnection(def("Books", "Firebird"), QString()));
  EXPECT_TRUE(tree.store().FindTreeId("MySQL"));
  ASSERT_TRUE(actions->SaveConnection(def("SHOP", "Firebird"), QString()));
  EXPECT_FALSE(tree.store().FindTreeId("MySQL"));
  // Both moved connections now sit under Firebird.
  EXPECT_EQ(treeRows().filter("Firebird > ").size(), 2);
}

TEST_F(ConnectionActionsTest, EditingKeepsToTheConnectionFixedWhenTheEditorOpened) {
  tree.store().AppendRecordToTree("db", "PostgreSQL > Shop > db", true, 2, 2, false, QString());
  ASSERT_TRUE(select("PostgreSQL > Orders"));
  QString seenPath;
  // The hook receives the path fixed when the command started and passes it to SaveConnection, so
  // the rename hits Orders although Shop > db is current by then.
  actions->ShowEditor = [&](int action, const QString &p) {
    EXPECT_EQ(action, 1);
    seenPath = p;
    // While the editor is open something else becomes current (a refresh ends and reloads the tree).
    EXPECT_TRUE(select("PostgreSQL > Shop > db"));
    return actions->SaveConnection(def("Orders2", "PostgreSQL"), p);
  };
  answers = {int(mrNo)};  // no refresh now
  actions->acEditConnectionExecute();
  EXPECT_EQ(seenPath, QStringLiteral("PostgreSQL > Orders"));
  const IniFile ini(path("Connections.ini"));
  EXPECT_FALSE(ini.sectionExists("Orders"));
  EXPECT_TRUE(ini.sectionExists("Orders2"));
  EXPECT_TRUE(ini.sectionExists("Shop"));
  const QStringList rows = treeRows();
  EXPECT_TRUE(rows.contains("PostgreSQL > Shop > db:2:2"));
  EXPECT_TRUE(rows.contains("PostgreSQL > Orders2:1:1"));
  EXPECT_FALSE(rows.join("\n").contains("PostgreSQL > Orders:"));
  ASSERT_FALSE(shown.empty());
  // The refresh question names the renamed path, not the old one.
  EXPECT_EQ(shown.back().text,
            QStringLiteral("Would you like to update database tree items for \"PostgreSQL > Orders2\" connection now?"));
}

TEST_F(ConnectionActionsTest, EditingWithoutRenameAsksNothingAndRenamingOntoAnotherAsks) {
  ASSERT_TRUE(select("PostgreSQL > Shop"));
  // A rename to a case variant of the same name asks nothing: the definition takes the new values
  // (Server srv) and the tree row the new spelling SHOP.
  EXPECT_TRUE(actions->SaveConnection(def("SHOP", "PostgreSQL"), "PostgreSQL > Shop"));
  EXPECT_TRUE(shown.empty()) << lastMessage().toStdString();
  EXPECT_EQ(IniFile(path("Connections.ini")).readString("Shop", "Server"), QStringLiteral("srv"));
  EXPECT_TRUE(treeRows().contains("PostgreSQL > SHOP:1:1"));

  // Renaming SHOP onto the existing Orders asks to overwrite, and No keeps both definitions as
  // they were.
  answers = {int(mrNo)};
  EXPECT_FALSE(actions->SaveConnection(def("Orders", "PostgreSQL"), "PostgreSQL > SHOP"));
  const IniFile ini(path("Connections.ini"));
  EXPECT_TRUE(ini.sectionExists("SHOP"));
  EXPECT_EQ(ini.readString("Orders", "Server"), QStringLiteral("db2"));
}

TEST_F(ConnectionActionsTest, AReadOnlyFileChangesNothingAndSaysWhy) {
  tree.store().AppendRecordToTree("db", "PostgreSQL > Shop > db", true, 2, 2, false, QString());
  const QString file = path("Connections.ini");
  const QByteArray before = ReadTextFile(file).toUtf8();
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser));
  const QStringList rowsBefore = treeRows();

  // An edit, a new connection and a deletion are all refused before anything moves.
  EXPECT_FALSE(actions->SaveConnection(def("Shop2", "MySQL"), "PostgreSQL > Shop"));
  EXPECT_FALSE(actions->SaveConnection(def("Fresh", "MySQL"), QString()));
  ASSERT_TRUE(select("PostgreSQL > Shop"));
  // OK answers the delete question; the three refusals must be the only Error messages.
  answers = {int(mrOk)};
  actions->acDeleteConnectionExecute();
  std::vector<Shown> errors;
  for (const Shown &s : shown)
    if (s.type == TKxMsgDlgType::Error) errors.push_back(s);
  ASSERT_EQ(errors.size(), 3u);
  for (const Shown &s : errors) EXPECT_TRUE(s.text.contains("read-only")) << s.text.toStdString();

  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(ReadTextFile(file).toUtf8(), before);
  EXPECT_EQ(treeRows(), rowsBefore);
  // The manager's definitions did not change either.
  EXPECT_TRUE(manager.hasDefinition("Shop"));
  EXPECT_FALSE(manager.hasDefinition("Shop2"));
}

TEST_F(ConnectionActionsTest, DeletingConnections) {
  tree.store().AppendRecordToTree("db", "MySQL > Books > db", true, 2, 2, false, QString());
  // The default database lies under Books, so DefaultDBRemoved should fire once, when Books is
  // deleted.
  defaultDB = QStringLiteral("MySQL > Books > db");
  struct Case {
    const char *path;
    int answer;
    bool rdbmsStays;
  };
  // Cancel keeps it; one of two keeps the RDBMS row; the last one takes it away.
  const Case cases[] = {{"PostgreSQL > Shop", mrCancel, true},
                        {"PostgreSQL > Shop", mrOk, true},
                        {"PostgreSQL > Orders", mrOk, false},
                        {"MySQL > Books", mrOk, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // The path is selected again in every case, because the previous deletion may have moved the
    // current item.
    ASSERT_TRUE(select(c.path));
    shown.clear();
    answers = {c.answer};
    actions->acDeleteConnectionExecute();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Are you sure you want to delete connection \"%1\"?").arg(c.path));
    // name is everything after the RDBMS segment, and rdbms is the first segment.
    const QString name = QString::fromUtf8(c.path).section(" > ", 1);
    const QString rdbms = QString::fromUtf8(c.path).section(" > ", 0, 0);
    const bool gone = c.answer == mrOk;
    EXPECT_EQ(IniFile(path("Connections.ini")).sectionExists(name), !gone);
    EXPECT_EQ(tree.store().FindTreeId(c.path), !gone);
    EXPECT_EQ(tree.store().FindTreeId(rdbms), c.rdbmsStays);
  }
  EXPECT_FALSE(tree.store().FindTreeId("MySQL > Books > db"));
  EXPECT_EQ(defaultDBRemovedCalls, 1);
}

TEST_F(ConnectionActionsTest, DeletionKeepsToTheItemCurrentWhenTheQuestionWasAsked) {
  tree.store().AppendRecordToTree("a", "PostgreSQL > Shop > a", true, 2, 2, false, QString());
  tree.store().AppendRecordToTree("b", "MySQL > Books > b", true, 2, 2, false, QString());
  struct Case {
    const char *current;
    const char *meanwhile;  // what becomes current while the question is up (a refresh ended)
    void (TConnectionActions::*command)();
    const char *gone;
  };
  const Case cases[] = {
      {"PostgreSQL > Shop > a", "MySQL > Books > b", &TConnectionActions::acDeleteDBFromTreeExecute,
       "PostgreSQL > Shop > a"},
      {"PostgreSQL > Orders", "MySQL > Books", &TConnectionActions::acDeleteConnectionExecute, "PostgreSQL > Orders"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.current);
    ASSERT_TRUE(select(c.current));
    // The question hook makes another item current before it answers OK; the command must still
    // delete the item that was current when it asked.
    actions->Message = [&](const QString &, TKxMsgDlgType, TKxMsgDlgButtonSet, int) {
      EXPECT_TRUE(select(c.meanwhile));
      return int(mrOk);
    };
    (actions.get()->*c.command)();
    EXPECT_FALSE(tree.store().FindTreeId(c.gone));
    EXPECT_TRUE(tree.store().FindTreeId(c.meanwhile));
  }
  // Books, which was current meanwhile in the second case, keeps its section; Orders loses its.
  EXPECT_TRUE(IniFile(path("Connections.ini")).sectionExists("Books"));
  EXPECT_FALSE(IniFile(path("Connections.ini")).sectionExists("Orders"));
}

TEST_F(ConnectionActionsTest, AddingDatabasesChecksTheStoreAndRefusesBadNames) {
  // A hidden row (visible false) already holds the name "hidden".
  tree.store().AppendRecordToTree("hidden", "PostgreSQL > Shop > hidden", false, 2, 2, false, QString());
  ASSERT_TRUE(select("PostgreSQL > Shop"));
  std::deque<QString> names;
  // Each call takes the next typed name and confirms it.
  actions->AskDatabaseName = [&](QString &n) {
    n = names.front();
    names.pop_front();
    return true;
  };
  struct Case {
    const char *typed;
    const char *message;  // empty: added
  };
  // Typed names are trimmed and compared ignoring case with every row, hidden ones included: "
  // HIDDEN " is reported as "HIDDEN" already existing.
  const Case cases[] = {
      {"hidden", "Database \"hidden\" already exists for \"PostgreSQL > Shop\" connection"},
      {" HIDDEN ", "Database \"HIDDEN\" already exists for \"PostgreSQL > Shop\" connection"},
      {"a > b", "Database name cannot contain \">\""},
      {"two\nlines", "Database name cannot contain line breaks"},
      {"O'Hara", ""},
      {"Ünïcode 数据", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(select("PostgreSQL > Shop"));
    shown.clear();
    names = {QString::fromUtf8(c.typed)};
    actions->acAddDBToTreeExecute();
    const QString expected = QString::fromUtf8(c.message);
    if (expected.isEmpty()) {
      EXPECT_TRUE(shown.empty()) << lastMessage().toStdString();
      const QString p = QStringLiteral("PostgreSQL > Shop > ") + QString::fromUtf8(c.typed).trimmed();
      EXPECT_TRUE(tree.store().FindTreeId(p));
      EXPECT_EQ(controller->CurrTreeId().FullName, p);
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, expected);
    }
  }
  // Whatever its case, "hidden" still has exactly one row.
  EXPECT_EQ(tree.rows("SELECT COUNT(*) FROM Tree WHERE FullName = 'PostgreSQL > Shop > hidden' COLLATE NOCASE"),
            QStringList({"1"}));
  // The hidden one was shown instead of doubled.
  EXPECT_GE(controller->Model()->RowOf("PostgreSQL > Shop > hidden"), 0);
}

TEST_F(ConnectionActionsTest, DeletingADatabaseAndTheDefaultOne) {
  tree.store().AppendRecordToTree("a", "PostgreSQL > Shop > a", true, 2, 2, false, QString());
  tree.store().AppendRecordToTree("s", "PostgreSQL > Shop > a > s", true, 3, 3, false, QString());
  tree.store().AppendRecordToTree("b", "PostgreSQL > Shop > b", true, 2, 2, false, QString());
  // The default database differs from the row's path only in case, yet it still counts as deleted.
  defaultDB = QStringLiteral("postgresql > shop > A");
  ASSERT_TRUE(select("PostgreSQL > Shop > a > s"));
  // Deletion is offered for the database row only, not for a row below it.
  EXPECT_FALSE(actions->DeleteDatabaseEnabled());
  ASSERT_TRUE(select("PostgreSQL > Shop > a"));
  EXPECT_TRUE(actions->DeleteDatabaseEnabled());
  answers = {int(mrOk)};
  actions->acDeleteDBFromTreeExecute();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Are you sure you want to delete database \"PostgreSQL > Shop > a\" from "
                                          "the tree?\nPlease note: this will not drop your physical database."));
  // The database row goes with its subtree, while the sibling b stays.
  EXPECT_FALSE(tree.store().FindTreeId("PostgreSQL > Shop > a"));
  EXPECT_FALSE(tree.store().FindTreeId("PostgreSQL > Shop > a > s"));
  EXPECT_TRUE(tree.store().FindTreeId("PostgreSQL > Shop > b"));
  EXPECT_EQ(defaultDBRemovedCalls, 1);
  // Afterwards the view's current row is 0.
  EXPECT_EQ(controller->View()->Row(), 0);
}

TEST_F(ConnectionActionsTest, EnablingFollowsTheCurrentItemAndTheBusyTree) {
  struct Case {
    const char *current;
    bool edit, change, deleteDb;
  };
  tree.store().AppendRecordToTree("d", "PostgreSQL > Shop > d", true, 2, 2, false, QString());
  // Nothing current and the RDBMS row enable nothing; a connection enables edit and change, and a
  // database also enables delete.
  const Case cases[] = {{"", false, false, false},
                        {"PostgreSQL", false, false, false},
                        {"PostgreSQL > Shop", true, true, false},
                        {"PostgreSQL > Shop > d", true, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.current);
    // An empty path selects nothing, and the tree is only reloaded.
    if (*c.current) ASSERT_TRUE(select(c.current));
    else controller->ReInitTree();
    EXPECT_EQ(actions->EditConnectionEnabled(), c.edit);
    EXPECT_EQ(actions->ChangeConnectionEnabled(), c.change);
    EXPECT_EQ(actions->DeleteDatabaseEnabled(), c.deleteDb);
  }

  // While a refresh runs nothing may be added or deleted; editing stays open but its OK is refused.
  ASSERT_TRUE(select("PostgreSQL > Shop > d"));
  // RefreshItem starts a refresh that keeps the tree busy while the checks below run.
  ASSERT_TRUE(controller->RefreshItem("PostgreSQL > Shop"));
  ASSERT_TRUE(controller->IsTreeBusy());
  EXPECT_TRUE(actions->EditConnectionEnabled());
  EXPECT_FALSE(actions->ChangeConnectionEnabled());
  EXPECT_FALSE(actions->DeleteDatabaseEnabled());
  int asked = 0;
  actions->AskDatabaseName = [&](QString &n) {
    ++asked;
    n = QStringLiteral("new");
    return true;
  };
  // Two OKs are queued in case a question were asked; shown must stay empty, so none was.
  answers = {int(mrOk), int(mrOk)};
  actions->acDeleteConnectionExecute();
  actions->acDeleteDBFromTreeExecute();
  actions->acAddDBToTreeExecute();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(shown.empty());
  // A save is refused with a message while the refresh runs, and neither the row nor the sections
  // change.
  EXPECT_FALSE(actions->SaveConnection(def("New", "PostgreSQL"), QString()));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Cannot change drivers settings while the DB tree updating is in progress. "
                                          "Please wait until it is finished."));
  EXPECT_TRUE(tree.store().FindTreeId("PostgreSQL > Shop > d"));
  EXPECT_TRUE(IniFile(path("Connections.ini")).sectionExists("Shop"));
  EXPECT_FALSE(IniFile(path("Connections.ini")).sectionExists("New"));
  // The test waits for the refresh and then handles events until the tree is idle, so TearDown
  // does not run while the refresh is still busy.
  controller->WaitForRefresh();
  while (controller->IsTreeBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

TEST_F(ConnectionActionsTest, DefinitionsAreNotReloadedWhileAQueryRuns) {
  // A non-empty caption means a query is running, and the refusal names its tab.
  actions->RunningQueryCaption = [] { return QStringLiteral("Query3"); };
  EXPECT_FALSE(actions->CanReloadFDManager());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Cannot change driver settings while an SQL query is running (tab "
                                          "\"Query3\"). Please wait until it is finished."));
  const QByteArray before = ReadTextFile(path("Connections.ini")).toUtf8();
  // Saving is refused too, and the file stays as it was.
  EXPECT_FALSE(actions->SaveConnection(def("New", "PostgreSQL"), QString()));
  EXPECT_EQ(ReadTextFile(path("Connections.ini")).toUtf8(), before);
  // An empty caption means no query runs, so reloading is allowed again.
  actions->RunningQueryCaption = [] { return QString(); };
  EXPECT_TRUE(actions->CanReloadFDManager());
}

}  // namespace
