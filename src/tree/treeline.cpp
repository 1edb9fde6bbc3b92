/*
 * Builds the text a row shows, the current-item value taken from a row's columns, and the test for
 * which row kinds are drawn with an expander.
 */
#include "tree/treeline.h"

#include <QStringList>

#include "dal/drivertable.h"
#include "tree/treekinds.h"

namespace qrv {

QString TreeLineText(const QString &name, const QString &info) {
  QString text = name + info;
  for (QChar &c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  return text;
}

// Assigning a default-constructed item empties every text and puts both integers back to kNone.
void TTreeItem::SetZero() { *this = TTreeItem(); }

TTreeItem TTreeItem::FromRow(const QString &fullName, const QString &name, const QString &info, int level,
                             int type) {
  TTreeItem it;
  it.FullName = fullName;
  it.Name = name;
  it.Info = info;
  it.Level = level;
  it.ItemType = type;
  // QStringList::value returns an empty string past the end, so a shallow row leaves the deeper
  // parts empty and gives the driver lookup an empty name.
  const QStringList parts = fullName.split(QString(kTreeSeparator));
  it.BaseDriverID = RDBMSNameToDriverID(parts.value(TreeLevel::Rdbms));
  it.Connection = parts.value(TreeLevel::Connection);
  it.Database = parts.value(TreeLevel::Database);
  it.Schema = parts.value(TreeLevel::Schema);
  return it;
}

bool TreeKindHasExpander(int type) {
  if (type == TreeKind::Synonym || type == TreeKind::Column || type == TreeKind::TableIndex) return false;
  // Every kind from Sequence through ExternalTable, inclusive, is a leaf.
  if (type >= TreeKind::Sequence && type <= TreeKind::ExternalTable) return false;
  return type != TreeKind::PackageBody && type != TreeKind::PackageRoutine;
}

}  // namespace qrv
