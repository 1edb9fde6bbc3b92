#pragma once
// A table model for grids under test: named fields, a number of rows and each cell's value record from a
// function. It counts the cells asked for and keeps the values editors hand back.
#include <QAbstractTableModel>
#include <QList>
#include <QModelRoleData>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include "library/kxgridroles.h"

class GridTestModel : public QAbstractTableModel {
 public:
  using CellFn = std::function<qrv::TCellVal(int AField, int ARow)>;

  GridTestModel(QStringList AFields, int ARows, CellFn AFn)
      : fields(std::move(AFields)), rows(ARows), fn(std::move(AFn)) {}
  // A table of texts: ARows[r][f] is field f of row r.
  GridTestModel(QStringList AFields, QList<QStringList> ARows)
      : fields(std::move(AFields)), rows(int(ARows.size())) {
    fn = [table = std::move(ARows)](int f, int r) {
      qrv::TCellVal v;
      v.Value = table[r].value(f);
      return v;
    };
  }

  int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows; }
  int columnCount(const QModelIndex &parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : int(fields.size());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return fields.value(section);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex &) const override {
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }
  QVariant data(const QModelIndex &index, int role) const override {
    QModelRoleData one(role);
    multiData(index, QModelRoleDataSpan(one));
    return one.data();
  }
  void multiData(const QModelIndex &index, QModelRoleDataSpan span) const override {
    for (QModelRoleData &r : span) r.clearData();
    if (!index.isValid()) return;
    ++requests;
    asked.insert({index.column(), index.row()});
    const qrv::TCellVal v = fn(index.column(), index.row());
    for (QModelRoleData &r : span) {
      switch (r.role()) {
        case qrv::crValue: r.setData(v.Value); break;
        case Qt::EditRole: r.setData(editText ? editText(index.column(), index.row()) : v.Value); break;
        case qrv::crNull: r.setData(v.IsNull); break;
        case qrv::crBinary: r.setData(v.IsBinary); break;
        case qrv::crError: r.setData(v.IsError); break;
        case qrv::crUpdateStatus: r.setData(int(v.UpdateStatus)); break;
        case qrv::crFontColor:
          if (v.FontColor.isValid()) r.setData(v.FontColor);
          break;
        default: break;
      }
    }
  }
  bool setData(const QModelIndex &index, const QVariant &value, int role) override {
    if (role != Qt::EditRole || !acceptEdits) return false;
    stored.append({index.column(), index.row(), value.toString()});
    return true;
  }

  // The fields change (a new result): views are told to read everything anew.
  void setFields(const QStringList &AFields) {
    beginResetModel();
    fields = AFields;
    endResetModel();
  }
  // Every value changed.
  void touch() { emit dataChanged(index(0, 0), index(rows - 1, int(fields.size()) - 1)); }

  // The rows asked for since the last clear, in ascending order.
  QList<int> askedRows() const {
    QSet<int> rs;
    for (const auto &cr : asked) rs.insert(cr.second);
    QList<int> sorted(rs.begin(), rs.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  void clearAsked() {
    asked.clear();
    requests = 0;
  }

  QStringList fields;
  int rows;
  CellFn fn;
  std::function<QString(int AField, int ARow)> editText;  // Qt::EditRole when it differs from the value
  bool acceptEdits = true;
  mutable int requests = 0;
  mutable QSet<QPair<int, int>> asked;  // (field, row)
  QList<std::tuple<int, int, QString>> stored;
};
