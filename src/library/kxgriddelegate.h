#pragma once
// TKxGridDelegate: paints the cells of a TKxGrid with its renderer (or the owner's drawing hook) from the
// value record read through the owner's model, and runs the in-place editor.
#include <QPointer>
#include <QStyledItemDelegate>

namespace qrv {

class TKxGrid;

class TKxGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TKxGridDelegate(TKxGrid *AGrid);
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  // The editor's user property (QLineEdit: text) receives the cell's edit text: the model's EditRole,
  // empty for a NULL.
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

 private:
  friend class TKxGrid;
  TKxGrid *FGrid;
  mutable QPointer<QWidget> FEditor;
};

}  // namespace qrv
