/*
 * Keeps two INI files in memory, one of virtual drivers and one of named connection definitions,
 * behind a reader-writer lock, and turns a definition name into driver parameters and an open
 * connection. Reading methods take a shared lock and call the *Locked helpers, which expect the
 * lock to be held already. open and openParams go through the public locking methods one call at a
 * time, so no lock is held while a driver opens. Writing edits a copy of the connection file and
 * commits it to disk through a save file. The in-memory copy is replaced only after that commit
 * succeeds, so memory and disk change together or not at all.
 */
#include "dal/conn_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>

#include "dal/dalutil.h"
#include "dal/drivers.h"
#include "dal/drivertable.h"

namespace qrv::dal {

namespace {
// Key of a Drivers.ini section that names the real driver behind a virtual one; it is skipped when
// a virtual driver's keys are copied into parameters, so it never reaches a driver.
const QString kBaseDriverId = QStringLiteral("BaseDriverID");
const QString kDriverId = QStringLiteral("DriverID");
const QString kDatabase = QStringLiteral("Database");
// A database name equal to this text counts as no override at all.
const QString kNoDbName = QStringLiteral("NO_DB_NAME");

// Shared start of both error texts. The trailing CR LF puts the driver's message on its own line:
// for "Sales" the head is Could not establish connection "Sales": followed by a line break.
QString ConnectFailedHead(const QString &defName) {
  return QStringLiteral("%1 \"%2\":%3").arg(QStringLiteral("Could not establish connection"), defName,
                                             QStringLiteral("\r\n"));
}
}  // namespace

// Examples: ("PG", "books") is true; ("sqlite", "x.db") is false because SQLite is matched
// ignoring case; ("PG", "") and ("PG", "NO_DB_NAME") are false.
bool DatabaseOverrideApplies(const QString &baseDriverId, const QString &dbName) {
  return !dbName.isEmpty() && dbName != kNoDbName &&
         baseDriverId.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0;
}

// Differs from CreateConnectionErrorText only in the tail: the message is normalised here and no
// error code is appended.
QString ReConnectErrorText(const QString &defName, const QString &message) {
  return ConnectFailedHead(defName) + NormalizeErrorText(message);
}

QString CreateConnectionErrorText(const QString &defName, const QString &message) {
  return ConnectFailedHead(defName) + message + AddErrorCode(ErrCodeConnectionFailed);
}

// The IniFile is replaced even when path does not exist; the result only reports whether the file
// existed when checked.
bool ConnectionManager::loadDriverDefs(const QString &path) {
  std::unique_lock lk(mx_);
  drivers_ = IniFile(path);
  return QFileInfo::exists(path);
}

bool ConnectionManager::loadConnectionDefs(const QString &path) {
  std::unique_lock lk(mx_);
  connections_ = IniFile(path);
  return QFileInfo::exists(path);
}

// A file whose name is empty was never loaded and is skipped.
void ConnectionManager::reload() {
  std::unique_lock lk(mx_);
  if (!drivers_.fileName().isEmpty()) drivers_.reload();
  if (!connections_.fileName().isEmpty()) connections_.reload();
}

QString ConnectionManager::driverDefsPath() const {
  std::shared_lock lk(mx_);
  return drivers_.fileName();
}

QString ConnectionManager::connectionDefsPath() const {
  std::shared_lock lk(mx_);
  return connections_.fileName();
}

// Empty when no connection file is loaded. absoluteSqlitePathLocked resolves relative SQLite
// databases against this same folder.
QString ConnectionManager::definitionsDir() const {
  std::shared_lock lk(mx_);
  return connections_.fileName().isEmpty() ? QString() : QFileInfo(connections_.fileName()).absolutePath();
}

QStringList ConnectionManager::definitionNames() const {
  std::shared_lock lk(mx_);
  return connections_.sections();
}

bool ConnectionManager::hasDefinition(const QString &name) const {
  std::shared_lock lk(mx_);
  return !name.isEmpty() && connections_.sectionExists(name);
}

// Caller holds mx_. Driver keys go in first and the definition's keys after, so set() replaces a
// driver value with the definition's value for the same key, case ignored, while keeping the
// driver key's position. For example, driver Port=5432 and definition Port=6000 give Port=6000.
ConnParams ConnectionManager::paramsLocked(const QString &name) const {
  ConnParams p;
  if (name.isEmpty() || !connections_.sectionExists(name)) return p;
  const QString driver = connections_.readString(name, kDriverId).trimmed();
  if (!driver.isEmpty() && drivers_.sectionExists(driver)) {
    for (const QString &k : drivers_.sectionKeys(driver))
      if (k.compare(kBaseDriverId, Qt::CaseInsensitive) != 0) p.set(k, drivers_.readString(driver, k));
  }
  for (const QString &k : connections_.sectionKeys(name)) p.set(k, connections_.readString(name, k));
  return p;
}

// Caller holds mx_. A DriverID naming no Drivers.ini section is taken as the base driver itself.
// One naming a section is replaced by that section's BaseDriverID, which may be empty.
QString ConnectionManager::baseDriverLocked(const QString &name) const {
  if (name.isEmpty() || !connections_.sectionExists(name)) return QString();
  const QString driver = connections_.readString(name, kDriverId).trimmed();
  if (!driver.isEmpty() && drivers_.sectionExists(driver))
    return drivers_.readString(driver, kBaseDriverId).trimmed();
  return driver;
}

ConnParams ConnectionManager::definitionParams(const QString &name) const {
  std::shared_lock lk(mx_);
  return paramsLocked(name);
}

QString ConnectionManager::baseDriverId(const QString &name) const {
  std::shared_lock lk(mx_);
  return baseDriverLocked(name);
}

QString ConnectionManager::virtualBaseDriver(const QString &driverId) const {
  std::shared_lock lk(mx_);
  if (driverId.isEmpty() || !drivers_.sectionExists(driverId)) return QString();
  return drivers_.readString(driverId, kBaseDriverId).trimmed();
}

// The override is applied before the SQLite path step, and DriverID is replaced last. paramsLocked
// copied the virtual name in, so this replacement is what makes the driver see its base ID.
// Example: DriverID=MyPG (BaseDriverID=PG), Database=a, override "b" gives Database=b and
// DriverID=PG. An empty base leaves DriverID as written.
ConnParams ConnectionManager::connectParams(const QString &name, const QString &dbOverride) const {
  std::shared_lock lk(mx_);
  ConnParams p = paramsLocked(name);
  const QString base = baseDriverLocked(name);
  if (DatabaseOverrideApplies(base, dbOverride)) p.set(kDatabase, dbOverride);
  absoluteSqlitePathLocked(base, p);
  if (!base.isEmpty()) p.set(kDriverId, base);
  return p;
}

// Leaves untouched an empty name, :memory:, file: URIs, absolute paths, and every path when no
// connection file is loaded. Otherwise the path is joined to the folder of Connections.ini and
// cleaned: data/../x.db beside /etc/q/Connections.ini becomes /etc/q/x.db.
void ConnectionManager::absoluteSqlitePathLocked(const QString &base, ConnParams &p) const {
  if (base.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0) return;
  const QString db = p.value(kDatabase).trimmed();
  const bool special =
      db.isEmpty() || db == QLatin1String(":memory:") || db.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
  if (!special && QDir::isRelativePath(db) && !connections_.fileName().isEmpty())
    p.set(kDatabase, QDir::cleanPath(QFileInfo(connections_.fileName()).absoluteDir().absoluteFilePath(db)));
}

// Each step takes and releases its own lock through the public methods, so the driver's open runs
// with mx_ free. A non-empty baseDriver wins over the definition's. Driver creation and opening
// both report failures through err.
ConnectionPtr ConnectionManager::open(const QString &baseDriver, const QString &name, const QString &dbName,
                                      DbError *err) const {
  // Checked first so that an unknown name yields ObjectNotFound rather than a driver error.
  if (!hasDefinition(name)) {
    SetError(err, QStringLiteral("Connection definition \"%1\" not found").arg(name), ErrObjectNotFound,
             QString(), DbErrorKind::ObjectNotFound);
    return nullptr;
  }
  const QString base = baseDriver.isEmpty() ? baseDriverId(name) : baseDriver;
  ConnectionPtr c = CreateDriverConnection(base, err);
  if (!c) return nullptr;
  if (!c->open(openParams(base, name, dbName), err)) return nullptr;
  return c;
}

// Starts from connectParams with no override, then applies the database rule with the base driver
// the caller names. Example: a caller passing "PG" for a definition whose base is SQLite still
// gets dbName as Database, while the SQLite path step has already run for the definition's own
// base.
ConnParams ConnectionManager::openParams(const QString &baseDriver, const QString &name, const QString &dbName) const {
  const QString base = baseDriver.isEmpty() ? baseDriverId(name) : baseDriver;
  ConnParams p = connectParams(name, QString());
  // The rule is applied with the base driver the caller names, so that it decides as the caller expects.
  if (DatabaseOverrideApplies(base, dbName)) p.set(kDatabase, dbName);
  return p;
}

ConnectionPtr ConnectionManager::openConnection(const QString &name, const QString &dbOverride,
                                                DbError *err) const {
  return open(QString(), name, dbOverride, err);
}

// The old connection is closed before the new one is opened. conn is replaced only on success; on
// failure it keeps the closed object.
QString ConnectionManager::reConnect(ConnectionPtr &conn, const QString &baseDriver, const QString &name,
                                     const QString &dbName) const {
  if (conn) conn->close();
  DbError e;
  ConnectionPtr c = open(baseDriver, name, dbName, &e);
  if (!c) return ReConnectErrorText(name, e.message);
  conn = std::move(c);
  return QString();
}

// errorText is optional; when given, it is cleared on success.
ConnectionPtr ConnectionManager::createConnection(const QString &baseDriver, const QString &name,
                                                  const QString &dbName, QString *errorText) const {
  DbError e;
  ConnectionPtr c = open(baseDriver, name, dbName, &e);
  if (errorText) *errorText = c ? QString() : CreateConnectionErrorText(name, e.message);
  return c;
}

QStringList ConnectionManager::virtualDriverNames() const {
  std::shared_lock lk(mx_);
  return drivers_.sections();
}

QStringList ConnectionManager::definitionLines(const QString &name) const {
  std::shared_lock lk(mx_);
  if (name.isEmpty() || !connections_.sectionExists(name)) return {};
  return connections_.sectionValues(name);
}

// Mirrors paramsLocked over typed values: virtual-driver keys first, typed keys over them. A
// DriverID naming no section stays as the base. Unlike connectParams, DriverID is overwritten even
// when the base is empty.
ConnParams ConnectionManager::resolveTypedParams(const ConnParams &typed) const {
  std::shared_lock lk(mx_);
  const QString driver = typed.value(kDriverId).trimmed();
  ConnParams p;
  QString base = driver;
  if (!driver.isEmpty() && drivers_.sectionExists(driver)) {
    for (const QString &k : drivers_.sectionKeys(driver))
      if (k.compare(kBaseDriverId, Qt::CaseInsensitive) != 0) p.set(k, drivers_.readString(driver, k));
    base = drivers_.readString(driver, kBaseDriverId).trimmed();
  }
  for (const auto &kv : typed.items()) p.set(kv.first, kv.second);
  // A relative SQLite file is the one the saved definition will open, not one beside the program.
  absoluteSqlitePathLocked(base, p);
  p.set(kDriverId, base);
  return p;
}

// Called with the writer lock held by writeDefinition or eraseDefinition. Only changed is written
// and connections_ is not touched, so a failure leaves memory as it was. The error names the file
// with native separators.
bool ConnectionManager::commitConnections(const IniFile &changed, QString *error) {
  const QString path = changed.fileName();
  auto fail = [&](const QString &why) {
    if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), why);
    return false;
  };
  if (path.isEmpty()) return fail(QStringLiteral("no file name"));
  // The owner's write permission decides, also for a user whom the system would let write anyway.
  if (QFileInfo::exists(path) && !(QFile::permissions(path) & QFileDevice::WriteOwner))
    return fail(QStringLiteral("the file is read-only"));
  // QSaveFile writes to a temporary file and renames it over path only at commit; cancelWriting
  // discards the temporary and leaves the old file in place.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
  const QByteArray bytes = changed.text().toUtf8();
  // A short write counts as a failure.
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return fail(f.errorString());
  }
  // Set on the temporary file, so the file never exists with wider rights, even for a moment.
  if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    f.cancelWriting();
    return fail(QStringLiteral("its permissions cannot be set"));
  }
  if (!f.commit()) return fail(f.errorString());
  return true;
}

// Validation runs before the lock is taken. The trimmed name must be non-empty, on one line and
// not start with ']'. Each trimmed key must be non-empty, on one line, contain no '=' and not
// start with '[' or ';'. Each value must be on one line. A single bad entry, such as key "a=b",
// rejects the whole call.
bool ConnectionManager::writeDefinition(const QString &name, const QList<QPair<QString, QString>> &keys,
                                        const QString &replaces, QString *error) {
  auto oneLine = [](const QString &t) { return !t.contains(u'\r') && !t.contains(u'\n'); };
  bool sound = !name.trimmed().isEmpty() && oneLine(name) && !name.trimmed().startsWith(u']');
  for (const auto &kv : keys) {
    const QString k = kv.first.trimmed();
    sound = sound && !k.isEmpty() && oneLine(kv.first) && oneLine(kv.second) && !k.contains(u'=') &&
            !k.startsWith(u'[') && !k.startsWith(u';');
  }
  if (!sound) {
    if (error) *error = QStringLiteral("The definition \"%1\" cannot be written as it stands").arg(name);
    return false;
  }
  std::unique_lock lk(mx_);
  // Working copy; connections_ takes it only after the disk commit succeeds.
  IniFile changed = connections_;
  // The new section is complete before the old one goes; both reach the disk in one rename.
  changed.eraseSection(name);
  // Keys are written in the order given.
  for (const auto &kv : keys) changed.writeString(name, kv.first, kv.second);
  // With an empty key list the section would not exist; an empty DriverID keeps the name as a
  // section.
  if (!changed.sectionExists(name)) changed.writeString(name, kDriverId, QString());
  // A replaces equal to name, case ignored, is the section just written and is kept; any other
  // name is removed in the same write.
  if (!replaces.isEmpty() && replaces.compare(name, Qt::CaseInsensitive) != 0) changed.eraseSection(replaces);
  if (!commitConnections(changed, error)) return false;
  connections_ = std::move(changed);
  return true;
}

bool ConnectionManager::eraseDefinition(const QString &name, QString *error) {
  std::unique_lock lk(mx_);
  // Nothing to remove: reports success without touching the file.
  if (name.isEmpty() || !connections_.sectionExists(name)) return true;
  IniFile changed = connections_;
  changed.eraseSection(name);
  if (!commitConnections(changed, error)) return false;
  connections_ = std::move(changed);
  return true;
}

}  // namespace qrv::dal
