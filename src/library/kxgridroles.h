#pragma once
// What a TKxGrid reads from the model its owner hands it, and the value record it makes of one cell.
//
// Any QAbstractItemModel serves: its rows are the grid's rows (row r shows model row r), its columns are
// fields named by their horizontal header text (Qt::DisplayRole), and a grid column shows the field its
// Fieldname names (ignoring case). The grid asks only for the cells it paints or measures, each with one
// multiData request, and keeps nothing per cell: the model decides how values are held.
#include <QColor>
#include <QModelIndex>
#include <QString>

namespace qrv {

// The cached-update state of the record a cell belongs to.
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

// The roles of a cell.
enum TKxGridRole : int {
  crValue = Qt::DisplayRole,        // QString: the text to show ("BINARY DATA", "ERROR" as the model words them)
  crFontColor = Qt::ForegroundRole, // QColor or QBrush, optional: replaces the column's FontColor
  crNull = Qt::UserRole + 0x4B00,   // bool: the value is NULL (crValue is then ignored)
  crBinary,                         // bool: a binary value, shown by its placeholder text
  crError,                          // bool: the value could not be read; crValue holds the word shown
  crUpdateStatus,                   // int, a TUpdateStatus
};

// The value of one cell as the grid draws and measures it.
struct TCellVal {
  QString Value;
  TUpdateStatus UpdateStatus = usUnmodified;
  bool IsError = false;
  bool IsNull = false;
  bool IsBinary = false;
  QColor FontColor;  // invalid: the column's colour
};

// Reads every role of the cell in one request to its model. An invalid index gives the empty record.
TCellVal KxGridCellVal(const QModelIndex &AIndex);

}  // namespace qrv
