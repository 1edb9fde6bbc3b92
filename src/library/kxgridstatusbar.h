#pragma once
// The status bar under a data grid: the current row and the row count, the current column and the column
// count, the current field's data type, and a free text on the left. It may watch a grid: it then follows
// the grid's current cell and counts through the grid's signals; the grid knows nothing of it.
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QStatusBar>

#include "library/kxgrid.h"

namespace qrv {

class TKxGridStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit TKxGridStatusBar(QWidget *AOwner = nullptr);

  // Follows AGrid from now on (null: none): Row := its current row + 1, Field := its current column + 1
  // (0 without a current cell), RowCount and FieldCount := its counts, taken at once and on every change.
  // A grid watched before is let go.
  void Watch(TKxGrid *AGrid);
  TKxGrid *Watched() const { return FGrid; }

  int Row() const { return FRow; }
  void SetRow(int AValue);
  int RowCount() const { return FRowCount; }
  void SetRowCount(int AValue);
  int Field() const { return FField; }
  void SetField(int AValue);
  int FieldCount() const { return FFieldCount; }
  void SetFieldCount(int AValue);
  // Shown with the next assignment of Field or FieldCount.
  QString FieldType() const { return FFieldType; }
  void SetFieldType(const QString &AValue) { FFieldType = AValue; }
  QString SimpleText() const { return FSimpleText; }
  void SetSimpleText(const QString &AValue);

  // "Row %.0n of %.0n": whole numbers with the locale's thousands separator.
  static QString RowsText(double ARow, double ARowCount, const QLocale &ALocale = QLocale());
  static QString FieldsText(int AField, int AFieldCount);

  QLabel *lbRows = nullptr;
  QLabel *lbFields = nullptr;
  QLabel *lbFieldType = nullptr;
  QLabel *lbSimpleText = nullptr;

 private:
  void renderRows();
  void renderFields();
  void takeCurrent(int ACol, int ARow);

  QPointer<TKxGrid> FGrid;
  QList<QMetaObject::Connection> FGridConnections;

  int FRow = 0;
  int FRowCount = 0;
  int FField = 0;
  int FFieldCount = 0;
  QString FFieldType;
  QString FSimpleText;
};

}  // namespace qrv
