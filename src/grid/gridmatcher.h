#pragma once
// The match table of a search in the result frame, worked out away from the window: for every record
// of the result, whether its row text (the texts of its fields in the grid's column order, each followed
// by a blank; NULL as empty text, binary fields left out) holds the search text. The hits are kept as the
// sorted record numbers of the grid's shown order, so that the next or previous matching record is one
// binary search.
//
// TMatchSnapshot is taken on the window thread: it holds the fetched rows (shared, never changed while
// shown), the physical row and the record number of each record in the unsorted order, and the row texts
// of the records whose values were edited or appended (read from the memory table, which only the window
// thread touches). BuildMatches then reads nothing but the snapshot, on any thread, and stops early when
// asked to.
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "dal/memtable.h"
#include "dal/rowset.h"

namespace qrv {

struct TMatchSearch {
  QString Text;
  bool CaseSensitive = false;
  bool WholeWord = false;
  bool RegEx = false;
};

struct TMatchSnapshot {
  dal::RowSetPtr Rows;
  std::vector<int> Fields;                 // in the grid's column order, binary fields left out
  std::vector<qsizetype> PhysRows;         // unsorted position -> physical row
  std::vector<qint64> RecNos;              // unsorted position -> record number in the shown order (0: hidden)
  std::vector<qsizetype> OwnTextPos;       // positions whose row text is given below (edited or appended)
  std::vector<QString> OwnTexts;           // their row texts

  // The snapshot of ATable for the fields AFields (in column order).
  static std::shared_ptr<TMatchSnapshot> Take(const dal::MemTable &ATable, const std::vector<int> &AFields);
  qsizetype Count() const { return qsizetype(PhysRows.size()); }
};

// The row text of a record of ATable, as the match table tests it.
QString MatchRowText(const dal::MemTable &ATable, qsizetype ARow, const std::vector<int> &AFields);

// The record numbers of the matching records, ascending; empty when none matches or the search text is
// not a valid regular expression. Stops with AOk false when ACancel is set.
std::vector<qint64> BuildMatches(const TMatchSnapshot &ASnapshot, const TMatchSearch &ASearch,
                                 const std::atomic<bool> &ACancel, bool *AOk = nullptr);

}  // namespace qrv
