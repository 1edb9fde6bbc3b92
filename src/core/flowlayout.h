#pragma once
// A row of widgets laid out left to right that wraps onto further rows of the same height (the window's
// tab row). A layout only: it knows nothing of tabs.
#include <QLayout>
#include <QList>

namespace qrv {

class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget *parent, int rowHeight = 32, int spacing = 2);
  ~TFlowLayout() override;
  void addItem(QLayoutItem *item) override;
  // Puts w at index (clamped to the row), before the items from there on.
  void insertWidget(int index, QWidget *w);
  int count() const override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // The height of as many rows as the items need at this width; an item wider than the row gets a row alone.
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect &rect) override;
  int rowHeight() const { return FRowHeight; }

 private:
  int doLayout(const QRect &rect, bool apply) const;
  QList<QLayoutItem *> FItems;
  int FRowHeight;
};

}  // namespace qrv
