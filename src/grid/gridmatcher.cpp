/*
 * Take copies the row mapping on the window thread, and BuildMatches reads only that copy. For
 * each position in the unsorted order, the copy holds the physical row, the record number and, for
 * appended or overlaid rows, a row text built in advance. BuildMatches then walks those positions
 * in order. It pairs each one with its text built in advance through one cursor that moves forward
 * only, tests the regular expression, and sorts the record numbers it collects.
 */
#include "grid/gridmatcher.h"

#include <algorithm>

#include "dal/sqlite_functions.h"
#include "util/regex.h"

namespace qrv {

QString MatchRowText(const dal::MemTable &ATable, qsizetype ARow, const std::vector<int> &AFields) {
  QString text;
  for (int f : AFields) {
    text += ATable.rowText(ARow, f);
    text += QLatin1Char(' ');
  }
  return text;
}

// A row at or past the fetched row count is an appended one, and an overlaid row has edited
// values; the fetched RowSet cannot give the text of either, so it is built now from the memory
// table. Positions are pushed in ascending order, which the cursor in BuildMatches relies on.
std::shared_ptr<TMatchSnapshot> TMatchSnapshot::Take(const dal::MemTable &ATable, const std::vector<int> &AFields) {
  auto s = std::make_shared<TMatchSnapshot>();
  s->Rows = ATable.rows();
  s->Fields = AFields;
  const qsizetype n = ATable.naturalCount();
  const qsizetype base = s->Rows ? s->Rows->rowCount() : 0;
  s->PhysRows.resize(size_t(n));
  for (qsizetype pos = 0; pos < n; ++pos) {
    const qsizetype row = ATable.naturalRow(pos);
    s->PhysRows[size_t(pos)] = row;
    if (row >= base || ATable.rowOverlay(row)) {
      s->OwnTextPos.push_back(pos);
      s->OwnTexts.push_back(MatchRowText(ATable, row, AFields));
    }
  }
  s->RecNos = ATable.recordNumbersInNaturalOrder();
  return s;
}

std::vector<qint64> BuildMatches(const TMatchSnapshot &ASnapshot, const TMatchSearch &ASearch,
                                 const std::atomic<bool> &ACancel, bool *AOk) {
  if (AOk) *AOk = true;
  std::vector<qint64> hits;
  const Regex re(dal::DoFindRegExPattern(ASearch.Text, ASearch.RegEx, ASearch.WholeWord),
                 dal::DoFindRegExOptions(ASearch.CaseSensitive));
  if (!re.isValid() || !ASnapshot.Rows) return hits;
  const dal::RowSet &rs = *ASnapshot.Rows;
  const qsizetype n = ASnapshot.Count();
  size_t own = 0;
  QString text;
  for (qsizetype pos = 0; pos < n; ++pos) {
    // The cancel flag is polled every 1024 positions (pos & 1023 == 0). A cancelled search returns
    // no hits at all and sets AOk false, never a partial list.
    if ((pos & 1023) == 0 && ACancel.load(std::memory_order_relaxed)) {
      if (AOk) *AOk = false;
      return {};
    }
    const qint64 recNo = size_t(pos) < ASnapshot.RecNos.size() ? ASnapshot.RecNos[size_t(pos)] : 0;
    // The cursor must also move past a hidden record's text, or every later position would pick up
    // the wrong text.
    bool ownText = own < ASnapshot.OwnTextPos.size() && ASnapshot.OwnTextPos[own] == pos;
    if (recNo <= 0) {
      if (ownText) ++own;
      continue;
    }
    if (ownText) {
      text = ASnapshot.OwnTexts[own++];
    } else {
      text.clear();
      const qsizetype row = ASnapshot.PhysRows[size_t(pos)];
      for (int f : ASnapshot.Fields) {
        text += rs.text(row, f);
        text += QLatin1Char(' ');
      }
    }
    if (re.matches(text)) hits.push_back(recNo);
  }
  // The hits were gathered in unsorted position order, but their record numbers follow the shown
  // order, so they need this sort.
  std::sort(hits.begin(), hits.end());
  return hits;
}

}  // namespace qrv
