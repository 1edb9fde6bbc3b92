#pragma once
// TKxGridHeader: the column header of a TKxGrid. Sections move and resize; a press on a section (not on
// its edge) applies the grid's column-selection rule in row-selection mode and is handed to the grid's
// owner. Sections are drawn by the owner's hook when there is one, else with the sort arrow.
#include <QHeaderView>

namespace qrv {

class TKxGrid;

class TKxGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TKxGridHeader(TKxGrid *AGrid);

 protected:
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent *e) override;

 private:
  TKxGrid *FGrid;
};

}  // namespace qrv
