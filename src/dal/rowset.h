#pragma once
// Compact, column-oriented storage of a fetched result: one typed array per column, text as UTF-8 in
// one buffer per column, a null bit per cell. No per-cell objects.
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "dal/fieldtypes.h"

namespace qrv::dal {

namespace detail {

// A growable array of plain values on realloc: a large array grows in place or by remapping its
// pages, where a std::vector copies every value into fresh memory at each growth.
template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray &o) { append(o.p_, o.n_); }
  PodArray(PodArray &&o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
  PodArray &operator=(PodArray o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
    return *this;
  }
  ~PodArray() { std::free(p_); }

  size_t size() const { return n_; }
  size_t capacity() const { return cap_; }
  T *data() { return p_; }
  const T *data() const { return p_; }
  T &operator[](size_t i) { return p_[i]; }
  const T &operator[](size_t i) const { return p_[i]; }
  T &back() { return p_[n_ - 1]; }

  void reserve(size_t n) {
    if (n > cap_) regrow(n);
  }
  void push_back(T v) {
    if (n_ == cap_) regrow(std::max<size_t>(cap_ * 2, 64));
    p_[n_++] = v;
  }
  void append(const T *v, size_t n) {
    if (n == 0) return;
    if (n_ + n > cap_) regrow(std::max(cap_ * 2, std::max<size_t>(n_ + n, 64)));
    std::memcpy(p_ + n_, v, n * sizeof(T));
    n_ += n;
  }

 private:
  void regrow(size_t cap) {
    void *q = std::realloc(p_, cap * sizeof(T));
    if (!q) throw std::bad_alloc();
    p_ = static_cast<T *>(q);
    cap_ = cap;
  }

  T *p_ = nullptr;
  size_t n_ = 0, cap_ = 0;
};

}  // namespace detail

// The text of a floating-point value: the fewest digits that read back as the same value, of a float
// for Single fields ("0.1", "1e-300", "0.3333333333333333", "-0"); "nan", "inf" and "-inf" otherwise.
QString FloatText(double v, FieldType type = FieldType::Float);

class RowSet {
 public:
  explicit RowSet(FieldDefs fields = {});

  const FieldDefs &fields() const { return fields_; }
  FieldDefs &fields() { return fields_; }
  int fieldCount() const { return int(fields_.size()); }
  // Index of a field by name, ignoring case; -1 when there is none.
  int fieldIndex(const QString &name) const;
  qsizetype rowCount() const { return rows_; }
  StorageKind storage(int col) const { return cols_[size_t(col)].kind; }

  void reserve(qsizetype rows);
  void clear();  // drops the rows, keeps the fields

  // Filling: every column of a row gets exactly one append, in any order of columns, then endRow().
  void appendNull(int col);
  void appendInt(int col, qint64 v);
  void appendDouble(int col, double v);
  void appendUtf8(int col, const char *data, qsizetype len);  // Text columns
  void appendText(int col, QStringView text);
  void appendBytes(int col, const char *data, qsizetype len); // Bytes columns
  // Converts a textual value of the server to the column's storage (integers, doubles, text, bytes). A
  // Currency value keeps the server's text as well, which text() gives.
  void appendFromText(int col, const char *data, qsizetype len);
  void endRow() { ++rows_; }
  // Appends row r of another row set with the same fields.
  void appendRowFrom(const RowSet &other, qsizetype r);
  // Changes the type of a field while filling, for a value that does not fit the field's storage (an
  // SQLite column declared INTEGER holding text). The cells filled so far are converted, not lost.
  void changeFieldType(int col, FieldType type);

  bool isNull(qsizetype row, int col) const {
    const Column &c = cols_[size_t(col)];
    return (c.nulls[size_t(row) >> 6] >> (row & 63)) & 1;
  }
  qint64 intValue(qsizetype row, int col) const;
  double doubleValue(qsizetype row, int col) const;
  QByteArrayView utf8(qsizetype row, int col) const;   // Text and Bytes columns: the raw bytes
  QByteArrayView bytes(qsizetype row, int col) const { return utf8(row, col); }
  // The value as text: numbers in C locale, text as stored, bytes as hexadecimal; empty for NULL.
  QString text(qsizetype row, int col) const;
  // The typed value (QVariant) of a cell, for code off the hot paths.
  QVariant value(qsizetype row, int col) const;

  // Bytes held by the cells, for memory reports.
  size_t memoryUsed() const;

 private:
  struct Column {
    StorageKind kind = StorageKind::Text;
    detail::PodArray<qint64> ints;   // Int64 values
    detail::PodArray<double> dbls;   // Double values
    detail::PodArray<char> data;     // Text / Bytes: the values one after another
    detail::PodArray<quint64> ends;  // Text / Bytes: end offset of each row's value in data
    detail::PodArray<quint64> nulls; // one bit per row
    qsizetype filled = 0;            // rows with a value in this column
    // Currency: the server's own text of each value (in data / ends, empty where a value came as a
    // number), kept because a money value need not be exact as a double and its text carries the
    // server's formatting; text() gives it.
    bool keepText = false;
  };
  void markRow(Column &c, bool isNull);

  FieldDefs fields_;
  std::vector<Column> cols_;
  qsizetype rows_ = 0;
};

using RowSetPtr = std::shared_ptr<RowSet>;

}  // namespace qrv::dal
