#pragma once
// File formats of a data set: JSON, XML and a compact binary form. Each file holds the field
// definitions and then the rows; NULLs, binary values, numbers, dates and text load back exactly.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

#include "dal/memtable.h"
#include "dal/rowset.h"

class QIODevice;

namespace qrv::dal {

enum class StorageFormat { Json, Xml, Binary };

// By the file name's extension, ignoring case: ".json" JSON, ".xml" XML, anything else binary.
StorageFormat StorageFormatForFile(const QString &fileName);

// The table's current data: posted edits included, records marked deleted left out, unsorted order.
// pretty adds line breaks and indentation (JSON and XML).
bool SaveToBytes(const MemTable &table, StorageFormat format, bool pretty, QByteArray *out, QString *err = nullptr);
bool SaveToFile(const MemTable &table, const QString &path, StorageFormat format, bool pretty,
                QString *err = nullptr);

// nullptr with err set for a file that cannot be read, is cut short or is not of the format.
RowSetPtr LoadFromBytes(const QByteArray &data, StorageFormat format, QString *err = nullptr);
RowSetPtr LoadFromFile(const QString &path, StorageFormat format, QString *err = nullptr);
// Loads the file into the table (replacing its rows). The table is unchanged on failure.
bool LoadTableFromFile(MemTable &table, const QString &path, StorageFormat format, QString *err = nullptr);

// The rows a writer walks, in order: every row of base, or the positions of order, where an entry
// r >= 0 is row r of base and r < 0 row -1 - r of extra (same fields; edited and appended records).
// Reading a view never changes it, so a worker thread may write it while the window goes on.
struct RowView {
  RowSetPtr base;
  RowSetPtr extra;
  std::vector<qint64> order;
  bool ordered = false;
  FieldDefs fields;  // the field definitions written: base's, or unique names of them

  qsizetype count() const { return ordered ? qsizetype(order.size()) : base ? base->rowCount() : 0; }
  // The row set and row of a position.
  const RowSet &rowAt(qsizetype pos, qsizetype *row) const {
    if (!ordered) {
      *row = pos;
      return *base;
    }
    const qint64 e = order[size_t(pos)];
    if (e >= 0) {
      *row = qsizetype(e);
      return *base;
    }
    *row = qsizetype(-1 - e);
    return *extra;
  }
};
// All rows of a row set, in their order.
RowView ViewOfRows(RowSetPtr rows);
// A table's current data: posted edits included, records marked deleted left out; in the table's
// shown order (its sort) or unsorted. recNos (optional) receives the record number of each position.
// The rows are shared, not copied: only edited and appended records are copied into extra.
RowView ViewOfTable(const MemTable &table, bool shownOrder, std::vector<qint64> *recNos = nullptr);

// Progress and stop of a long write, polled by the writer from its own thread.
struct WriteProgress {
  const std::atomic<bool> *cancel = nullptr;
  std::function<void(qint64 done, qint64 total)> report;  // rows written so far, of total
  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};
extern const QString kWriteCancelled;  // the error text of a cancelled write

// Streams the view into dev in pieces (memory: the view plus a constant buffer). False with err on a
// write error or a cancel.
bool WriteView(const RowView &view, StorageFormat format, bool pretty, QIODevice &dev,
               const WriteProgress &progress, QString *err = nullptr);
// The same into a file, through a temporary file renamed over path at the end: a failed or cancelled
// write leaves a file that was there untouched.
bool SaveViewToFile(const RowView &view, const QString &path, StorageFormat format, bool pretty,
                    const WriteProgress &progress = {}, QString *err = nullptr);

// The writers and readers of each format, over plain rows.
namespace storage {
// The streaming writers return false when dev fails or progress asks to stop.
bool WriteJson(const RowView &view, bool pretty, QIODevice &dev, const WriteProgress &progress);
bool WriteXml(const RowView &view, bool pretty, QIODevice &dev, const WriteProgress &progress);
bool WriteBinary(const RowView &view, QIODevice &dev, const WriteProgress &progress);
QByteArray WriteJson(const RowSet &rows, bool pretty);
RowSetPtr ReadJson(const QByteArray &data, QString *err);
QByteArray WriteXml(const RowSet &rows, bool pretty);
RowSetPtr ReadXml(const QByteArray &data, QString *err);
QByteArray WriteBinary(const RowSet &rows);
RowSetPtr ReadBinary(const QByteArray &data, QString *err);
// What a streaming writer makes of every row of rows (borrowed for the call), as bytes.
QByteArray WriteRowsToBytes(const RowSet &rows, const std::function<void(const RowView &, QIODevice &)> &write);

// Collects a writer's output and hands it to the device in pieces of about a megabyte; counts rows
// for the progress and polls its stop.
class ChunkSink {
 public:
  ChunkSink(QIODevice &dev, const WriteProgress &progress, qint64 total);
  QByteArray buf;
  // After each row: flushes a full buffer, reports every few thousand rows. False to stop.
  bool rowDone() {
    ++done_;
    if (buf.size() >= kChunk && !flush()) return false;
    if ((done_ & 4095) == 0) return tick();
    return true;
  }
  bool tick();   // reports progress; false when asked to stop
  bool flush();  // writes the buffer; false on a write error
  bool failed() const { return failed_; }

 private:
  static constexpr qsizetype kChunk = qsizetype(1) << 20;
  QIODevice &dev_;
  const WriteProgress &progress_;
  qint64 total_;
  qint64 done_ = 0;
  bool failed_ = false;
};

// Shared by the formats: UTF-8 to text keeping a U+FEFF at the start (only the first bytes of a file
// can be a byte-order mark, never those of a name or a value).
QString Utf8Text(QByteArrayView utf8);
// Doubles in their shortest exact form ("NaN", "Infinity", "-Infinity" for
// the values without one), and back.
QByteArray DoubleText(double v);
bool ParseDouble(QByteArrayView text, double *v);
}  // namespace storage

}  // namespace qrv::dal
