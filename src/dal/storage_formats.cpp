/*
 * Routes data-set saving and loading to the JSON, XML and binary writers and readers, and builds
 * the row views those writers walk. ViewOfTable turns a MemTable into a RowView that shares the
 * table's rows and copies only overlaid records into extra. WriteView picks a writer by format,
 * and SaveViewToFile wraps it in a QSaveFile so an old file survives a failed write. The loaders
 * read the whole file into memory and hand the bytes to the format's reader. ChunkSink buffers
 * writer output and polls progress and cancel, and the helpers at the end give every format one
 * UTF-8 decoding and one text form for doubles.
 */
#include "dal/storage_formats.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <cmath>
#include <limits>

namespace qrv::dal {

// QFileInfo::suffix is the text after the last dot, so "Data.JSON" gives Json, while "data.dat" or
// a name without a dot gives Binary.
StorageFormat StorageFormatForFile(const QString &fileName) {
  const QString suffix = QFileInfo(fileName).suffix();
  if (suffix.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0) return StorageFormat::Json;
  if (suffix.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0) return StorageFormat::Xml;
  return StorageFormat::Binary;
}

// SaveViewToFile compares the error text against this value to tell a cancel from a device error,
// so a cancel is passed on without the file path.
const QString kWriteCancelled = QStringLiteral("cancelled");

RowView ViewOfRows(RowSetPtr rows) {
  RowView v;
  if (rows) v.fields = rows->fields();
  v.base = std::move(rows);
  return v;
}

namespace storage {
// The aliasing shared_ptr with an empty owner points at rows without owning them, so nothing
// deletes rows and the view is only good during this call.
QByteArray WriteRowsToBytes(const RowSet &rows, const std::function<void(const RowView &, QIODevice &)> &write) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  RowView view;
  view.base = RowSetPtr(RowSetPtr(), const_cast<RowSet *>(&rows));  // borrowed for the call
  view.fields = rows.fields();
  write(view, buf);
  return out;
}
}  // namespace storage

RowView ViewOfTable(const MemTable &table, bool shownOrder, std::vector<qint64> *recNos) {
  RowView v;
  if (recNos) recNos->clear();
  if (!table.active()) return v;
  v.base = table.rows();
  v.fields = table.fields();
  const qsizetype n = shownOrder ? table.recordCount() : table.naturalCount();
  // The shared fast path applies only with no pending updates, no gaps between record count and
  // stored rows, and no index sort when the shown order is asked for.
  const bool plain = !table.updatesPending() && n == v.base->rowCount() &&
                     (!shownOrder || table.indexFieldNames().isEmpty()) &&
                     table.naturalCount() == v.base->rowCount();
  bool overlays = false;
  // A single overlaid row is enough to force the per-position path below.
  for (qsizetype r = 0; plain && !overlays && r < v.base->rowCount(); ++r) overlays = table.rowOverlay(r);
  if (plain && !overlays) {
    if (recNos && shownOrder) {
      recNos->resize(size_t(n));
      // On the fast path, record numbers are simply positions counted from 1.
      for (qsizetype i = 0; i < n; ++i) (*recNos)[size_t(i)] = i + 1;
    }
    return v;
  }
  v.ordered = true;
  v.order.reserve(size_t(n));
  if (recNos) recNos->reserve(size_t(n));
  for (qsizetype i = 0; i < n; ++i) {
    // rowOfRecNo takes 1-based record numbers, hence i + 1.
    const qsizetype row = shownOrder ? table.rowOfRecNo(i + 1) : table.naturalRow(i);
    if (row < 0 || table.rowStatus(row) == UpdateStatus::Deleted) continue;
    if (const QVector<QVariant> *ov = table.rowOverlay(row)) {
      // extra is created lazily, on the first overlaid row, with base's fields.
      if (!v.extra) v.extra = std::make_shared<RowSet>(v.base->fields());
      RowSet &x = *v.extra;
      for (int c = 0; c < x.fieldCount(); ++c) {
        const QVariant val = ov->value(c);
        // An overlay value that is invalid or null is stored as NULL.
        if (!val.isValid() || val.isNull()) {
          x.appendNull(c);
          continue;
        }
        switch (x.storage(c)) {
          case StorageKind::Int64: x.appendInt(c, val.toLongLong()); break;
          case StorageKind::Double: x.appendDouble(c, val.toDouble()); break;
          case StorageKind::Bytes: {
            const QByteArray b = val.toByteArray();
            x.appendBytes(c, b.constData(), b.size());
            break;
          }
          default: x.appendText(c, val.toString());
        }
      }
      x.endRow();
      // Negative entries are read back by rowAt as row -1 - e: the first copied row gives rowCount
      // 1, so the entry is -1, which maps to extra row 0.
      v.order.push_back(-qint64(x.rowCount()));
    } else if (row < v.base->rowCount()) {
      v.order.push_back(row);
    } else {
      // A row past base's end that has no overlay holds no data, so it is skipped and gets no
      // record number.
      continue;
    }
    if (recNos) recNos->push_back(shownOrder ? i + 1 : table.recordNumberOfRow(row));
  }
  return v;
}

bool WriteView(const RowView &view, StorageFormat format, bool pretty, QIODevice &dev,
               const WriteProgress &progress, QString *err) {
  if (!view.base) {
    if (err) *err = QStringLiteral("The data set is not open");
    return false;
  }
  bool ok = false;
  switch (format) {
    case StorageFormat::Json: ok = storage::WriteJson(view, pretty, dev, progress); break;
    case StorageFormat::Xml: ok = storage::WriteXml(view, pretty, dev, progress); break;
    case StorageFormat::Binary: ok = storage::WriteBinary(view, dev, progress); break;
  }
  // Cancel is checked first, so a stopped write reports kWriteCancelled rather than a device
  // error.
  if (!ok && err) *err = progress.cancelled() ? kWriteCancelled : dev.errorString();
  return ok;
}

bool SaveViewToFile(const RowView &view, const QString &path, StorageFormat format, bool pretty,
                    const WriteProgress &progress, QString *err) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (err) *err = QStringLiteral("Cannot write file \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  QString e;
  if (!WriteView(view, format, pretty, f, progress, &e)) {
    // This discards the temporary file, so a file that already existed at path stays as it was.
    f.cancelWriting();
    if (err) *err = e == kWriteCancelled ? e : QStringLiteral("Cannot write file \"%1\": %2").arg(path, e);
    return false;
  }
  if (!f.commit()) {
    if (err) *err = QStringLiteral("Cannot write file \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

bool SaveToBytes(const MemTable &table, StorageFormat format, bool pretty, QByteArray *out, QString *err) {
  // For an inactive table the view has no base, and WriteView then reports that the data set is
  // not open.
  const RowView view = ViewOfTable(table, false);
  out->clear();
  QBuffer buf(out);
  buf.open(QIODevice::WriteOnly);
  return WriteView(view, format, pretty, buf, {}, err);
}

bool SaveToFile(const MemTable &table, const QString &path, StorageFormat format, bool pretty, QString *err) {
  if (!table.active()) {
    if (err) *err = QStringLiteral("The data set is not open");
    return false;
  }
  return SaveViewToFile(ViewOfTable(table, false), path, format, pretty, {}, err);
}

RowSetPtr LoadFromBytes(const QByteArray &data, StorageFormat format, QString *err) {
  switch (format) {
    case StorageFormat::Json: return storage::ReadJson(data, err);
    case StorageFormat::Xml: return storage::ReadXml(data, err);
    case StorageFormat::Binary: return storage::ReadBinary(data, err);
  }
  // Reached only for a format value outside the enum; err is left unset in that case.
  return nullptr;
}

RowSetPtr LoadFromFile(const QString &path, StorageFormat format, QString *err) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (err) *err = QStringLiteral("Cannot open file \"%1\": %2").arg(path, f.errorString());
    return nullptr;
  }
  // Read, not mapped: a mapped file cut short by another program while it is read would end the
  // program. The readers take nothing from the file on trust.
  const QByteArray data = f.readAll();
  QString e;
  RowSetPtr rows = LoadFromBytes(data, format, &e);
  if (!rows && err) *err = QStringLiteral("Cannot load \"%1\": %2").arg(path, e);
  return rows;
}

bool LoadTableFromFile(MemTable &table, const QString &path, StorageFormat format, QString *err) {
  RowSetPtr rows = LoadFromFile(path, format, err);
  if (!rows) return false;
  // The table is touched only after a successful load, so a failure leaves it unchanged.
  table.setRows(std::move(rows));
  return true;
}

namespace storage {

ChunkSink::ChunkSink(QIODevice &dev, const WriteProgress &progress, qint64 total)
    : dev_(dev), progress_(progress), total_(total) {
  // The extra quarter gives room because rowDone flushes only after a row has already filled the
  // buffer to or past kChunk.
  buf.reserve(kChunk + kChunk / 4);
}

bool ChunkSink::tick() {
  if (progress_.report) progress_.report(done_, total_);
  // failed_ never resets, so a later flush also returns false and writes nothing.
  if (progress_.cancelled()) failed_ = true;
  return !failed_;
}

bool ChunkSink::flush() {
  if (failed_) return false;
  if (!buf.isEmpty() && dev_.write(buf) != buf.size()) failed_ = true;
  // The buffer is emptied even after a failed write.
  buf.resize(0);
  return !failed_;
}

QString Utf8Text(QByteArrayView utf8) {
  // ConvertInitialBom with a stateless decoder keeps a leading byte-order mark as U+FEFF instead
  // of dropping it.
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return dec.decode(utf8);
}

QByteArray DoubleText(double v) {
  if (std::isnan(v)) return QByteArrayLiteral("NaN");
  if (std::isinf(v)) return v > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
  // "-0" is written explicitly so the sign of zero survives, and ParseDouble restores it on
  // reading.
  if (v == 0 && std::signbit(v)) return QByteArrayLiteral("-0");
  // This is the shortest text that reads back to exactly the same double.
  return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

bool ParseDouble(QByteArrayView text, double *v) {
  if (text == "NaN") {
    *v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "Infinity" || text == "-Infinity") {
    *v = text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  bool ok = false;
  *v = text.toDouble(&ok);
  if (ok && *v == 0 && !text.isEmpty() && text[0] == '-') *v = -0.0;  // keep the sign of zero
  return ok;
}

}  // namespace storage
}  // namespace qrv::dal
