#pragma once
// The values the tree view works with: TTreeLine, what one shown row paints, and TTreeItem, the
// current tree item the window's commands act on. Plain values: no widgets, no database.
#include <QString>

namespace qrv {

// One row of the tree view as it is painted.
struct TTreeLine {
  QString FullName;
  QString Name;  // the row's Name followed by its Info, every CR and LF replaced by a blank
  int Level = 0;
  int ItemType = 0;
  bool Expanded = false;
};

// The text a row shows: name and info, line breaks made blanks.
QString TreeLineText(const QString &name, const QString &info);

// The current tree item.
struct TTreeItem {
  static constexpr int kNone = -2147483647;

  QString FullName, Name, Info;
  int Level = kNone;
  int ItemType = kNone;
  QString BaseDriverID;  // driver of the row's RDBMS (its first FullName part)
  QString Connection, Database, Schema;  // FullName parts 2, 3 and 4, empty when the row is not that deep

  // Empties every text and sets both integers to kNone.
  void SetZero();
  bool IsEmpty() const { return FullName.isEmpty(); }
  // The item of a row: the parts and the driver are taken from the full name.
  static TTreeItem FromRow(const QString &fullName, const QString &name, const QString &info, int level, int type);
};

// Whether a row of this kind is drawn with an expander (everything but the leaf kinds 6, 9, 10, 13 to
// 25, 28 and 29; category rows have one).
bool TreeKindHasExpander(int type);

}  // namespace qrv
